'use strict';
// The review log and undo, through the real page over a fake desktop host (and once in a plain
// browser, whose log is IndexedDB): what each answer logs, Ctrl+Z and the Undo button several steps
// back, undo from the finished screen, in writing mode, of a word taken off "My Words", the streak,
// and the notice when a change could not be stored.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, openPage } = require('./harness.js');
const { fakeHostScript } = require('../fixtures/web/fake-hosts.js');
const { storedDocument: stored, loggedReviews: reviews, flashReady, answerFlashcard: answer } = require('./trainer-steps.js');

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

const DECK = { _metadata: { titles: { de: 'Probe' } }, items: Object.fromEntries(['u1', 'u2', 'u3'].map((w) => [w, { de: `de ${w}` }])) };

async function open(t, { files = {}, host = 'desktop', lang = 'de' } = {}) {
  const init = (host === 'desktop' ? fakeHostScript('desktop', files) : '') + `localStorage.setItem('lx_lang', '${lang}');`;
  const page = await openPage(browser, 'about:blank', { initScript: init });
  t.after(() => page.context().close());
  await page.route('**/data/flashcards/undo.json', (route) => route.fulfill({ json: DECK }));
  await page.goto(server.url);
  await page.waitForLoadState('load');
  return page;
}

const state = (page) => page.evaluate(() => ({
  word: trainerState.currentWord,
  history: trainerState.history.slice(),
  ignore: trainerState.ignore.slice(),
  steps: (trainerState.undo || []).length,
}));

async function undo(page) {
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => !_undoing);
}

test('each answer is logged; Ctrl+Z takes answers back one by one and shows their card again', async (t) => {
  const page = await open(t, { files: { 'app_data.json': JSON.stringify({ word_progress: { u2: { lvl: 3, next: 5 } } }) } });
  await page.evaluate(() => startSession('undo', 10, 'flash'));
  await flashReady(page);

  const first = (await state(page)).word;
  await answer(page, true);
  await flashReady(page);
  const second = (await state(page)).word;
  await answer(page, false);
  await flashReady(page);

  const record = (await stored(page))['lx_session:undo:10:flash'];
  const rows = await reviews(page);
  assert.deepEqual(rows.map((r) => [r.word, r.correct, r.first, r.mode, r.deck, r.session]),
    [[first, true, true, 'flash', 'undo', record.id], [second, false, true, 'flash', 'undo', record.id]]);
  for (const r of rows) {
    assert.ok(r.tookMs >= 0 && r.tookMs <= 60000, `took ${r.tookMs} ms`);
    assert.equal(r.levelAfter, r.correct ? r.levelBefore + 1 : 0);
    assert.equal(r.memory, null);
  }
  assert.equal(await page.isVisible('#trainer-content .undo-btn'), true, 'Undo is offered after the answer');

  // One step back: the miss is gone from the log's reading, its card is on screen, and what it
  // changed is as before.
  const progressBefore = (await stored(page)).word_progress;
  await undo(page);
  await flashReady(page);
  let now = await state(page);
  assert.equal(now.word, second);
  assert.deepEqual([now.history, now.ignore], [[first], []]);
  const afterOne = await stored(page);
  const expectedSecond = second === 'u2' ? { lvl: 3, next: 5 } : undefined;
  assert.deepEqual(afterOne.word_progress[second], expectedSecond, 'the entry as it was (or none)');
  assert.deepEqual(afterOne.word_progress[first], progressBefore[first], 'the other answer stays');
  assert.deepEqual((await reviews(page)).map((r) => r.undone), [false, true]);

  // Two steps back: nothing of the session is left, and Ctrl+Z does nothing more.
  await undo(page);
  await flashReady(page);
  now = await state(page);
  assert.deepEqual([now.word, now.history, now.steps], [first, [], 0]);
  const afterTwo = await stored(page);
  assert.deepEqual(afterTwo['lx_session:undo:10:flash'], { cardIds: record.cardIds, history: [], ignore: [], id: record.id });
  assert.deepEqual(afterTwo.word_progress, { u2: { lvl: 3, next: 5 } });
  await undo(page);
  assert.equal((await state(page)).word, first);

  // Answered again: a first answer again, since the undone ones do not count.
  await answer(page, true);
  assert.equal((await reviews(page)).at(-1).first, true);
  assert.deepEqual(await page.evaluate(() => window.__pageErrors || []), []);
});

test('the finished screen offers Undo, which reopens the session at its last card', async (t) => {
  const page = await open(t);
  await page.evaluate(() => startSession('undo', 2, 'flash'));
  await flashReady(page);
  await answer(page, true);
  await flashReady(page);
  const last = (await state(page)).word;
  await answer(page, true);
  await page.waitForSelector('.finished-box');
  assert.equal((await stored(page))['lx_session:undo:2:flash'], undefined);

  await page.click('.finished-box .undo-btn');
  await flashReady(page);
  const now = await state(page);
  assert.equal(now.word, last);
  assert.equal(now.history.length, 1);
  assert.equal((await stored(page))['lx_session:undo:2:flash'].history.length, 1, 'the record is back');
  assert.equal(await page.textContent('.progress-text'), '1 / 2 erledigt');
});

test('in the writing field Ctrl+Z is the field\'s own; the Undo button takes the checked answer back', async (t) => {
  const page = await open(t, { lang: 'en' });
  await page.evaluate(() => startSession('undo', 10, 'write'));
  const writeReady = () => page.waitForFunction(() => !_undoing && cardOnScreen && cardOnScreen.mode === 'write' &&
    !cardOnScreen.checked && document.activeElement === document.getElementById('write-input'));
  await writeReady();
  const word = await page.evaluate(() => cardOnScreen.word);
  await page.fill('#write-input', 'wrong answer');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#trainer-content .undo-btn');
  assert.equal(await page.textContent('#trainer-content .undo-btn'), 'Undo');
  await page.click('.write-next');
  await writeReady();

  // Typing in the next card's field and pressing Ctrl+Z undoes the typing, not the answer.
  await page.keyboard.type('abc');
  await page.keyboard.press('Control+z');
  assert.deepEqual((await reviews(page)).map((r) => [r.word, r.undone]), [[word, false]]);

  await page.click('#trainer-content .undo-btn');
  await page.waitForFunction((w) => cardOnScreen && cardOnScreen.word === w, word);
  await writeReady();
  assert.equal((await reviews(page))[0].undone, true);
  assert.equal(await page.inputValue('#write-input'), '');
});

test('a word taken off My Words with 🗑 comes back with Undo, in its place', async (t) => {
  const list = ['Bom dia', 'Boa tarde', 'Boa noite'];
  const page = await open(t, { files: { 'user_custom.json': JSON.stringify(list) } });
  await page.evaluate(() => startSession('user_custom', 10, 'flash'));
  await flashReady(page);
  const word = (await state(page)).word;
  await page.click('#flashcard .remove-btn');
  await page.waitForFunction((w) => cardOnScreen && cardOnScreen.word !== w, word);
  assert.ok(!JSON.parse(await page.evaluate(() => window.__fake.files['user_custom.json'])).includes(word));

  await undo(page);
  await flashReady(page);
  assert.equal((await state(page)).word, word);
  assert.deepEqual(JSON.parse(await page.evaluate(() => window.__fake.files['user_custom.json'])), list);
  assert.ok((await stored(page))['lx_session:user_custom:10:flash'].cardIds.includes(word));
});

test('the streak: the day an undone answer counted goes back, unless other answers of the day are left', async (t) => {
  const yesterday = new Date(Date.now() - 86400000).toISOString().slice(0, 10);
  const page = await open(t);
  await page.evaluate((day) => localStorage.setItem('lx_streak', JSON.stringify({ count: 4, lastDate: day })), yesterday);
  await page.evaluate(() => startSession('undo', 10, 'flash'));
  await flashReady(page);
  await answer(page, true);
  await flashReady(page);
  const streak = () => page.evaluate(() => JSON.parse(localStorage.getItem('lx_streak')));
  assert.equal((await streak()).count, 5);
  await answer(page, true);
  await flashReady(page);

  await undo(page);
  await flashReady(page);
  assert.equal((await streak()).count, 5, 'the first answer still earns the day');
  await undo(page);
  await flashReady(page);
  assert.deepEqual(await streak(), { count: 4, lastDate: yesterday });
  assert.equal(await page.textContent('#streak-badge .streak-num'), '4');

  // Answered again: the day counts once.
  await answer(page, true);
  assert.equal((await streak()).count, 5);
});

test('a change that could not be stored says so and is not shown as saved', async (t) => {
  const page = await open(t, { lang: 'en' });
  await page.evaluate(() => startSession('undo', 10, 'flash'));
  await flashReady(page);
  const word = (await state(page)).word;
  await page.evaluate(() => {
    const bridge = window.__HOST_BRIDGE__;
    const invoke = bridge.invoke.bind(bridge);
    bridge.invoke = (command, args) => (command === 'data_file_patch'
      ? Promise.reject('write: No space left on device (os error 28)') : invoke(command, args));
  });
  await answer(page, true);
  await page.waitForSelector('#notice:not(.hidden)');
  assert.equal(await page.textContent('#notice'), 'Not saved: the change could not be stored.');
  assert.equal(await page.getAttribute('#notice', 'role'), 'status');
  assert.equal((await stored(page)).word_progress, undefined);
  assert.deepEqual((await reviews(page)).map((r) => [r.word, r.undone]), [[word, true]], 'the log does not count it');
  assert.equal((await state(page)).word, word, 'the card stays');
});

test('in a plain browser the log is kept in IndexedDB', async (t) => {
  const page = await open(t, { host: 'browser' });
  await page.evaluate(() => startSession('undo', 10, 'flash'));
  await flashReady(page);
  await answer(page, true);
  await flashReady(page);
  await answer(page, false);
  await flashReady(page);
  let rows = await page.evaluate(() => readReviews({ withUndone: true }));
  assert.deepEqual(rows.map((r) => [r.correct, r.first, r.undone]), [[true, true, false], [false, true, false]]);
  await undo(page);
  await flashReady(page);
  rows = await page.evaluate(() => readReviews());
  assert.equal(rows.length, 1);
  assert.equal(rows[0].correct, true);
});
