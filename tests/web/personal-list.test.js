'use strict';
// The personal word list from the trainer, on the real page over a fake desktop host: saving a card
// from a flashcard, the personal deck's cards, and taking cards off the list (and out of the running
// session) while training it. The overview's ring and the statistics of the personal deck are
// covered with those pages (overview.test.js, stats.test.js).
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, openPage } = require('./harness.js');
const { fakeHostScript } = require('../fixtures/web/fake-hosts.js');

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

// Every started media element leaves its source; the card choice takes the first candidate.
const INIT = `
  window.__played = [];
  const realPlay = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.__played.push(this.getAttribute('src'));
    return realPlay.call(this);
  };
  Math.random = () => 0;`;

async function open(t, { list, lang = 'de', decks = {} } = {}) {
  const files = list ? { 'user_custom.json': JSON.stringify(list) } : {};
  const initScript = fakeHostScript('desktop', files) + `if (location.protocol.startsWith('http')) localStorage.setItem('lx_lang', '${lang}');` + INIT;
  const page = await openPage(browser, 'about:blank', { initScript });
  t.after(() => page.context().close());
  for (const [id, items] of Object.entries(decks)) {
    await page.route(`**/data/flashcards/${id}.json`, (route) => route.fulfill({ json: { items } }));
  }
  await page.goto(server.url);
  await page.waitForLoadState('load');
  return page;
}

const cardReady = (page) => page.waitForFunction(() => !_submitting && (cardOnScreen !== null && cardOnScreen.mode === 'flash') &&
  Boolean(document.getElementById('flashcard')));

async function start(page, deck, limit = 10) {
  await page.evaluate(([d, l]) => startSession(d, l, 'flash'), [deck, limit]);
  await cardReady(page);
}

const listFile = (page) => page.evaluate(() => JSON.parse(window.__fake.files['user_custom.json'] || 'null'));
const storedDoc = (page) => page.evaluate(() => JSON.parse(window.__fake.files['app_data.json'] || '{}'));
const view = (page) => page.evaluate(() => ({
  word: trainerState && trainerState.currentWord,
  flipped: trainerState && trainerState.isFlipped,
  cards: trainerState ? trainerState.sessionCards.slice() : [],
  history: trainerState ? trainerState.history.slice() : [],
  front: document.querySelector('.card-front') && document.querySelector('.card-front').textContent,
  progress: document.querySelector('.progress-text') && document.querySelector('.progress-text').textContent,
  buttons: [...document.querySelectorAll('.bookmark-btn')].map((b) => b.className),
}));

test('saving a card: appended once however quick the clicks, the button goes, the card stays unturned', async (t) => {
  const page = await open(t, { list: ['Olá'], decks: { mine: { 'palavra um': { de: 'eins' }, 'palavra dois': { de: 'zwei' } } } });
  await start(page, 'mine');
  assert.deepEqual((await view(page)).buttons, ['bookmark-btn']);
  await page.evaluate(() => {
    const button = document.querySelector('.bookmark-btn');
    button.click();
    button.click();
  });
  await page.waitForFunction(() => document.querySelectorAll('.bookmark-btn').length === 0);
  await page.waitForTimeout(100);
  assert.deepEqual(await listFile(page), ['Olá', 'palavra um']);
  const after = await view(page);
  assert.deepEqual([after.word, after.flipped, after.cards], ['palavra um', false, ['palavra um', 'palavra dois']], 'the session is unchanged');
  assert.equal((await storedDoc(page)).word_progress, undefined, 'no progress is written');

  // A save that fails is logged and leaves the card as drawn.
  await page.keyboard.press('Space');
  await page.keyboard.press('Enter');
  await cardReady(page);
  await page.evaluate(() => window.__fake.writeErrors.push('write: No space left on device (os error 28)'));
  await page.click('.bookmark-btn');
  await page.waitForFunction(() => window.__fake.writeErrors.length === 0);
  await page.waitForTimeout(100);
  assert.deepEqual((await view(page)).buttons, ['bookmark-btn']);
  assert.deepEqual(await listFile(page), ['Olá', 'palavra um']);
  assert.ok(page.consoleLines.some((l) => l.startsWith('addToCustomList failed: write: No space left')));
  assert.deepEqual(page.errors, []);
});

test('the personal deck takes a word shared by two decks from smalltalk, and leaves out words no deck holds', async (t) => {
  const page = await open(t, { list: ['Só tenho dinheiro.', 'palavra de ninguém'], lang: 'fr' });
  await start(page, 'user_custom');
  const shown = await view(page);
  assert.deepEqual([shown.word, shown.front, shown.cards, shown.progress, shown.buttons],
    ['Só tenho dinheiro.', 'J\'ai seulement de l\'argent liquide.', ['Só tenho dinheiro.'], '0 / 1 terminées', ['bookmark-btn remove-btn']]);
});

test('removing cards while training the personal deck: out of the list and the session, done never above total', async (t) => {
  const words = ['Bom dia', 'Boa tarde', 'Boa noite', 'Olá'];
  const page = await open(t, { list: words });
  await start(page, 'user_custom');
  const first = await view(page);
  await page.click('.remove-btn');
  await page.waitForFunction((w) => trainerState.currentWord !== w && (cardOnScreen !== null && cardOnScreen.mode === 'flash'), first.word);
  let now = await view(page);
  assert.deepEqual(await listFile(page), words.filter((w) => w !== first.word));
  assert.ok(!now.cards.includes(first.word) && now.cards.length === 3);
  assert.equal(now.progress, '0 / 3 erledigt');
  assert.equal(now.flipped, false);
  assert.deepEqual((await storedDoc(page))['lx_session:user_custom:10:flash'].cardIds, now.cards);

  // A removal clicked while the right answer to the same card is still being stored takes the card
  // out of the history too.
  await page.keyboard.press('Space');
  const raced = now.word;
  await page.evaluate(() => {
    submitAnswer(true);
    removeFromCustomList(new MouseEvent('click'));
  });
  await page.waitForFunction((w) => trainerState.currentWord !== w && (cardOnScreen !== null && cardOnScreen.mode === 'flash') && !_submitting, raced);
  now = await view(page);
  assert.deepEqual([now.cards.length, now.history, now.progress], [2, [], '0 / 2 erledigt']);
  assert.deepEqual((await storedDoc(page))['lx_session:user_custom:10:flash'].history, []);
  assert.equal((await storedDoc(page)).word_progress[raced].lvl, 1, 'the progress entry stays');

  // One answered right, the other removed: the session is finished.
  await page.evaluate(() => { _lastSubmit = 0; });
  await page.keyboard.press('Space');
  await page.keyboard.press('Enter');
  await cardReady(page);
  assert.equal((await view(page)).progress, '1 / 2 erledigt');
  await page.click('.remove-btn');
  await page.waitForSelector('.finished-box');
  assert.deepEqual(await listFile(page), [now.word]);
  assert.equal((await storedDoc(page))['lx_session:user_custom:10:flash'], undefined);
  assert.ok((await page.evaluate(() => window.__played)).includes('sounds/finish.wav'));
  assert.deepEqual(page.errors, []);
});

// While the next card is being drawn the answered one is still on screen; its ⭐ and 🗑 must never act
// on the card that is about to replace it.
test('⭐ and 🗑 act only on the card on screen, never on the one being drawn', async (t) => {
  const words = ['palavra um', 'palavra dois', 'palavra tres'];
  const decks = { mine: Object.fromEntries(words.map((w, i) => [w, { de: `Wort ${i + 1}` }])) };
  for (const [deck, list, button] of [['mine', [], '.bookmark-btn'], ['user_custom', words, '.remove-btn']]) {
    const page = await open(t, { list, decks });
    await page.route('**/data/flashcards/index.json', (route) => route.fulfill({ json: { decks: [{ file: 'mine.json' }] } }));
    await start(page, deck);
    const first = (await view(page)).word;
    // Drawing the next card waits for what it looks up (the list of recordings; in earlier versions of
    // the page, the personal list): both are slowed down, so a click can land while it is drawn.
    await page.evaluate(() => {
      window.__fake.delays['user_custom.json'] = 400;
      if (typeof _recordingIndexLoading !== 'undefined') _recordingIndexLoading = null;
    });
    await page.route('**/data/recordings.json', async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 400));
      await route.continue();
    });
    await page.keyboard.press('Space');
    const clicked = await page.evaluate(async (selector) => {
      const old = document.querySelector(selector);
      const answered = submitAnswer(false);
      // The answer is stored at once by the fake host; then the drawing waits.
      await new Promise((r) => setTimeout(r, 150));
      old.click(); // the answered card, still on screen while the next one is prepared
      await answered;
      return trainerState.currentWord;
    }, button);
    await page.evaluate(() => { window.__fake.delays['user_custom.json'] = 0; });
    await page.waitForTimeout(500);
    assert.notEqual(clicked, first);
    assert.deepEqual(await listFile(page), list, `${deck}: the list is untouched`);
    assert.ok((await view(page)).cards.includes(clicked), `${deck}: the card drawn stays in the session`);

    // On the card on screen, the same button acts on that card.
    await page.click(button);
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'data_file_write' && c.args.filename === 'user_custom.json'));
    await page.waitForTimeout(300);
    assert.equal((await listFile(page)).includes(clicked), deck === 'mine', `${deck}: ${button} acted on ${clicked}`);
    await page.context().close();
  }
});
