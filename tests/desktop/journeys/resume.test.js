'use strict';
// A learner in the English interface quits Lexivo with Ctrl+Q in the middle of a session, with a card
// turned over, starts it again, and picks the same deck, mode and count: the session goes on where it
// stopped, with the language and the day's streak kept. Aborting it then removes only the session.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  startJourney, startApp, value, until, shot, press, startSession, answerFlashcard, sessionDone, storedProgress,
  quitWithCtrlQ, deckListShown, recordConsole, chooseLanguage, waitFor,
} = require('./steps.js');

const SESSION_KEY = 'lx_session:compras:20:flash';

test('quitting in the middle of a session and resuming it after a restart', async (t) => {
  const run = await startJourney(t);
  const { app } = run;
  await deckListShown(app);
  await chooseLanguage(app, 'en');
  await until(app, `() => document.getElementById('decks-title').textContent === 'Flashcard Collections'`, 'English');

  await startSession(app, 'compras', 'flash', 20);
  const first = await answerFlashcard(app, true);
  const missed = await answerFlashcard(app, false);
  const third = await answerFlashcard(app, true);
  assert.equal(await sessionDone(app), '2 / 20 done');
  await press(app, 'Space');
  await until(app, `() => !document.getElementById('controls').classList.contains('hidden')`, 'the card turned over');
  const before = storedProgress(app);
  assert.deepEqual([before[SESSION_KEY].history, before[SESSION_KEY].ignore], [[first, third], [missed]]);

  await quitWithCtrlQ(run);
  // Quitting wrote nothing: every answer was stored when it was given.
  assert.deepEqual(storedProgress(app), before);

  run.app = await startApp(run.display.display, { home: app.home });
  const again = run.app;
  await recordConsole(again);
  await deckListShown(again);
  assert.deepEqual(await value(again, `() => ({ title: document.getElementById('decks-title').textContent,
    streak: document.querySelector('#streak-badge .streak-num').textContent })`),
  { title: 'Flashcard Collections', streak: '1' });

  await startSession(again, 'compras', 'flash', 20);
  assert.equal(await sessionDone(again), '2 / 20 done');
  await shot(again, 'resume-resumed');
  const next = await answerFlashcard(again, true);
  assert.ok(![first, third, missed].includes(next), 'neither a known card nor the one just missed comes first');
  const resumed = storedProgress(again)[SESSION_KEY];
  assert.deepEqual(resumed.cardIds, before[SESSION_KEY].cardIds);
  assert.deepEqual(resumed.history, [first, third, next]);

  // Abort: the question in German words on English pages, then the overview; only the session goes.
  await again.click('#trainer-content .abort-btn');
  await waitFor(() => again.visible('#confirm-yes'), 'the abort question');
  assert.equal(await value(again, `() => document.getElementById('confirm-message').textContent`),
    'Do you really want to abort the exercise?');
  await shot(again, 'resume-abort-question');
  await again.click('#confirm-yes');
  await deckListShown(again);
  await until(again, `async () => (await loadSession('compras', 20, 'flash')) === null`, 'the session removed');
  const after = storedProgress(again);
  assert.equal(after[SESSION_KEY], undefined);
  assert.deepEqual(Object.keys(after.word_progress).sort(), [first, missed, third, next].sort());
});
