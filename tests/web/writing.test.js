'use strict';
// The writing view on the real page over a fake desktop host: the comparison of typed answers, the
// right path with its countdown (ticks without a recording, the recording's own time with one) and
// automatic advance, the wrong path with its next-word button and Enter, an empty check in a card's
// first second, views left or redrawn while something is pending, and a failed store write during a
// check.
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

// Every started media element leaves its source; `__refusePlay` makes recordings refuse to start.
// The draw takes the first remaining card. Every text the countdown shows is collected in order.
const INIT = `
  window.__played = [];
  window.__refusePlay = false;
  const realPlay = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    const src = this.getAttribute('src');
    window.__played.push(src);
    if (window.__refusePlay && src.startsWith('data/audio/')) return Promise.reject(new DOMException('no', 'NotAllowedError'));
    return realPlay.call(this);
  };
  Math.random = () => 0;
  // With __pauseAtStart, a recording is paused in the same task that started it.
  window.__pauseAtStart = false;
  new MutationObserver(() => {
    const p = document.getElementById('tts-player');
    if (window.__pauseAtStart && p && !p.dataset.seen) {
      p.dataset.seen = '1';
      p.pause();
    }
  }).observe(document, { subtree: true, childList: true });
  window.__countdown = [];
  new MutationObserver(() => {
    const el = document.querySelector('.write-countdown');
    const text = el ? el.textContent : null;
    if (text && text !== window.__countdown[window.__countdown.length - 1]) window.__countdown.push(text);
  }).observe(document, { subtree: true, childList: true, characterData: true });`;

// Word keys with no recording in the program.
const PLAIN = ['palavra um', 'palavra dois', 'palavra tres'];
const plainDeck = Object.fromEntries(PLAIN.map((w, i) => [w, { de: `Wort ${i + 1}`, en: `word ${i + 1}` }]));
const LONG = 'Vou pedir o pequeno-almoço no quarto.';

// `browser`: the plain-browser host, whose store answers within the same task.
async function open(t, { files = {}, decks = { plain: plainDeck }, host = 'desktop' } = {}) {
  const fake = host === 'browser' ? '' : fakeHostScript(host, files);
  const page = await openPage(browser, 'about:blank', { initScript: fake + INIT });
  t.after(() => page.context().close());
  for (const [id, items] of Object.entries(decks)) {
    await page.route(`**/data/flashcards/${id}.json`, (route) => route.fulfill({ json: { items } }));
  }
  await page.goto(server.url);
  await page.waitForLoadState('load');
  // Counts every drawing of a writing card, however it was started.
  await page.evaluate(() => {
    window.__draws = 0;
    const draw = renderWritingView;
    window.renderWritingView = (container) => {
      window.__draws++;
      return draw(container);
    };
  });
  return page;
}

// A fresh card with the focus in its input.
const cardReady = (page) => page.waitForFunction(() => cardOnScreen !== null && !cardOnScreen.checked &&
  document.activeElement === document.getElementById('write-input'));

async function start(page, deck, limit = 10) {
  await page.evaluate(([d, l]) => startSession(d, l, 'write'), [deck, limit]);
  await cardReady(page);
}

async function type(page, text) {
  await page.fill('#write-input', text);
  await page.press('#write-input', 'Enter');
}

const state = (page) => page.evaluate(() => ({
  word: trainerState && trainerState.currentWord,
  cards: trainerState ? trainerState.sessionCards.slice() : [],
  history: trainerState ? trainerState.history.slice() : [],
  draws: window.__draws,
  progress: document.querySelector('.progress-text') && document.querySelector('.progress-text').textContent,
}));

const stored = (page) => page.evaluate(() => JSON.parse(window.__fake.files['app_data.json'] || '{}'));
// The card on screen as drawn `ms` ago, however fast or slow this machine: an empty check in its
// first second is no answer.
const EMPTY_CHECK_GRACE = 1000;
const drawnAgo = (page, ms) => page.evaluate((m) => { cardOnScreen.shownAt = performance.now() - m; }, ms);
const effects = (page) => page.evaluate(() => window.__played.filter((s) => s.startsWith('sounds/')));
const nowSec = () => Math.floor(Date.now() / 1000);

test('the comparison: composition, case, the 18 marks and outer blanks do not count; accents and inner blanks do', async (t) => {
  const page = await open(t);
  const cases = [
    ['Olá', 'OLÁ', true],
    ['Olá', 'Ola', false],
    ['Olá', 'Ola\u0301', true],
    ['Olá', '', false],
    ['De onde és?', 'De onde és', true],
    ['De onde és?', 'de onde és ?', true],
    [LONG, 'Vou pedir o pequenoalmoço no quarto', true],
    [LONG, 'Vou pedir o pequeno almoço no quarto.', false],
    [LONG, 'Vou pedir o  pequeno-almoço no quarto.', false],
    ['Diz «olá»!', '  diz olá  ', true],
    ['a', '.,!?;:()[]{}"\'\u00AB\u00BB-_a', true],
    ['a', 'a/', false],
    ['a', 'a\u2026', false],
  ];
  const got = await page.evaluate((rows) => rows.map(([key, typed]) =>
    normalizeWritingAnswer(typed) === normalizeWritingAnswer(key)), cases);
  cases.forEach(([key, typed, right], i) => assert.equal(got[i], right, `${JSON.stringify(typed)} for ${JSON.stringify(key)}`));
});

test('a right answer scores once, counts down 0.4 to 0.1 s without a recording, and the last one finishes', async (t) => {
  const old = { lvl: 4, next: 0 };
  const files = { 'app_data.json': JSON.stringify({ word_progress: { 'palavra um': old }, word_progress_write: { 'palavra um': { lvl: 2, next: 0 } } }) };
  const page = await open(t, { files });
  await start(page, 'plain', 2);
  const card = await page.evaluate(() => ({
    label: document.querySelector('.card-label').textContent,
    front: document.querySelector('.card-front').textContent,
    placeholder: document.getElementById('write-input').placeholder,
    bookmarks: document.querySelectorAll('.bookmark-btn').length,
    player: document.querySelectorAll('#tts-player').length,
  }));
  assert.deepEqual(card, { label: 'Deutsch \u2192 PT', front: 'Wort 1', placeholder: 'Portugiesisches Wort eingeben…', bookmarks: 0, player: 0 });

  const before = nowSec();
  await type(page, 'PALAVRA UM');
  // Further presses while the countdown runs change nothing.
  const checked = await page.evaluate(() => {
    const input = document.getElementById('write-input');
    const seen = {
      result: document.getElementById('write-result').textContent,
      input: [...input.classList].sort(),
      disabled: input.disabled,
    };
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    document.querySelector('.write-submit').click();
    checkWritingAnswer();
    return seen;
  });
  assert.deepEqual(checked, { result: '✓ Richtig!', input: ['write-input', 'write-input-correct', 'write-input-disabled'], disabled: true });
  await page.waitForFunction(() => cardOnScreen.word === 'palavra dois');
  const after = nowSec();

  assert.deepEqual(await page.evaluate(() => window.__countdown), ['\u23F3 0.4s', '\u23F3 0.3s', '\u23F3 0.2s', '\u23F3 0.1s']);
  const s = await state(page);
  assert.deepEqual([s.history, s.draws, s.progress], [['palavra um'], 2, '1 / 2 erledigt']);
  const data = await stored(page);
  assert.equal(data.word_progress_write['palavra um'].lvl, 3, 'raised once');
  assert.ok(data.word_progress_write['palavra um'].next >= before + 86400 && data.word_progress_write['palavra um'].next <= after + 86400);
  assert.deepEqual(data.word_progress, { 'palavra um': old }, 'flashcard progress untouched');
  assert.deepEqual(data['lx_session:plain:2:write'].history, ['palavra um']);
  assert.deepEqual(await effects(page), ['sounds/correct.wav']);

  await type(page, 'palavra dois');
  await page.waitForSelector('.finished-box');
  assert.deepEqual(await effects(page), ['sounds/correct.wav', 'sounds/correct.wav', 'sounds/finish.wav']);
  assert.equal((await stored(page))['lx_session:plain:2:write'], undefined);
  assert.deepEqual(page.errors, []);
});

test('aborting during the countdown returns to the overview and the pending advance draws nothing', async (t) => {
  const page = await open(t);
  await start(page, 'plain');
  await type(page, 'palavra um');
  await page.waitForFunction(() => window.__countdown.length > 0);
  await page.click('.abort-btn');
  await page.click('#confirm-yes');
  await page.waitForSelector('#page-trainer.hidden', { state: 'attached' });
  const draws = (await state(page)).draws;
  await page.waitForTimeout(800);
  assert.equal((await state(page)).draws, draws, 'no card drawn after the abort');
  assert.equal(await page.evaluate(() => trainerState), null);
  assert.ok(!(await effects(page)).includes('sounds/finish.wav'));
  assert.equal(await page.isVisible('#page-decks'), true);
});

test('with a recording: its time counts down, a pause holds the view, its end or a refused start moves on', async (t) => {
  const long = { [LONG]: { de: 'Ich bestelle das Frühstück aufs Zimmer.' }, Olá: { de: 'Hallo' }, 'De onde és?': { de: 'Woher kommst du?' }, 'Bom dia': { de: 'Guten Morgen' } };
  const page = await open(t, { decks: { long } });
  // A recording that is there but cannot be decoded.
  await page.route(/\/data\/audio\/bom_dia_[0-9a-f]+\.mp3$/, (route) => route.fulfill({ status: 200, contentType: 'audio/mpeg', body: 'not audio' }));
  await start(page, 'long');
  await type(page, 'vou pedir o pequenoalmoço no quarto');
  await page.waitForFunction(() => {
    const p = document.getElementById('tts-player');
    return p && !p.paused && p.currentTime > 0.2;
  });
  await page.evaluate(() => document.getElementById('play-btn').click());
  const block = await page.evaluate(() => {
    const player = document.getElementById('tts-player');
    return {
      place: document.getElementById('write-result').previousElementSibling.className,
      preload: player.getAttribute('preload'),
      src: player.getAttribute('src'),
      paused: player.paused,
      duration: player.duration,
      glyph: document.getElementById('play-btn').textContent,
      shown: window.__countdown.slice(),
    };
  });
  assert.deepEqual([block.place, block.preload, block.src, block.paused, block.glyph],
    ['audio-container-write', 'auto', 'data/audio/vou_pedir_o_pequeno_almoço_no__50de256909.mp3', true, '\u25B6']);
  assert.equal(block.shown[0], `\u23F3 ${block.duration.toFixed(1)}s`, 'first the whole duration');
  const seconds = block.shown.map((text) => Number(/^\u23F3 (\d+\.\d)s$/.exec(text)[1]));
  assert.ok(seconds.length >= 2 && seconds.every((v, i) => i === 0 || v <= seconds[i - 1]), `counts down: ${block.shown}`);

  // Paused for longer than the whole recording: still the same card, the text where it stood.
  await page.waitForTimeout(Math.ceil(block.duration * 1000) + 300);
  assert.deepEqual([(await state(page)).word, (await state(page)).draws], [LONG, 1]);
  assert.deepEqual(await page.evaluate(() => window.__countdown), block.shown);
  await page.evaluate(() => document.getElementById('play-btn').click());
  await page.waitForFunction(() => window.__draws === 2, null, { timeout: 10000 });
  assert.ok((await page.evaluate(() => window.__countdown.length)) > block.shown.length, 'the count resumed with the playback');

  // A recording that refuses to start: no countdown text, on after half a second.
  await cardReady(page);
  const word = (await state(page)).word;
  await page.evaluate(() => {
    window.__refusePlay = true;
    window.__countdown = [];
  });
  await type(page, word);
  await page.waitForSelector('#tts-player', { state: 'attached' });
  await page.waitForTimeout(250);
  assert.equal((await state(page)).draws, 2, 'not yet');
  await page.waitForFunction(() => window.__draws === 3);
  assert.deepEqual(await page.evaluate(() => window.__countdown), []);

  // A pause that interrupts the start holds the view too; playing on moves on at the end.
  await cardReady(page);
  await page.evaluate(() => {
    window.__refusePlay = false;
    window.__pauseAtStart = true;
  });
  await type(page, 'de onde és');
  await page.waitForSelector('#tts-player', { state: 'attached' });
  await page.waitForTimeout(1200);
  assert.equal((await state(page)).draws, 3, 'held');
  await page.evaluate(() => document.getElementById('play-btn').click());
  await page.waitForFunction(() => window.__draws === 4, null, { timeout: 10000 });

  // Held the same way, a recording that fails to load still moves on.
  await cardReady(page);
  await type(page, 'bom dia');
  await page.waitForFunction(() => window.__draws === 5);
  assert.deepEqual(page.errors, []);
});

test('a miss: answer shown and played, card to the back, level 0, next word by button or Enter only', async (t) => {
  const page = await open(t, { decks: { plain: plainDeck, one: { 'De onde és?': { de: 'Woher kommst du?' } } } });
  await start(page, 'plain', 3);
  const before = nowSec();
  await drawnAgo(page, EMPTY_CHECK_GRACE);
  await page.click('.write-submit'); // empty field, checked on purpose
  await page.waitForSelector('.write-next');
  const after = nowSec();
  const shown = await page.evaluate(() => ({
    result: document.getElementById('write-result').textContent,
    strong: document.querySelector('#write-result .write-wrong strong').textContent,
    input: [...document.getElementById('write-input').classList].sort(),
    disabled: document.getElementById('write-input').disabled,
    submit: document.querySelectorAll('.write-submit').length,
    next: document.querySelector('#write-result + .write-next').textContent,
  }));
  assert.deepEqual(shown, {
    result: '✗ Falsch – Richtig: palavra um', strong: 'palavra um', input: ['write-input', 'write-input-disabled'],
    disabled: true, submit: 0, next: 'Nächstes Wort',
  });
  assert.deepEqual(await effects(page), ['sounds/wrong.wav']);
  const entry = (await stored(page)).word_progress_write['palavra um'];
  assert.ok(entry.lvl === 0 && entry.next >= before && entry.next <= after, JSON.stringify(entry));
  assert.deepEqual((await stored(page))['lx_session:plain:3:write'].cardIds, ['palavra dois', 'palavra tres', 'palavra um']);
  let s = await state(page);
  assert.deepEqual([s.cards, s.history], [['palavra dois', 'palavra tres', 'palavra um'], []]);

  // Nothing moves on by itself; the button does.
  await page.waitForTimeout(700);
  assert.equal((await state(page)).draws, 1);
  await page.click('.write-next');
  await cardReady(page);
  assert.deepEqual([(await state(page)).word, (await state(page)).draws], ['palavra dois', 2]);

  // The Enter that checked the answer does not also move on; the next Enter does, once.
  await type(page, 'errado');
  await page.waitForSelector('.write-next');
  await page.waitForTimeout(300);
  assert.deepEqual([(await state(page)).word, (await state(page)).draws], ['palavra dois', 2]);
  // Sent to the disabled input, where some engines keep the focus after the check.
  await page.evaluate(() => document.getElementById('write-input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
  await cardReady(page);
  assert.deepEqual([(await state(page)).word, (await state(page)).draws], ['palavra tres', 3]);

  // A language change after a miss redraws a fresh card; Enter in it checks that card only.
  await type(page, 'errado');
  await page.waitForSelector('.write-next');
  await page.evaluate(() => {
    setLang('en');
    reRenderCurrentPage();
  });
  await cardReady(page);
  s = await state(page);
  assert.deepEqual([s.word, s.draws], ['palavra um', 4]);
  await type(page, 'errado');
  await page.waitForSelector('.write-next');
  await page.waitForTimeout(300);
  s = await state(page);
  assert.deepEqual([s.word, s.draws], ['palavra um', 4]);
  assert.equal(await page.textContent('#write-result .write-wrong'), '✗ Wrong – Correct: palavra um');
  await page.keyboard.press('Enter');
  await cardReady(page);
  assert.equal((await state(page)).draws, 5);

  // A missed card may come up again at once: here it is the only one.
  await start(page, 'one', 1);
  await type(page, 'De onde');
  await page.waitForSelector('#tts-player', { state: 'attached' });
  await page.keyboard.press('Enter');
  await cardReady(page);
  s = await state(page);
  assert.deepEqual([s.word, s.history, s.draws], ['De onde és?', [], 7]);
  assert.deepEqual(page.errors, []);
});

test('typing help: the accent letters insert at the cursor from one tab stop; a miss shows what was typed over the answer, the differences marked', async (t) => {
  const page = await open(t, { decks: { help: { 'Você está': { de: 'Du bist' }, gato: { de: 'Katze' }, 'Olá': { de: 'Hallo' } } } });
  await start(page, 'help', 3);
  const focus = () => page.evaluate(() => {
    const el = document.activeElement;
    const input = document.getElementById('write-input');
    return el === input ? `input ${input.value} @${input.selectionStart}` : el.dataset.letter || el.className;
  });
  await page.fill('#write-input', 'voc est');
  await page.evaluate(() => document.getElementById('write-input').setSelectionRange(3, 3));

  // One tab stop: Tab enters the toolbar at its first letter, the next Tab leaves it.
  await page.keyboard.press('Tab');
  assert.equal(await focus(), 'ã');
  for (const [key, at] of [['ArrowLeft', 'ú'], ['Home', 'ã'], ['ArrowRight', 'á'], ['End', 'ú'], ['ArrowRight', 'ã']]) {
    await page.keyboard.press(key);
    assert.equal(await focus(), at, key);
  }
  for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  assert.equal(await focus(), 'input você est @4', 'inserted at the cursor; the keyboard is back in the field');
  // A click never takes the focus from the field; the toolbar's tab stop is the letter last used.
  await page.keyboard.press('End');
  await page.click('.accent-key[data-letter="á"]');
  assert.equal(await focus(), 'input você está @9');
  await page.keyboard.press('Tab');
  assert.equal(await focus(), 'á');
  await page.keyboard.press('Tab');
  assert.equal(await focus(), 'session-btn write-submit');

  // Nearly right: the accents alone differ. The scoring is the check's as before.
  await page.fill('#write-input', 'voce esta');
  await page.press('#write-input', 'Enter');
  await page.waitForSelector('.write-next');
  const miss = () => page.evaluate(() => ({
    verdict: document.querySelector('#write-result .write-wrong').textContent,
    marked: [...document.querySelectorAll('#write-result .answer-diff mark')].map((m) => m.textContent),
    lines: [...document.querySelectorAll('#write-result .diff-words')].map((w) =>
      [0, 1].map((row) => [...w.querySelectorAll('.diff-pair')].map((p) => p.children[row].textContent).join(''))),
    spoken: document.querySelector('#write-result .answer-diff .visually-hidden').textContent,
    note: document.querySelector('#write-result .answer-diff-note') && document.querySelector('#write-result .answer-diff-note').textContent,
    keys: [...document.querySelectorAll('.accent-key')].filter((k) => !k.disabled).length,
  }));
  assert.deepEqual(await miss(), {
    verdict: '✗ Falsch – Richtig: Você está', marked: ['e', 'ê', 'a', 'á'], lines: [['voce\u00a0esta', 'Você\u00a0está']],
    spoken: 'Getippt: voce esta. Richtig: Você está.', note: 'Fast: Achte auf die Akzente.', keys: 0,
  });
  // Marked by more than colour: bold and underlined.
  assert.deepEqual(await page.evaluate(() => {
    const style = getComputedStyle(document.querySelector('#write-result mark'));
    return [style.fontWeight, style.textDecorationLine];
  }), ['700', 'underline']);
  assert.equal((await stored(page)).word_progress_write['Você está'].lvl, 0);

  // Another letter: marked, and no word about accents. A letter not typed is a marked gap.
  await page.keyboard.press('Enter');
  await cardReady(page);
  await type(page, 'pato');
  await page.waitForSelector('.write-next');
  assert.deepEqual((await miss()).marked.concat((await miss()).note), ['p', 'g', null]);
  await page.keyboard.press('Enter');
  await cardReady(page);
  await type(page, 'Ol');
  await page.waitForSelector('.write-next');
  assert.deepEqual((await miss()).lines, [['Ol\u00a0', 'Olá']]);

  // A right answer shows no difference.
  await page.keyboard.press('Enter');
  await cardReady(page);
  await type(page, await page.evaluate(() => trainerState.currentWord));
  await page.waitForSelector('.write-correct');
  assert.equal(await page.$('.answer-diff'), null);
  assert.deepEqual(page.errors, []);
});

test('an empty check in the first second after a card is drawn does nothing, by Enter or the button; a later one is a miss', async (t) => {
  const page = await open(t);
  await start(page, 'plain', 3);
  // A right answer: the next card comes by itself, and an Enter meant for the card before finds it.
  await type(page, 'palavra um');
  await cardReady(page);
  await drawnAgo(page, -60000); // its first second lasts a minute from now
  await page.keyboard.press('Enter');
  await page.click('.write-submit');
  await page.keyboard.press('Enter'); // on the check button, which has the focus now
  const untouched = await page.evaluate(() => ({
    checked: cardOnScreen.checked,
    result: document.getElementById('write-result').textContent,
    disabled: document.getElementById('write-input').disabled,
    logged: window.__fake.reviews.map((r) => [r.word, r.correct]),
  }));
  assert.deepEqual(untouched, { checked: false, result: '', disabled: false, logged: [['palavra um', true]] });
  assert.deepEqual([(await state(page)).word, (await stored(page)).word_progress_write['palavra dois']], ['palavra dois', undefined]);

  // A second on, an empty check is meant: the card is missed.
  await drawnAgo(page, EMPTY_CHECK_GRACE);
  await page.focus('#write-input');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.write-next');
  assert.equal(await page.textContent('#write-result'), '✗ Falsch – Richtig: palavra dois');
  assert.equal((await stored(page)).word_progress_write['palavra dois'].lvl, 0);
  assert.deepEqual(page.errors, []);
});

test('in the plain-browser host, whose writes finish before the key event does, the checking Enter does not move on', async (t) => {
  const page = await open(t, { host: 'browser' });
  await start(page, 'plain');
  await type(page, 'errado');
  await page.waitForSelector('.write-next');
  await page.waitForTimeout(300);
  assert.deepEqual([(await state(page)).word, (await state(page)).draws], ['palavra um', 1]);
  await page.keyboard.press('Enter');
  await cardReady(page);
  assert.equal((await state(page)).draws, 2);
});

test('a failed store write keeps the result, says it was not saved, and offers the next word', async (t) => {
  const page = await open(t);
  await start(page, 'plain', 3);
  for (const [typed, result] of [['palavra um', '✓ Richtig!'], ['errado', '✗ Falsch – Richtig: palavra dois']]) {
    const draws = (await state(page)).draws;
    await page.evaluate(() => window.__fake.writeErrors.push('write: Permission denied (os error 13)'));
    await type(page, typed);
    await page.waitForSelector('.write-next');
    await page.waitForTimeout(700);
    const shown = await page.evaluate(() => ({
      result: document.querySelector('#write-result > span').textContent,
      after: [...document.querySelectorAll('#write-result ~ *')].map((el) => [el.className, el.textContent]),
      countdown: document.querySelectorAll('.write-countdown').length,
    }));
    assert.deepEqual(shown, {
      result,
      after: [['write-save-failed', 'Die Antwort konnte nicht gespeichert werden.'], ['session-btn write-next', 'Nächstes Wort']],
      countdown: 0,
    }, typed);
    assert.equal((await state(page)).draws, draws, 'waits for the learner');
    assert.equal((await stored(page)).word_progress_write, undefined, 'nothing was stored');
    await page.keyboard.press('Enter');
    await cardReady(page);
  }
  assert.equal(page.consoleLines.filter((l) => l.startsWith('checkWritingAnswer failed:')).length, 2);
  assert.deepEqual(page.errors, []);
});

test('a card drawn behind the abort question stays inert: Enter answers the question, then the card gets the focus', async (t) => {
  const page = await open(t);
  await start(page, 'plain');
  const first = (await state(page)).word;
  await type(page, first); // right: the view moves on by itself after 0.5 s
  await page.click('.abort-btn');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'confirm-no');
  // The countdown ends behind the question and draws the next card; well past its 50 ms focus timer…
  await page.waitForFunction(() => trainerState.history.length === 1 && !document.getElementById('write-input').disabled);
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'confirm-no', 'the question keeps the focus');
  // …so the Enter meant for the question answers it, and reaches no card.
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('confirm-overlay').classList.contains('hidden'));
  const now = await state(page);
  assert.notEqual(now.word, first);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'write-input', 'the new card takes the focus');
  assert.equal(await page.evaluate(() => document.getElementById('write-input').disabled), false, 'the card is not checked');
  assert.deepEqual(Object.keys((await stored(page)).word_progress_write), [first], 'only the answered card was scored');
  assert.equal(await page.evaluate(() => location.hash.startsWith('#trainer')), true, 'the session goes on');
});
