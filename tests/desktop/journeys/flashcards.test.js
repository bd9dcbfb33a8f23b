'use strict';
// A learner trains ten cards of the deck a1 as flashcards, only with the keyboard: Space turns a card,
// Enter or → says "I knew it", 1 says "I did not". The first card is missed, comes back later and is
// known then; the session ends on the finished screen, and the progress is on disk.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  startJourney, value, until, shot, startSession, answerFlashcard, sessionDone, finished, storedProgress, shippedDeck,
  deckRows, deckListShown,
} = require('./steps.js');

const SESSION_KEY = 'lx_session:a1:10:flash';
const now = () => Math.floor(Date.now() / 1000);

test('a flashcard session of a1, ten cards, trained to its end with the keyboard', async (t) => {
  const { app } = await startJourney(t);
  const started = now();
  await startSession(app, 'a1', 'flash', 10);
  await shot(app, 'flashcards-front');
  // Never answered, all due at once: the first ten cards in the deck's order.
  const expectedCards = Object.keys(shippedDeck('a1')).slice(0, 10);

  const missed = await answerFlashcard(app, false);
  assert.equal(await sessionDone(app), '0 / 10 erledigt');
  let data = storedProgress(app);
  const { id: sessionId, ...record } = data[SESSION_KEY];
  assert.deepEqual(record, { cardIds: expectedCards, history: [], ignore: [missed] });
  assert.match(sessionId, /\S/, 'the record names its session for the review log');
  assert.equal(data.word_progress[missed].lvl, 0);
  assert.ok(Math.abs(data.word_progress[missed].next - now()) <= 2, 'a missed card is due at once');

  const known = [];
  known.push(await answerFlashcard(app, true, 'ArrowRight'));
  assert.equal(await sessionDone(app), '1 / 10 erledigt');
  await shot(app, 'flashcards-progress');
  while (!(await finished(app))) {
    assert.ok(known.length < 12, 'ten cards end the session');
    known.push(await answerFlashcard(app, true));
  }
  const ended = now();
  assert.equal(known.length, 10);
  assert.deepEqual([...known].sort(), [...expectedCards].sort(), 'every card known once, the missed one included');
  assert.notEqual(known.indexOf(missed), 0, 'the missed card waits while others remain');
  assert.equal(await value(app, `() => document.querySelector('.finished-box h2').textContent`), '🎯 Session beendet!');
  await shot(app, 'flashcards-finished');

  data = storedProgress(app);
  assert.equal(data[SESSION_KEY], undefined, 'a finished session leaves no record');
  assert.deepEqual(Object.keys(data.word_progress).sort(), [...expectedCards].sort());
  for (const word of expectedCards) {
    const { lvl, next } = data.word_progress[word];
    assert.equal(lvl, 1, word);
    assert.ok(next >= started + 60 && next <= ended + 61, `${word} is due in a minute`);
  }
  assert.equal(data.word_progress_write, undefined, 'writing progress untouched');

  const today = new Date().toISOString().slice(0, 10);
  assert.deepEqual(await value(app, `() => ({ stored: JSON.parse(localStorage.getItem('lx_streak')),
    badge: document.querySelector('#streak-badge .streak-num').textContent })`),
  { stored: { count: 1, lastDate: today }, badge: '1' });

  // Back to the overview: one minute of progress is not mastery yet.
  await app.click('.finished-box .session-btn');
  await deckListShown(app);
  await until(app, `() => location.hash === '#' || location.hash === ''`, 'the overview route');
  const a1 = (await deckRows(app)).find((row) => row.id === 'a1');
  assert.equal(a1.pct, '0%');
});
