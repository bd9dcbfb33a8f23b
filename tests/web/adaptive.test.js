'use strict';
// The adaptive schedule through the real page over a fake desktop host, on a fixed clock: switching
// it on, off and on in the settings, its due-first sessions and practice ahead, one card answered
// over several days with an undo among the answers, and a ladder answer that keeps the memory; one
// deck's due figures alike wherever they are shown; answers from memory the model would refuse, and
// an answer that fails for another reason than the disk.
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

const DAY = 86400;
const T0 = Date.UTC(2026, 0, 5, 9) / 1000; // seconds
const DECK = { _metadata: { titles: { de: 'Probe' } }, items: Object.fromEntries(['a1', 'a2', 'a3', 'a4'].map((w) => [w, { de: `de ${w}` }])) };
const MEMORY = ['stability', 'difficulty', 'state', 'step', 'reps', 'lapses', 'lastReview', 'adaptiveNext'];

async function open(t, { files = {}, settings = null, deck = DECK, now = T0, timezoneId } = {}) {
  const init = fakeHostScript('desktop', files) + "localStorage.setItem('lx_lang', 'en');" +
    (settings ? `localStorage.setItem('lx_settings', ${JSON.stringify(JSON.stringify(settings))});` : '');
  const page = await openPage(browser, 'about:blank', { initScript: init, now: now * 1000, timezoneId });
  t.after(() => page.context().close());
  await page.route('**/data/flashcards/probe.json', (route) => route.fulfill({ json: deck }));
  await page.goto(server.url);
  await page.waitForLoadState('load');
  return page;
}

async function chooseSchedule(page, value) {
  await page.evaluate(() => navigate('settings'));
  await page.waitForSelector('#schedule-select');
  await page.selectOption('#schedule-select', value);
  await page.waitForFunction((v) => document.getElementById('schedule-select').value === v &&
    JSON.parse(localStorage.getItem('lx_settings') || '{}').schedule === v, value);
}

test('switching on gives each card a memory from its log or its ladder level; off keeps it; on again changes nothing', async (t) => {
  // a1 has two logged answers that end where its entry stands; a2 only a ladder level.
  const a1 = { lvl: 2, next: T0 - 3000 };
  const files = { 'app_data.json': JSON.stringify({ word_progress: { a1: a1, a2: { lvl: 4, next: T0 + 2 * DAY } }, word_progress_write: { a3: { lvl: 5, next: T0 + DAY } } }) };
  const page = await open(t, { files });
  await page.evaluate(([ra, rb]) => window.__fake.reviews.push(ra, rb), [
    { id: 1, at: (T0 - 3660) * 1000, word: 'a1', mode: 'flash', correct: true, levelBefore: 0, dueBefore: 0, levelAfter: 1, dueAfter: T0 - 3600, undone: false },
    { id: 2, at: (T0 - 3600) * 1000, word: 'a1', mode: 'flash', correct: true, levelBefore: 1, dueBefore: T0 - 3600, levelAfter: 2, dueAfter: a1.next, undone: false },
  ]);
  assert.equal(await page.isVisible('#retention-select'), false);
  await page.evaluate(() => navigate('settings'));
  await page.waitForSelector('#schedule-select');
  assert.match(await page.textContent('#settings-content'), /1 minute, 10 minutes, 1 day, 4 days, then every 14 days/);
  await chooseSchedule(page, 'adaptive');
  await page.waitForSelector('#retention-select');
  assert.equal(await page.inputValue('#retention-select'), '90');
  assert.match(await page.textContent('#settings-content'), /about to forget it/);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'schedule-select');

  const on = await stored(page);
  for (const entry of [on.word_progress.a1, on.word_progress.a2, on.word_progress_write.a3]) {
    for (const field of MEMORY) assert.ok(field in entry, field);
    assert.equal(entry.adaptiveNext, entry.next);
  }
  // Replayed: two right answers on the first day leave the card past its steps, in review.
  assert.deepEqual([on.word_progress.a1.reps, on.word_progress.a1.state], [2, 2]);
  assert.ok(on.word_progress.a1.next > a1.next, 'the model spaces it further than the ladder did');
  // From the ladder: level and due time stay.
  assert.deepEqual([on.word_progress.a2.lvl, on.word_progress.a2.next, on.word_progress.a2.stability], [4, T0 + 2 * DAY, 4]);

  await chooseSchedule(page, 'fixed');
  assert.equal(await page.isVisible('#retention-select'), false);
  assert.deepEqual(await stored(page), on, 'switching off changes nothing stored');
  await chooseSchedule(page, 'adaptive');
  assert.deepEqual(await stored(page), on, 'on again with no answer between: the same state');

  await page.selectOption('#retention-select', '85');
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('lx_settings')).retention), 0.85);
});

test('an adaptive session holds the due cards, then new ones; with nothing due the learner may practise ahead', async (t) => {
  const progress = { word_progress: { a1: { lvl: 4, next: T0 + DAY }, a2: { lvl: 3, next: T0 - 60 }, a4: { lvl: 5, next: T0 + 3 * DAY } } };
  const page = await open(t, { files: { 'app_data.json': JSON.stringify(progress) }, settings: { schedule: 'adaptive' } });
  await page.evaluate(() => showCardCountScreen('probe', 'flash', 'Probe', 4));
  assert.match(await page.textContent('.setup-box'), /cards due now come first, then new cards/);
  await page.evaluate(() => startSession('probe', 10, 'flash'));
  await flashReady(page);
  assert.deepEqual(await page.evaluate(() => trainerState.sessionCards), ['a2', 'a3']);

  // Every card answered and none due: a screen says when the next one is, and offers practice ahead.
  const none = { word_progress: { a1: { lvl: 4, next: T0 + DAY }, a2: { lvl: 3, next: T0 + 2 * DAY }, a3: { lvl: 2, next: T0 + 600 }, a4: { lvl: 5, next: T0 + 3 * DAY } } };
  const idle = await open(t, { files: { 'app_data.json': JSON.stringify(none) }, settings: { schedule: 'adaptive' } });
  await idle.evaluate(() => startSession('probe', 10, 'flash'));
  await idle.waitForSelector('.setup-box');
  const text = await idle.textContent('.setup-box');
  assert.match(text, /Nothing in this deck is due now\./);
  assert.match(text, /Next review: Jan 5, 2026/);
  assert.equal((await stored(idle))['lx_session:probe:10:flash'], undefined, 'no empty session is stored');
  await idle.click('text=Practise ahead');
  await flashReady(idle);
  assert.deepEqual(await idle.evaluate(() => trainerState.sessionCards), ['a3', 'a1', 'a2', 'a4']);

  // The fixed steps keep their own rule: the earliest cards, due or not.
  const fixed = await open(t, { files: { 'app_data.json': JSON.stringify(progress) } });
  await fixed.evaluate(() => startSession('probe', 10, 'flash'));
  await flashReady(fixed);
  assert.deepEqual(await fixed.evaluate(() => trainerState.sessionCards), ['a3', 'a2', 'a1', 'a4']);
});

test('one card over several days: the model spaces it, the log holds each state, undo puts the memory back', async (t) => {
  const deck = { _metadata: { titles: { de: 'Probe' } }, items: { a1: { de: 'de a1' } } };
  const page = await open(t, { deck, settings: { schedule: 'adaptive' } });
  const entry = async () => (await stored(page)).word_progress.a1;
  const shape = (e) => [e.lvl, e.next - e.lastReview, e.reps, e.state];
  const at = async (seconds) => {
    await page.clock.setFixedTime(seconds * 1000);
    await page.evaluate(() => startSession('probe', 10, 'flash'));
    await flashReady(page);
  };

  await at(T0);
  await answer(page, true);
  await page.waitForSelector('.finished-box');
  assert.deepEqual(shape(await entry()), [2, 600, 1, 1], 'new → the 10-minute step');

  await at(T0 + 600);
  await answer(page, true);
  await page.waitForSelector('.finished-box');
  const graduated = await entry();
  assert.deepEqual(shape(graduated), [3, 2 * DAY, 2, 2]);

  // When it is due two days on, a miss: relearning, level 0. Undo brings back the graduated memory.
  const due = graduated.next;
  await at(due);
  await answer(page, false);
  await flashReady(page);
  const missed = await entry();
  assert.deepEqual([missed.lvl, missed.next - due, missed.lapses, missed.state], [0, 60, 1, 3]);
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => !_undoing);
  await flashReady(page);
  assert.deepEqual(await entry(), graduated);
  assert.deepEqual(await page.evaluate(() => {
    const item = trainerState.items.a1;
    return [item.lvl, item.next, item.reps, item.state];
  }), [graduated.lvl, graduated.next, graduated.reps, graduated.state]);
  await answer(page, true);
  await page.waitForSelector('.finished-box');
  assert.deepEqual(shape(await entry()), [4, 11 * DAY, 3, 2]);

  const log = (await reviews(page)).filter((r) => !r.undone);
  assert.deepEqual(log.map((r) => [r.correct, r.levelAfter, r.memory && r.memory.reps]), [[true, 2, 1], [true, 3, 2], [true, 4, 3]]);
  assert.equal((await reviews(page)).filter((r) => r.undone).length, 1);

  // Back on the ladder: its answer sets lvl and next and keeps the memory beside them.
  await chooseSchedule(page, 'fixed');
  const before = await entry();
  await at(due + 11 * DAY);
  await answer(page, true);
  await page.waitForSelector('.finished-box');
  const laddered = await entry();
  assert.deepEqual([laddered.lvl, laddered.next], [5, due + 11 * DAY + 14 * DAY]);
  for (const field of MEMORY) assert.equal(laddered[field], before[field], field);
});

test('one deck\'s due figures agree: the count for the overview, the statistics, the forecast and the session', async (t) => {
  // Monday 5 January 2026, 10:00 in Berlin; the learner's day runs from 04:00 to 04:00.
  const now = Date.parse('2026-01-05T10:00:00+01:00') / 1000;
  const at = (iso) => Date.parse(iso) / 1000;
  const words = ['overdue', 'missed', 'step', 'tonight', 'late', 'afterMidnight', 'tomorrow', 'new1', 'new2'];
  const deck = { _metadata: { titles: { de: 'Probe' } }, items: Object.fromEntries(words.map((w) => [w, { de: `de ${w}` }])) };
  const progress = { word_progress: {
    overdue: { lvl: 4, next: at('2026-01-02T09:00:00+01:00') },
    missed: { lvl: 0, next: now - 120 },
    step: { lvl: 2, next: now - 60 },
    tonight: { lvl: 3, next: at('2026-01-05T21:00:00+01:00') },
    late: { lvl: 3, next: at('2026-01-05T23:00:00+01:00') },
    afterMidnight: { lvl: 5, next: at('2026-01-06T01:30:00+01:00') },
    tomorrow: { lvl: 3, next: at('2026-01-06T10:00:00+01:00') },
  } };
  const page = await open(t, { files: { 'app_data.json': JSON.stringify(progress) }, settings: { schedule: 'adaptive' }, deck, now, timezoneId: 'Europe/Berlin' });

  // What the overview will show.
  const counts = await page.evaluate(async () => {
    const deck = await loadDeck('probe');
    return dueCounts(deck.items, await loadAllWordProgress('flash'), Date.now());
  });
  assert.deepEqual(counts, { dueToday: 6, newCards: 2 });

  // The statistics: the deck page's own "Due" (this second, new cards included) with, under it, how
  // many of those are new and the due-today figure; the forecast's first bar and its new cards.
  await page.evaluate(() => navigate('stats?deck=probe&mode=flash'));
  await page.waitForSelector('.history');
  const due = await page.evaluate(() => {
    const box = document.querySelector('.stat-box.due');
    return { part: box.querySelector('b').textContent, under: [...box.querySelectorAll('.stat-sub')].map((el) => el.textContent) };
  });
  assert.deepEqual(due, { part: '5', under: ['2 of them new', '6 due today'] });
  const forecast = await page.$$eval('.history-forecast tbody tr', (trs) => trs.slice(0, 2).map((tr) => [...tr.children].map((c) => c.textContent)));
  assert.deepEqual(forecast, [['Overdue + today', '6'], ['Tue, Jan 6', '1']]);
  assert.match(await page.textContent('.history-forecast .history-note'), /2 new cards/);

  // The session: the six due today, earliest first, then the two new cards.
  await page.evaluate(() => startSession('probe', 20, 'flash'));
  await flashReady(page);
  assert.deepEqual(await page.evaluate(() => trainerState.sessionCards),
    ['overdue', 'missed', 'step', 'tonight', 'late', 'afterMidnight', 'new1', 'new2']);
});

test('memory the model would refuse is answered as the ladder knows the card; a failure that is not the disk says so, with the way back', async (t) => {
  // Stability 0 and a last review two days ahead of the clock: both came in with a progress file.
  const refused = { lvl: 3, next: T0 - 60, stability: 0, difficulty: 5, state: 2, step: 0, reps: 3, lapses: 0, lastReview: T0 + 2 * DAY, adaptiveNext: T0 - 60 };
  const page = await open(t, { files: { 'app_data.json': JSON.stringify({ word_progress: { a1: refused } }) }, settings: { schedule: 'adaptive' }, timezoneId: 'Europe/Lisbon' });
  await page.evaluate(() => startSession('probe', 1, 'flash'));
  await flashReady(page);
  await answer(page, true);
  await page.waitForSelector('.finished-box');
  const entry = (await stored(page)).word_progress.a1;
  assert.deepEqual([entry.state, entry.reps, entry.lastReview, entry.lastReviewUtcOffsetMin], [2, 4, T0, 0]);
  assert.ok(entry.stability > 0 && entry.next > T0 + DAY, JSON.stringify(entry));
  assert.deepEqual((await reviews(page)).map((r) => [r.correct, r.utcOffsetMin]), [[true, 0]], 'the log keeps the learner\'s offset');

  // Any other failure of an answer, in either mode: the cause in the log, a plain error and the way back.
  for (const mode of ['flash', 'write']) {
    const failing = await open(t, { settings: { schedule: 'adaptive' } });
    await failing.evaluate((m) => startSession('probe', 10, m), mode);
    await failing.waitForFunction(() => cardOnScreen !== null);
    await failing.evaluate(() => { answerAdaptive = () => { throw new TypeError('the model broke'); }; });
    if (mode === 'flash') {
      await answer(failing, true);
    } else {
      await failing.waitForFunction(() => document.activeElement === document.getElementById('write-input'));
      await failing.fill('#write-input', 'a1');
      await failing.press('#write-input', 'Enter');
    }
    await failing.waitForSelector('#trainer-content .no-decks');
    assert.match(await failing.textContent('#trainer-content .no-decks'), /Something went wrong with this answer\. Every answer saved so far is kept/, mode);
    assert.doesNotMatch(await failing.evaluate(() => (document.getElementById('notice') || {}).textContent || ''), /Not saved/, mode);
    assert.ok(failing.consoleLines.some((line) => /failed: TypeError: the model broke/.test(line)), mode);
    assert.equal((await stored(failing))['lx_session:probe:10:' + mode].history.length, 0, `${mode}: nothing was counted`);
    assert.deepEqual(await reviews(failing), [], mode);
    await failing.click('#trainer-content .no-decks .session-btn');
    await failing.waitForFunction(() => !document.getElementById('page-decks').classList.contains('hidden'));
  }
});
