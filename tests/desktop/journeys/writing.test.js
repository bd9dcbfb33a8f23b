'use strict';
// A learner types their way through ten cards of "Liebe & Beziehungen": right answers as written and
// in capitals without punctuation, one miss that shows the answer and waits for Enter, and the missed
// card typed right later. The session ends on the finished screen; only the writing progress changes.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  startJourney, value, until, shot, type, press, startSession, writingCardReady, finished, storedProgress, shippedDeck,
} = require('./steps.js');

const SESSION_KEY = 'lx_session:love:10:write';
const now = () => Math.floor(Date.now() / 1000);

test('a writing session with right and wrong answers', async (t) => {
  const { app } = await startJourney(t);
  await startSession(app, 'love', 'write', 10);
  const expectedCards = Object.keys(shippedDeck('love')).slice(0, 10);
  const started = now();

  // Types `text` (or what `text` makes of the card's word key) into the focused field and presses
  // Enter. A right answer moves on by itself: that is waited for too.
  const answer = async (text) => {
    await writingCardReady(app);
    const word = await value(app, '() => trainerState.currentWord');
    await type(app, typeof text === 'function' ? text(word) : text);
    await press(app, 'Enter');
    // The result's first line; after a miss the difference view follows it.
    const result = await until(app, `() => document.getElementById('write-result').firstElementChild?.textContent`,
      'the result line');
    if (result.startsWith('✓')) await writingCardReady(app);
    return { word, result };
  };

  const first = await answer((word) => word);
  assert.equal(first.result, '✓ Richtig!');
  assert.equal(await value(app, `() => document.querySelector('#trainer-content .progress-text').textContent`),
    '1 / 10 erledigt');

  const missed = await answer('não sei');
  assert.equal(missed.result, `✗ Falsch – Richtig: ${missed.word}`);
  await until(app, `() => Boolean(document.querySelector('#trainer-content .write-next'))`, 'the next-word button');
  await shot(app, 'writing-wrong');
  assert.deepEqual(storedProgress(app).word_progress_write[missed.word].lvl, 0);
  assert.equal(storedProgress(app)[SESSION_KEY].cardIds.at(-1), missed.word, 'the missed card goes to the end');
  await press(app, 'Enter');

  // Case and punctuation do not count.
  const loose = await answer((word) => word.toUpperCase().replace(/[.,!?-]/g, ''));
  assert.equal(loose.result, '✓ Richtig!');

  const known = [first.word, loose.word];
  while (!(await finished(app))) {
    assert.ok(known.length < 11, 'ten right answers end the session');
    const { word, result } = await answer((w) => w);
    assert.equal(result, '✓ Richtig!', word);
    known.push(word);
  }
  const ended = now();
  await shot(app, 'writing-finished');
  assert.deepEqual([...known].sort(), [...expectedCards].sort());
  assert.ok(known.includes(missed.word), 'the missed card had to be typed right');

  const data = storedProgress(app);
  assert.equal(data[SESSION_KEY], undefined);
  assert.equal(data.word_progress, undefined, 'flashcard progress untouched');
  assert.deepEqual(Object.keys(data.word_progress_write).sort(), [...expectedCards].sort());
  for (const word of expectedCards) {
    const { lvl, next } = data.word_progress_write[word];
    assert.equal(lvl, 1, word);
    assert.ok(next >= started + 60 && next <= ended + 61, `${word} is due in a minute`);
  }
  assert.equal(await value(app, `() => document.querySelector('#streak-badge .streak-num').textContent`), '1');
});
