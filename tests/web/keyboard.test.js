'use strict';
// Keyboard-only use of every page: the Tab order, Enter and Space on each kind of control, the focus
// moving into dialogs and pop-ups and back, the trainer's shortcuts beside focused buttons, focus rings
// in both themes and the animations that stop for reduced motion.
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

// The first card in deck order comes first ("Como está?" in smalltalk: a recording and a marked verb).
async function open(t, { storage = {}, fragment = '' } = {}) {
  const seed = Object.entries(storage).map(([k, v]) => `localStorage.setItem(${JSON.stringify(k)}, ${JSON.stringify(v)});`).join('');
  const page = await openPage(browser, server.url + fragment, {
    initScript: fakeHostScript('desktop') + seed + 'Math.random = () => 0;',
  });
  t.after(() => page.context().close());
  await page.waitForLoadState('load');
  return page;
}

const until = (page, fn, arg) => page.waitForFunction(fn, arg);
const decksDrawn = (page) => until(page, () => document.querySelectorAll('.deck-card').length >= 7);
const cardReady = (page) => until(page, () => !_submitting && (cardOnScreen !== null && cardOnScreen.mode === 'flash') &&
  Boolean(document.getElementById('flashcard')));

// A short name for the focused element: id, else its classes, else its tag, and its deck if it has one.
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  if (!el || el === document.body) return 'body';
  const name = el.id ? '#' + el.id : el.classList.length ? '.' + [...el.classList].join('.') : el.tagName.toLowerCase();
  return el.dataset.deck ? `${name}[${el.dataset.deck}]` : name;
});

// The rows of an earlier showing stay until the new ones are drawn: mark them, then wait for others.
const markStale = (page) => page.evaluate(() => document.querySelectorAll('.deck-card').forEach((row) => { row.dataset.stale = 'true'; }));
const freshRows = (page) => until(page, () => document.querySelectorAll('.deck-card:not([data-stale])').length >= 7);

async function focus(page, selector) {
  await page.focus(selector);
  assert.equal(await page.evaluate((s) => document.activeElement === document.querySelector(s), selector), true, selector);
}

async function startFlashcards(page, deck = 'smalltalk') {
  await page.evaluate((d) => startSession(d, 10, 'flash'), deck);
  await cardReady(page);
}

test('Tab walks the header, its menus and the deck rows in reading order', async (t) => {
  const page = await open(t);
  await decksDrawn(page);
  const stops = [];
  for (let i = 0; i < 17; i++) {
    await page.keyboard.press('Tab');
    stops.push(await focused(page));
  }
  assert.deepEqual(stops, [
    '.logo', '#theme-btn', '#lang-trigger', '#account-trigger',
    // The account list opens while the focus is inside it.
    '.dropdown-item', '.dropdown-item',
    '.deck-title[user_custom]', '.icon-btn.stats-btn[user_custom]',
    '.sort-btn.sort-up[smalltalk]', '.sort-btn.sort-down[smalltalk]', '.deck-title[smalltalk]', '.icon-btn.stats-btn[smalltalk]',
    '.sort-btn.sort-up[eu_pt_check]', '.sort-btn.sort-down[eu_pt_check]', '.deck-title[eu_pt_check]',
    '.icon-btn.stats-btn[eu_pt_check]', '.sort-btn.sort-up[a1]',
  ]);
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(page), '.sort-btn.sort-down[eu_pt_check]');
});

test('Enter and Space press the deck rows\' controls, the logo and the header menus', async (t) => {
  for (const key of ['Enter', 'Space']) {
    const page = await open(t);
    await decksDrawn(page);
    const order = () => page.evaluate(() => [...document.querySelectorAll('.deck-card')].map((r) => r.dataset.deckId).slice(1, 3));

    await focus(page, '.deck-card[data-deck-id="smalltalk"] .sort-down');
    await page.keyboard.press(key);
    assert.deepEqual(await order(), ['eu_pt_check', 'smalltalk'], `${key}: the arrow moves the deck`);

    await focus(page, '.deck-card[data-deck-id="compras"] .info-btn');
    await page.keyboard.press(key);
    await until(page, () => document.querySelector('.deck-info-overlay'));
    await page.keyboard.press('Escape');

    // Language menu: the button opens it, Escape closes it and stays on the button.
    const langOpen = () => page.evaluate(() => document.querySelector('.lang-dropdown').classList.contains('active'));
    await focus(page, '#lang-trigger');
    await page.keyboard.press(key);
    assert.equal(await langOpen(), true, `${key} opens the language list`);
    await page.keyboard.press('Escape');
    assert.equal(await langOpen(), false);
    assert.equal(await focused(page), '#lang-trigger');
    await page.keyboard.press(key);
    await page.keyboard.press('Tab');
    await markStale(page);
    await page.keyboard.press(key);
    assert.equal(await page.evaluate(() => getLang()), 'en', `${key} chooses a language`);
    await freshRows(page);

    await focus(page, '.deck-card[data-deck-id="smalltalk"] .stats-btn');
    await page.keyboard.press(key);
    await until(page, () => document.querySelector('.stats-container .stats-mode-tab:not(.active)'));
    await focus(page, '.stats-mode-tab:not(.active)');
    await page.keyboard.press(key);
    await until(page, () => location.hash.endsWith('mode=write') && document.querySelector('.stats-mode-tab.active[data-mode="write"]'));

    await focus(page, '#account-trigger');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await page.textContent(':focus'), '⚙️ Settings');
    await page.keyboard.press(key);
    await until(page, () => document.querySelector('#mute-toggle'));

    await markStale(page);
    await focus(page, '.logo');
    await page.keyboard.press(key);
    await freshRows(page);
    await focus(page, '.deck-card[data-deck-id="smalltalk"] .deck-title');
    await page.keyboard.press(key);
    await until(page, () => document.querySelector('#trainer-content .setup-box'));
    assert.equal(await focused(page), 'h2', `${key}: the mode choice takes the focus`);
    await page.keyboard.press('Tab');
    await page.keyboard.press(key);
    await until(page, () => document.querySelector('#trainer-content [data-count="10"]'));
    await page.keyboard.press('Tab');
    await page.keyboard.press(key);
    await cardReady(page);
    assert.equal(await focused(page), '#flashcard', `${key}: the first card holds the focus`);
  }
});

test('pop-ups and dialogs take the focus, keep Tab inside and give it back when they close', async (t) => {
  const page = await open(t);
  await decksDrawn(page);
  const cycle = async (count) => {
    const seen = [];
    for (let i = 0; i < count; i++) {
      await page.keyboard.press('Tab');
      seen.push(await focused(page));
    }
    return seen;
  };

  await focus(page, '.deck-card[data-deck-id="compras"] .info-btn');
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), '.deck-info-close');
  assert.deepEqual(await cycle(2), ['.deck-info-close', '.deck-info-close']);
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.deck-info-overlay'), null);
  assert.equal(await focused(page), '.icon-btn.info-btn[compras]');

  await page.evaluate(() => navigate('settings'));
  await until(page, () => document.querySelector('.reset-link'));
  await focus(page, '.reset-link');
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), '#confirm-cancel');
  assert.deepEqual(await cycle(3), ['#confirm-ok', '#confirm-cancel', '#confirm-ok']);
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Enter');
  assert.equal(await page.$('body > .confirm-overlay'), null);
  assert.equal(await focused(page), '.reset-link');

  // The static question, asked before the card is turned: Enter on the abort button opens it.
  await startFlashcards(page);
  await focus(page, '.abort-btn');
  await page.keyboard.press('Enter');
  await until(page, () => !document.getElementById('confirm-overlay').classList.contains('hidden'));
  assert.equal(await focused(page), '#confirm-no', '"Nein" first');
  assert.deepEqual(await cycle(3), ['#confirm-yes', '#confirm-no', '#confirm-yes']);
  await page.keyboard.press('Shift+Tab');
  // Nothing behind the question turns or answers.
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('1');
  assert.equal(await page.evaluate(() => trainerState.isFlipped), false);
  await page.keyboard.press('Enter');
  await until(page, () => document.getElementById('confirm-overlay').classList.contains('hidden'));
  assert.equal(await focused(page), '.abort-btn');
  assert.equal(await page.evaluate(() => trainerState !== null), true, '"Nein" keeps the session');

  // The verb pop-up, opened by Space on a turned card's marked verb; Escape closes it too.
  await page.keyboard.press('Space');
  await focus(page, '.verb-highlight');
  await page.keyboard.press('Space');
  await until(page, () => document.querySelector('.verb-popup-overlay'));
  assert.equal(await focused(page), '.vp-close');
  await page.keyboard.press('Enter');
  assert.equal(await page.$('.verb-popup-overlay'), null, 'Enter on × closes the pop-up');
  assert.equal(await page.evaluate(() => trainerState.history.length), 0, 'and answers nothing');
  assert.equal(await focused(page), '.verb-highlight');
  await page.keyboard.press('Space');
  await until(page, () => document.querySelector('.verb-popup-overlay'));
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.verb-popup-overlay'), null);
  assert.equal(await focused(page), '.verb-highlight');
});

test('on the flashcard, Space turns an unturned card and only then presses the focused control', async (t) => {
  const page = await open(t, { storage: { lx_lang: 'en' } });
  await startFlashcards(page);
  const state = () => page.evaluate(() => ({
    word: trainerState.currentWord,
    flipped: trainerState.isFlipped,
    history: trainerState.history.slice(),
    ignore: trainerState.ignore.slice(),
    saved: JSON.parse(window.__fake.files['user_custom.json'] || '[]'),
    playing: Boolean(document.getElementById('tts-player')) && !document.getElementById('tts-player').paused,
  }));
  const first = (await state()).word;

  // Unturned: Space on the bookmark turns the card and saves nothing.
  await focus(page, '.bookmark-btn');
  await page.keyboard.press('Space');
  const { playing } = await state();
  assert.deepEqual(await state(), { word: first, flipped: true, history: [], ignore: [], saved: [], playing });

  // Turned: Space presses what has the focus, here the play and slow buttons and the bookmark.
  for (const button of ['#play-btn', '#slow-btn']) {
    await focus(page, button);
    const before = (await state()).playing;
    await page.keyboard.press('Space');
    assert.equal((await state()).playing, !before, `${button} was pressed`);
  }
  await focus(page, '.bookmark-btn');
  await page.keyboard.press('Space');
  await until(page, () => !document.querySelector('.bookmark-btn'));
  assert.deepEqual((await state()).saved, [first]);
  assert.deepEqual((await state()).history, [], 'nothing was answered');

  // Space on the wrong-answer button answers wrong; Enter on it answers right, as the shortcut says.
  await focus(page, '.control-btn.wrong');
  await page.keyboard.press('Space');
  await cardReady(page);
  assert.deepEqual((await state()).ignore, [first]);
  assert.equal(await focused(page), '#flashcard', 'the next card takes the focus the answer button left');
  const second = (await state()).word;
  await page.evaluate(() => { _lastSubmit = 0; });
  await page.keyboard.press('Space');
  await focus(page, '.control-btn.wrong');
  await page.keyboard.press('Enter');
  await cardReady(page);
  assert.deepEqual((await state()).history, [second]);
});

test('writing mode runs on the keyboard alone; its result line and the progress are announced', async (t) => {
  const page = await open(t, { storage: { lx_lang: 'en' } });
  await page.evaluate(() => startSession('love', 10, 'write'));
  const ready = () => until(page, () => cardOnScreen && !cardOnScreen.checked &&
    document.activeElement === document.getElementById('write-input'));
  await ready();
  assert.deepEqual(await page.evaluate(() => ({
    result: document.getElementById('write-result').getAttribute('aria-live'),
    progress: document.querySelector('.progress-text').getAttribute('aria-live'),
    bar: [...document.querySelector('.progress-bar').attributes].filter((a) => a.name.startsWith('aria-') || a.name === 'role')
      .map((a) => `${a.name}=${a.value}`),
  })), {
    result: 'polite', progress: 'polite',
    bar: ['role=progressbar', 'aria-valuemin=0', 'aria-valuemax=10', 'aria-valuenow=0', 'aria-label=0 / 10 done'],
  });
  // A miss leaves the next-word button focused: Enter or Space moves on.
  for (const key of ['Enter', 'Space']) {
    await page.keyboard.type('nada');
    await page.keyboard.press('Enter');
    await until(page, () => document.activeElement === document.querySelector('.write-next'));
    await page.keyboard.press(key);
    await ready();
  }
  await page.keyboard.type(await page.evaluate(() => trainerState.currentWord));
  await page.keyboard.press('Enter');
  await until(page, () => trainerState.history.length === 1 && document.querySelector('.write-submit[aria-disabled="true"]'));
  await ready();
  assert.equal(await page.textContent('.progress-text'), '1 / 10 done');
});

test('settings controls answer the keyboard, the select keeping its own keys', async (t) => {
  const page = await open(t, { fragment: '#settings' });
  await until(page, () => document.querySelector('#mute-toggle'));
  await focus(page, '#mute-toggle');
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => isMuted()), true);
  await focus(page, '#resolution-select');
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(await page.evaluate(() => loadSettings().windowSize), { w: 1024, h: 768 });
  await focus(page, '.back-btn');
  await page.keyboard.press('Space');
  await until(page, () => !document.getElementById('page-decks').classList.contains('hidden'));
  assert.equal(await page.evaluate(() => window.scrollY), 0, 'Space still never scrolls');
});

// Every Tab stop of a page shows a solid ring of at least 2px, the switch on its visible slider; the
// writing field, focused on every card, shows its primary border instead.
async function ringless(page) {
  const missing = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    const found = await page.evaluate(async () => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      await Promise.all(el.getAnimations().map((a) => a.finished));
      const drawn = el.matches('.toggle-switch input') ? el.nextElementSibling : el;
      const style = getComputedStyle(drawn);
      const ring = style.outlineStyle === 'solid' && parseFloat(style.outlineWidth) >= 2;
      const border = el.matches('.write-input') && style.borderColor === getComputedStyle(document.documentElement)
        .getPropertyValue('--color-primary').trim().replace(/^#(..)(..)(..)$/, (m, r, g, b) => `rgb(${parseInt(r, 16)}, ${parseInt(g, 16)}, ${parseInt(b, 16)})`);
      return { name: el.className || el.tagName, shown: ring || border };
    });
    if (found && !found.shown) missing.push(found.name);
  }
  return missing;
}

test('every Tab stop shows a focus ring, in both themes', async (t) => {
  for (const theme of ['dark', 'light']) {
    const page = await open(t, { storage: { lx_theme: theme } });
    await decksDrawn(page);
    assert.deepEqual(await ringless(page), [], `${theme}: deck list`);
    await page.evaluate(() => navigate('settings'));
    await until(page, () => document.querySelector('#mute-toggle'));
    assert.deepEqual(await ringless(page), [], `${theme}: settings`);
    await startFlashcards(page);
    await page.keyboard.press('Space');
    assert.deepEqual(await ringless(page), [], `${theme}: turned card`);
  }
});

test('with reduced motion the streak icon, the card and the pop-ups hold still', async (t) => {
  const moving = async (motion) => {
    const page = await open(t, { storage: { lx_streak: JSON.stringify({ count: 8, lastDate: '2024-01-01' }) } });
    await page.emulateMedia({ reducedMotion: motion });
    await startFlashcards(page);
    await page.keyboard.press('Space');
    await page.click('.verb-highlight');
    return page.evaluate(() => {
      const style = (sel) => getComputedStyle(document.querySelector(sel));
      return {
        streak: style('.streak-icon').animationName,
        back: style('.card-back').animationName,
        card: style('.flashcard').transitionDuration,
        popup: style('.verb-popup').animationName,
      };
    });
  };
  assert.deepEqual(await moving('no-preference'), { streak: 'streak-pulse', back: 'card-back-in', card: '0.3s, 0.3s', popup: 'popup-in' });
  assert.deepEqual(await moving('reduce'), { streak: 'none', back: 'none', card: '0s', popup: 'none' });
});
