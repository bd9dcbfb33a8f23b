'use strict';
// The flashcard view on the real page over a fake desktop host: prompt and label, turning the card,
// the keyboard shortcuts, the bookmark button's variants, the recording player and the sound effects.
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

// Every started media element leaves its source and rate; the card choice takes the first candidate.
const INIT = `
  window.__played = [];
  const realPlay = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.__played.push({ src: this.getAttribute('src'), rate: this.playbackRate });
    return realPlay.call(this);
  };
  Math.random = () => 0;`;

async function open(t, { decks = {}, files = {}, storage = {} } = {}) {
  const seed = Object.entries(storage).map(([k, v]) => `localStorage.setItem(${JSON.stringify(k)}, ${JSON.stringify(v)});`).join('');
  const page = await openPage(browser, 'about:blank', { initScript: fakeHostScript('desktop', files) + seed + INIT });
  t.after(() => page.context().close());
  for (const [id, deck] of Object.entries(decks)) {
    await page.route(`**/data/flashcards/${id}.json`, (route) => route.fulfill({ json: { items: deck } }));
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

const view = (page) => page.evaluate(() => ({
  word: trainerState && trainerState.currentWord,
  flipped: trainerState && trainerState.isFlipped,
  history: trainerState ? trainerState.history.slice() : [],
  ignore: trainerState ? trainerState.ignore.slice() : [],
  label: document.querySelector('.card-label') && document.querySelector('.card-label').textContent,
  front: document.querySelector('.card-front') && document.querySelector('.card-front').textContent,
  backHidden: Boolean(document.querySelector('.card-back.hidden')),
  controlsHidden: Boolean(document.querySelector('#controls.hidden')),
}));

const recordings = (page) => page.evaluate(() => window.__played.filter((p) => p.src.startsWith('data/audio/')));
const effects = (page) => page.evaluate(() => window.__played.map((p) => p.src).filter((s) => s.startsWith('sounds/')));

test('the prompt in the UI language, else German, else empty, under the language label', async (t) => {
  const deck = {
    a: { de: 'A auf Deutsch', it: 'A in italiano' },
    b: { de: 'B auf Deutsch', it: '' },
    c: { en: 'only English' },
  };
  const page = await open(t, { decks: { langs: deck }, storage: { lx_lang: 'it' } });
  await start(page, 'langs');
  const seen = [];
  for (let i = 0; i < 3; i++) {
    const { word, label, front } = await view(page);
    seen.push([word, label, front]);
    await page.keyboard.press('Space');
    await page.evaluate(() => { _lastSubmit = 0; });
    await page.keyboard.press('Enter');
    if (i < 2) await cardReady(page);
  }
  assert.deepEqual(seen, [
    ['a', 'Italiano', 'A in italiano'],
    ['b', 'Italiano', 'B auf Deutsch'],
    ['c', 'Italiano', ''],
  ]);

  // A label without text shows the language code; a language change redraws the running session.
  await start(page, 'langs', 2);
  await page.evaluate(() => {
    TRANSLATIONS.en['card.label.en'] = '';
    setLang('en');
    reRenderCurrentPage();
  });
  await cardReady(page);
  const english = await view(page);
  assert.deepEqual([english.label, english.front], ['EN', 'en' in deck[english.word] ? deck[english.word].en : deck[english.word].de]);
  assert.equal(await page.textContent('.abort-btn'), 'Abort');
});

test('a card turns once, by click or key, and starts its recording at normal speed', async (t) => {
  const page = await open(t);
  await start(page, 'smalltalk');
  assert.deepEqual(await recordings(page), [], 'nothing plays before the card is turned');
  await page.click('#flashcard');
  const turned = await view(page);
  assert.deepEqual([turned.flipped, turned.backHidden, turned.controlsHidden], [true, false, false]);
  await page.click('#flashcard');
  await page.keyboard.press('Space');
  await page.keyboard.press('ArrowDown');
  const played = await recordings(page);
  assert.equal(played.length, 1, 'turned once only');
  assert.equal(played[0].rate, 1);
  assert.equal(played[0].src, await page.evaluate(() => recordingPath(trainerState.currentWord)));
  assert.equal(await page.textContent('#play-btn'), '\u25B6', 'the automatic start keeps the play glyph');
});

test('keyboard shortcuts: turn, answer, and nothing in text fields, before turning or off the trainer', async (t) => {
  const page = await open(t, { decks: { keys: { k1: { de: '1' }, k2: { de: '2' }, k3: { de: '3' }, k4: { de: '4' } } } });
  await start(page, 'keys');
  const press = async (key) => {
    await page.evaluate(() => { _lastSubmit = 0; });
    await page.keyboard.press(key);
    await page.waitForFunction(() => !_submitting);
  };
  const focusField = (tag) => page.evaluate((t) => {
    const field = document.createElement(t);
    field.id = 'probe-field';
    document.body.appendChild(field);
    field.focus();
  }, tag);
  const dropField = () => page.evaluate(() => document.getElementById('probe-field').remove());

  // Before the card is turned the answer keys do nothing.
  for (const key of ['Enter', 'ArrowRight', '1']) await press(key);
  assert.deepEqual(await view(page).then((v) => [v.word, v.flipped, v.history, v.ignore]), ['k1', false, [], []]);

  // In a text field neither turning nor answering happens.
  for (const tag of ['input', 'textarea']) {
    await focusField(tag);
    await press('Space');
    await press('ArrowDown');
    assert.equal((await view(page)).flipped, false, `${tag}: not turned`);
    await dropField();
  }
  await press('ArrowDown');
  assert.equal((await view(page)).flipped, true);
  await focusField('input');
  await press('Enter');
  assert.deepEqual((await view(page)).history, [], 'Enter in a text field does not answer');
  await dropField();

  // Enter on a focused answer button answers right instead of pressing it.
  await page.focus('.control-btn.wrong');
  await press('Enter');
  await cardReady(page);
  assert.deepEqual((await view(page)).history, ['k1']);

  const cases = [['1', 'k2', 'wrong'], ['ArrowRight', 'k3', 'right'], ['Enter', 'k4', 'right']];
  for (const [key, word, outcome] of cases) {
    assert.equal((await view(page)).word, word);
    await press('Space');
    await press(key);
    const after = await view(page);
    if (outcome === 'right') assert.ok(after.history.includes(word), `${key} answers right`);
    else assert.deepEqual([after.history.includes(word), after.ignore.includes(word)], [false, true], `${key} answers wrong`);
    if (word !== 'k4') await cardReady(page);
  }

  // Left by the logo: Space and Enter on the overview neither turn nor answer the hidden card.
  await cardReady(page);
  const hidden = await view(page);
  await page.click('.logo');
  await page.waitForSelector('#page-trainer.hidden', { state: 'attached' });
  const before = (await recordings(page)).length;
  await press('Space');
  await press('Enter');
  const still = await view(page);
  assert.deepEqual([still.word, still.flipped, still.history], [hidden.word, false, hidden.history]);
  assert.equal((await recordings(page)).length, before, 'no recording plays');

  // Space and ArrowDown never scroll, on any page.
  await page.evaluate(() => window.addEventListener('keydown', (e) => { window.__prevented = e.defaultPrevented; }));
  for (const route of ['', 'settings']) {
    await page.evaluate((r) => navigate(r), route);
    for (const key of ['Space', 'ArrowDown']) {
      await page.evaluate(() => { window.__prevented = null; });
      await page.keyboard.press(key);
      assert.equal(await page.evaluate(() => window.__prevented), true, `${key} on "${route}"`);
    }
  }
  assert.deepEqual(page.errors, []);
});

test('the bookmark button: save when unlisted, none when listed, remove in the personal deck', async (t) => {
  const files = { 'user_custom.json': JSON.stringify(['m1', 'Bom dia']) };
  const page = await open(t, { decks: { marks: { m1: { de: 'eins' }, m2: { de: 'zwei' } } }, files });
  // The list actions are a later addition to the page; here they only record their calls.
  await page.evaluate(() => {
    window.__bookmarks = [];
    window.addToCustomList = () => window.__bookmarks.push(['add', trainerState.currentWord]);
    window.removeFromCustomList = () => window.__bookmarks.push(['remove', trainerState.currentWord]);
  });
  const bookmark = () => page.evaluate(() => [...document.querySelectorAll('.bookmark-btn')]
    .map((b) => ({ cls: b.className, glyph: b.textContent, title: b.title })));

  await start(page, 'marks');
  assert.equal((await view(page)).word, 'm1');
  assert.deepEqual(await bookmark(), [], 'a listed word in another deck has no button');
  await page.keyboard.press('Space');
  await page.keyboard.press('Enter');
  await cardReady(page);
  assert.deepEqual(await bookmark(), [{ cls: 'bookmark-btn', glyph: '\u2B50', title: 'Zu meiner Liste hinzufügen' }]);
  await page.click('.bookmark-btn');
  assert.deepEqual(await page.evaluate(() => window.__bookmarks), [['add', 'm2']]);
  assert.equal((await view(page)).flipped, false, 'the click does not turn the card');

  await start(page, 'user_custom');
  assert.equal((await view(page)).word, 'Bom dia');
  assert.deepEqual(await bookmark(), [{ cls: 'bookmark-btn remove-btn', glyph: '\u{1F5D1}', title: 'Aus Liste entfernen' }]);
  await page.click('.bookmark-btn');
  assert.deepEqual(await page.evaluate(() => window.__bookmarks), [['add', 'm2'], ['remove', 'Bom dia']]);
  assert.equal((await view(page)).flipped, false);
});

test('the player: none without a recording, play and slow buttons with one, effects obey the mute', async (t) => {
  const page = await open(t, { storage: { lx_settings: JSON.stringify({ muted: true }) } });
  await start(page, 'love');
  await page.keyboard.press('Space');
  assert.deepEqual(await page.evaluate(() => document.querySelectorAll('.audio-container-back, #tts-player, .play-btn').length), 0);

  await start(page, 'a1');
  const block = await page.evaluate(() => {
    const player = document.getElementById('tts-player');
    return {
      first: document.querySelector('.card-back').firstElementChild.className,
      src: player.getAttribute('src'),
      preload: player.getAttribute('preload'),
      buttons: [...document.querySelectorAll('.audio-buttons button')].map((b) => [b.id, b.className, b.textContent]),
      expected: recordingPath(trainerState.currentWord),
    };
  });
  assert.equal(block.first, 'audio-container-back');
  assert.equal(block.src, block.expected);
  assert.match(block.src, /^data\/audio\/.+_[0-9a-f]{10}\.mp3$/);
  assert.equal(block.preload, 'none');
  assert.deepEqual(block.buttons, [['play-btn', 'play-btn', '\u25B6'], ['slow-btn', 'play-btn slow-btn', '\u{1F422}']]);

  const player = () => page.evaluate(() => {
    const p = document.getElementById('tts-player');
    return { paused: p.paused, rate: p.playbackRate, glyph: document.getElementById('play-btn').textContent };
  });
  await page.keyboard.press('Space');
  assert.deepEqual(await player(), { paused: false, rate: 1, glyph: '\u25B6' }, 'turning plays at once');
  // The recording is short: on a busy machine it could end between two clicks and reset the glyph.
  // Looping keeps it playing until the test sends its own end.
  await page.evaluate(() => { document.getElementById('tts-player').loop = true; });
  const steps = [
    ['#play-btn', { paused: true, rate: 1, glyph: '\u25B6' }],
    ['#play-btn', { paused: false, rate: 1, glyph: '\u23F8' }],
    ['#slow-btn', { paused: true, rate: 1, glyph: '\u23F8' }],
    ['#slow-btn', { paused: false, rate: 0.75, glyph: '\u23F8' }],
  ];
  for (const [button, expected] of steps) {
    await page.click(button);
    assert.deepEqual(await player(), expected, `after ${button}`);
  }
  await page.evaluate(() => document.getElementById('tts-player').dispatchEvent(new Event('ended')));
  assert.equal((await player()).glyph, '\u25B6', 'the end resets the play glyph');

  await page.evaluate(() => { _lastSubmit = 0; });
  await page.keyboard.press('1');
  await cardReady(page);
  assert.deepEqual(await effects(page), [], 'muted: no effect');
  await page.evaluate(() => localStorage.removeItem('lx_settings'));
  await page.keyboard.press('Space');
  await page.evaluate(() => { _lastSubmit = 0; });
  await page.keyboard.press('Enter');
  await cardReady(page);
  assert.deepEqual(await effects(page), ['sounds/correct.wav']);
});
