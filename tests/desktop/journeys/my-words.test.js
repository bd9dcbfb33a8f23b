'use strict';
// A learner saves three words to "My Words" with ⭐ while training a1, then trains "My Words": one word
// is taken off the list with 🗑 on its card, the other two are trained to the end. The list file and
// the shared progress on disk follow every step.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  startJourney, value, until, shot, clickWhenReady, startSession, answerFlashcard, flashcardReady, finished, sessionDone,
  storedProgress, deckRows, goHome, waitFor,
} = require('./steps.js');

test('three words saved to My Words and trained', async (t) => {
  const { app } = await startJourney(t);
  const listFile = path.join(app.dataDir, 'user_custom.json');
  const list = () => (fs.existsSync(listFile) ? JSON.parse(fs.readFileSync(listFile, 'utf8')) : undefined);

  await startSession(app, 'a1', 'flash', 10);
  const saved = [];
  for (let i = 0; i < 3; i++) {
    await flashcardReady(app);
    const word = await value(app, '() => trainerState.currentWord');
    await clickWhenReady(app, '#flashcard .bookmark-btn');
    await waitFor(() => JSON.stringify(list()) === JSON.stringify([...saved, word]), `${word} on the list`);
    saved.push(word);
    if (i === 0) await shot(app, 'my-words-saved');
    // The file is written before the page hears back and takes the star away.
    await until(app, `() => document.querySelector('#flashcard .bookmark-btn') === null`, 'the star gone');
    assert.equal(await value(app, '() => trainerState.isFlipped'), false, 'saving does not turn the card');
    assert.equal(await answerFlashcard(app, true), word);
  }

  await goHome(app);
  const rows = await deckRows(app);
  assert.deepEqual(rows[0], { id: 'user_custom', title: 'Meine Wörter', pct: '0%' });

  await startSession(app, 'user_custom', 'flash', 'all');
  assert.equal(await sessionDone(app), '0 / 3 erledigt');
  await shot(app, 'my-words-session');
  const removed = await value(app, '() => trainerState.currentWord');
  assert.equal(await value(app, `() => document.querySelector('#flashcard .bookmark-btn.remove-btn').textContent`), '\u{1F5D1}');
  await clickWhenReady(app, '#flashcard .remove-btn');
  await waitFor(() => JSON.stringify(list()) === JSON.stringify(saved.filter((w) => w !== removed)), 'the word off the list');
  await until(app, `() => document.querySelector('#trainer-content .progress-text').textContent === '0 / 2 erledigt' &&
    trainerState.currentWord !== ${JSON.stringify(removed)}`, 'the session without the removed word');

  const trained = [];
  while (!(await finished(app))) {
    assert.ok(trained.length < 3, 'two cards end the session');
    trained.push(await answerFlashcard(app, true));
  }
  assert.deepEqual([...trained].sort(), saved.filter((w) => w !== removed).sort());

  // One progress per word, whichever deck it is trained in; the removed word keeps what it had.
  const data = storedProgress(app);
  for (const word of saved) assert.equal(data.word_progress[word].lvl, word === removed ? 1 : 2, word);
  assert.equal(data['lx_session:user_custom:3:flash'], undefined);
  assert.deepEqual(data['lx_session:a1:10:flash'].history, saved, 'the a1 session waits where it was left');

  await app.click('.finished-box .session-btn');
  await until(app, `() => document.querySelector('#deck-list .deck-card-custom .deck-title') !== null`, 'the overview');
  assert.equal((await deckRows(app))[0].id, 'user_custom');
});
