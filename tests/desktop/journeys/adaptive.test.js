'use strict';
// A returning learner switches the adaptive schedule on in the settings and trains the deck "Test":
// the card that is due comes first, then the new one; each answer stores the card's memory beside
// its level on disk and in the review log; with nothing due, the trainer says so and offers practice
// ahead. Then the writing mode, a miss and right answers, each with its memory, its learner's UTC
// offset in the log, and no failure.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  startJourney, seedHome, value, until, shot, deckListShown, goHome, answerFlashcard, finished, storedProgress,
  flashcardReady, waitFor, startSession, writingCardReady, type, press,
} = require('./steps.js');

const LONG_AGO = 1700000000;
const MEMORY = ['stability', 'difficulty', 'state', 'step', 'reps', 'lapses', 'lastReview', 'adaptiveNext'];

async function openSettings(app) {
  await app.click('#account-trigger');
  await waitFor(() => app.visible('#account-menu .dropdown-item:nth-child(2)'), 'the account menu');
  await app.click('#account-menu .dropdown-item:nth-child(2)');
  await until(app, `() => Boolean(document.getElementById('schedule-select'))`, 'the settings');
}

async function startTest(app) {
  await deckListShown(app);
  await app.click('.deck-card[data-deck-id="test"] .deck-title');
  await until(app, `() => Boolean(document.querySelector('#trainer-content .setup-box [data-mode="flash"]'))`, 'the mode choice');
  await app.click('#trainer-content .session-btn[data-mode="flash"]');
  await until(app, `() => Boolean(document.querySelector('#trainer-content .setup-box [data-count="10"]'))`, 'the card counts');
  await app.click('#trainer-content .session-btn[data-count="10"]');
}

test('the adaptive schedule, switched on and trained', async (t) => {
  const home = seedHome({ 'app_data.json': { word_progress: { ser: { lvl: 4, next: LONG_AGO } } } });
  const { app } = await startJourney(t, { home });
  await deckListShown(app);

  await openSettings(app);
  await app.click('#schedule-select option[value="adaptive"]');
  await until(app, `() => Boolean(document.getElementById('retention-select'))`, 'the desired retention');
  const ser = storedProgress(app).word_progress.ser;
  for (const field of MEMORY) assert.ok(field in ser, `ser has ${field} once switched on`);
  assert.deepEqual([ser.lvl, ser.next, ser.adaptiveNext], [4, LONG_AGO, LONG_AGO]);

  await goHome(app);
  await startTest(app);
  await flashcardReady(app);
  assert.deepEqual(await value(app, '() => trainerState.sessionCards'), ['ser', 'sou'], 'the due card, then the new one');
  const answered = [await answerFlashcard(app, true), await answerFlashcard(app, true)].sort();
  assert.deepEqual(answered, ['ser', 'sou']);
  assert.equal(await finished(app), true);

  const progress = storedProgress(app).word_progress;
  const now = Math.floor(Date.now() / 1000);
  assert.deepEqual([progress.sou.lvl, progress.sou.next - progress.sou.lastReview], [2, 600], 'new: the 10-minute step');
  assert.ok(progress.ser.next > now + 86400 && progress.ser.lvl >= 3, `ser spaced out: lvl ${progress.ser.lvl}`);
  for (const entry of [progress.ser, progress.sou]) assert.equal(entry.adaptiveNext, entry.next);
  const log = await value(app, 'async () => (await readReviews({})).map((r) => [r.word, r.memory && r.memory.reps])');
  assert.deepEqual(log.sort(), [['ser', 5], ['sou', 1]]);

  // Nothing is due for ten minutes: the trainer says so, and practice ahead still trains.
  await goHome(app);
  await startTest(app);
  await until(app, `() => /Nichts|nichts/.test(document.querySelector('#trainer-content .setup-box').textContent)`, 'nothing due');
  await shot(app, 'nothing-due');
  await app.click('#trainer-content .setup-box .session-btn[data-count]');
  await flashcardReady(app);
  assert.deepEqual(await value(app, '() => trainerState.sessionCards'), ['sou', 'ser']);

  // The writing mode, both cards new in it: one miss, moved on with Enter, then each card right.
  await goHome(app);
  await startSession(app, 'test', 'write', 10);
  let missed = null;
  while (!(await finished(app))) {
    const word = await value(app, '() => trainerState.currentWord');
    await type(app, missed === null ? 'errado' : word);
    await press(app, 'Enter');
    if (missed === null) {
      missed = word;
      await until(app, `() => Boolean(document.querySelector('#trainer-content .write-next'))`, 'the next-word button');
      await press(app, 'Enter');
    } else {
      await until(app, `() => Boolean(document.querySelector('.write-correct'))`, 'the right answer');
    }
    await writingCardReady(app);
  }
  const offset = await value(app, '() => 0 - new Date().getTimezoneOffset()');
  const written = storedProgress(app).word_progress_write;
  for (const word of ['ser', 'sou']) {
    for (const field of MEMORY) assert.equal(typeof written[word][field], 'number', `${word}: ${field}`);
    assert.equal(written[word].lastReviewUtcOffsetMin, offset, `${word}: the learner's offset`);
    assert.equal(written[word].adaptiveNext, written[word].next);
  }
  assert.equal(written[missed].lapses, 0, 'a miss on a new card is a step, not a lapse');
  const writes = await value(app, `async () => (await readReviews({})).filter((r) => r.mode === 'write')
    .map((r) => [r.word, r.correct, r.utcOffsetMin])`);
  assert.deepEqual(writes.sort(), [[missed, false, offset], ['ser', true, offset], ['sou', true, offset]].sort());
  assert.equal(await value(app, `() => (document.getElementById('notice') || {}).textContent || ''`), '', 'nothing failed');

  // The writing statistics: both cards wait in their steps, none due today beyond them, none new.
  await value(app, `() => navigate('stats?deck=test&mode=write')`);
  const under = await until(app, `() => [...document.querySelectorAll('.stat-box.due .stat-sub')].map((el) => el.textContent).join(' | ')`, 'the due box');
  assert.match(under, /^davon 0 neu \| \d heute fällig$/);
  await shot(app, 'adaptive-stats');
});
