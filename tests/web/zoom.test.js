'use strict';
// The page zoomed to 200 % in a 1024 × 768 window (512 × 384 CSS pixels): every shipped card, turned
// and not, and in the writing mode, fits with its answer buttons or its field, letters and check button
// in view and nothing scrolling; a front of 120 characters too; a longer one scrolls inside the card
// with the buttons still in view. And the zoom level the desktop host reports shows for a moment.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FRONTEND, startServer, launchBrowser, openPage } = require('./harness.js');
const { fakeHostScript } = require('../fixtures/web/fake-hosts.js');

const ZOOMED = { width: 512, height: 384 };
const LANGS = ['de', 'en', 'fr', 'it'];

let server;
let browser;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

async function open(t, { decks = {}, lang = 'de' } = {}) {
  const page = await openPage(browser, 'about:blank', {
    viewport: ZOOMED,
    // The blank page opened first has no storage of its own.
    initScript: fakeHostScript('desktop') + `if (location.protocol === 'http:') localStorage.setItem('lx_lang', '${lang}');`,
  });
  t.after(() => page.context().close());
  for (const [id, items] of Object.entries(decks)) {
    await page.route(`**/data/flashcards/${id}.json`, (route) => route.fulfill({ json: { items } }));
  }
  await page.goto(server.url);
  await page.waitForLoadState('load');
  return page;
}

const shippedDecks = () => JSON.parse(fs.readFileSync(path.join(FRONTEND, 'data', 'flashcards', 'index.json'), 'utf8')).decks
  .map((deck) => ({ id: deck.file.replace(/\.json$/, ''), items: JSON.parse(fs.readFileSync(path.join(FRONTEND, 'data', 'flashcards', deck.file), 'utf8')).items }))
  .filter((deck) => Object.keys(deck.items).length > 0);

// Runs in the page: draws each card of the running session in the interface language that gives it
// the longest prompt (the worst case), in each of its states, and lists what does not fit: the page
// scrolling, anything that should be in view outside the window, a card or front that scrolls
// (`frontMayScroll` allows the front to).
async function walkCards(page, words, { frontMayScroll = false } = {}) {
  return page.evaluate(async ({ words, langs, frontMayScroll }) => {
    const faults = [];
    const container = trainerContainer();
    const inView = (el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.top >= -0.5 && r.left >= -0.5 && r.bottom <= innerHeight + 0.5 && r.right <= innerWidth + 0.5;
    };
    const scrolls = (el) => el.scrollHeight > el.clientHeight + 1;
    const check = (word, state, wanted) => {
      const root = document.scrollingElement;
      const seen = [];
      if (root.scrollHeight > innerHeight || root.scrollWidth > innerWidth) seen.push('the page scrolls');
      for (const css of wanted) {
        const el = document.querySelector(css);
        if (!el || !inView(el)) seen.push(`${css} not in view`);
      }
      const card = document.querySelector('.flashcard');
      if (card && scrolls(card)) seen.push('the card scrolls');
      const front = document.querySelector('.card-front');
      if (front && scrolls(front) && !frontMayScroll) seen.push('the front scrolls');
      const back = document.querySelector('.card-back:not(.hidden)');
      if (back && scrolls(back)) seen.push('the back scrolls');
      if (seen.length) faults.push(`${word} (${getLang()}, ${state}): ${seen.join(', ')}`);
    };
    for (const word of words) {
      const item = trainerState.items[word];
      const longest = langs.reduce((best, lang) => (String(item[lang] || '').length > String(item[best] || '').length ? lang : best), langs[0]);
      setLang(longest);
      trainerState.showNext = word;
      await renderSessionView(container);
      if (trainerState.currentWord !== word) {
        faults.push(`${word}: not drawn`);
        continue;
      }
      if (trainerState.mode === 'write') {
        check(word, 'writing', ['.flashcard', '.card-front', '#write-input', '.accent-toolbar', '.write-submit']);
      } else {
        check(word, 'front', ['.flashcard', '.card-front']);
        flipCard({ target: document.getElementById('flashcard') });
        check(word, 'back', ['.flashcard', '.card-back', '#controls .wrong', '#controls .right']);
      }
    }
    return faults;
  }, { words, langs: LANGS, frontMayScroll });
}

async function startSession(page, deck, count, mode) {
  await page.evaluate(([d, c, m]) => {
    trainerState = null;
    cardOnScreen = null;
    window.startSession(d, c, m);
  }, [deck, count, mode]);
  await page.waitForFunction(([d, m]) => trainerState !== null && trainerState.deckId === d && cardOnScreen !== null && cardOnScreen.mode === m, [deck, mode]);
}

test('at 200 % in 1024 × 768 every shipped card fits, turned or not and in writing mode, with its buttons in view', async (t) => {
  const page = await open(t);
  let walked = 0;
  for (const deck of shippedDecks()) {
    const words = Object.keys(deck.items);
    for (const mode of ['flash', 'write']) {
      await startSession(page, deck.id, words.length, mode);
      assert.deepEqual(await walkCards(page, words), [], `${deck.id} ${mode}`);
      walked += words.length;
      await page.evaluate(() => { trainerState = null; navigate(''); });
    }
  }
  assert.ok(walked > 700, `${walked} cards walked`);
  assert.deepEqual(page.errors, []);
});

// An own deck's prompts: up to 120 characters fit; a longer one scrolls inside the card while the
// buttons stay in view. The word has a recording, so the back holds the player too.
test('a 120-character front fits at 200 %; a longer one scrolls inside the card, the buttons stay in view', async (t) => {
  const word = 'Estou a planear uma viagem de autocarro para o Porto.';
  const sentence = 'Morgen früh nehme ich den ersten Bus nach Porto, weil ich dort meine Großeltern besuchen und mit ihnen essen möchte.';
  const prompt120 = (sentence + ' Bitte!').slice(0, 120);
  assert.equal(prompt120.length, 120);
  const long = Array(4).fill(sentence).join(' ');
  const page = await open(t, { decks: {
    fits: { [word]: { de: prompt120, en: prompt120, fr: prompt120, it: prompt120 } },
    scrolls: { [word]: { de: long, en: long, fr: long, it: long } },
  } });
  for (const mode of ['flash', 'write']) {
    await startSession(page, 'fits', 1, mode);
    assert.deepEqual(await walkCards(page, [word]), [], `120 characters, ${mode}`);
    await startSession(page, 'scrolls', 1, mode);
    assert.deepEqual(await walkCards(page, [word], { frontMayScroll: true }), [], `${long.length} characters, ${mode}`);
    assert.equal(await page.evaluate(() => {
      const front = document.querySelector('.card-front');
      return front.scrollHeight > front.clientHeight;
    }), true, `the long front scrolls inside the card, ${mode}`);
  }
  assert.deepEqual(page.errors, []);
});

test('the zoom level the host reports shows for a moment, in the interface language, as a polite status', async (t) => {
  const page = await open(t);
  const box = page.locator('#zoom-level');
  assert.deepEqual(await box.evaluate((el) => [el.getAttribute('role'), el.getAttribute('aria-live'), el.textContent]), ['status', 'polite', '']);
  // The space before the sign is a no-break one, of the width the browser's locale data gives.
  const shown = async () => (await box.textContent()).replace(/[\u00a0\u202f]/g, ' ');
  for (const [lang, zoom, text] of [
    ['de', 2, 'Zoom 200 %'],
    ['en', 1.25, 'Zoom 125%'],
    ['fr', 0.67, 'Zoom 67 %'],
    ['it', 1.1, 'Zoom 110%'],
  ]) {
    await page.evaluate(([l, z]) => {
      setLang(l);
      window.dispatchEvent(new CustomEvent('lexivo-zoom', { detail: { zoom: z } }));
    }, [lang, zoom]);
    assert.equal(await shown(), text, lang);
    assert.doesNotMatch(await box.textContent(), / %/, `${lang}: the sign never wraps onto a line of its own`);
  }
  // Nothing else is taken for a level.
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('lexivo-zoom', { detail: { zoom: 'big' } })));
  assert.equal(await box.textContent(), 'Zoom 110%');
  await page.waitForFunction(() => document.getElementById('zoom-level').textContent === '');
  assert.deepEqual(page.errors, []);
});
