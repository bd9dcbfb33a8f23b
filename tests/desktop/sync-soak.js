'use strict';
// The sync soak (make sync-soak; not part of the desktop tier, whose Syncthing journey is its short
// run): two computers with real Syncthing in a network namespace of their own answer at random for
// LEXIVO_SOAK_MINUTES (default 20): right and wrong, now and then an undo, with pauses of a learner's
// length, while the engine is taken offline on one side or both at random moments. Then, online and
// in sync: no conflict file, the same progress for every word, and each computer's review log holds
// every answer given on either, undone where it was undone.
const test = require('node:test');
const assert = require('node:assert/strict');
const { inOwnNetwork } = require('./own-network.js');

const MINUTES = Number(process.env.LEXIVO_SOAK_MINUTES || 20);
const LIMIT_MS = (MINUTES + 10) * 60000;

if (inOwnNetwork(__filename, { timeout: LIMIT_MS + 60000 })) {
  const { sleep, waitFor } = require('./harness.js');
  const { startTwoComputers } = require('./syncthing.js');
  const { value, storedProgress, mergedAlike } = require('./journeys/steps.js');

  // In the page: sessions of random decks answered at random until told to stop. Most answers follow
  // each other within a second or two, some after a longer pause; one in twenty is undone.
  function answerAtRandom(decks) {
    const soak = (window.__soak = { answers: 0, undos: 0, stop: false, stopped: false, error: null });
    const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    (async () => {
      try {
        while (!soak.stop) {
          if (!trainerState || document.querySelector('#trainer-content .finished-box')) {
            const before = trainerState && trainerState.sessionId;
            startSession(decks[Math.floor(Math.random() * decks.length)], 10, 'flash');
            // The finished screen stays until the new session has drawn its first card.
            for (let waited = 0; waited < 20000 && (!trainerState || trainerState.sessionId === before); waited += 100) await pause(100);
            continue;
          }
          const card = cardOnScreen;
          const shown = document.getElementById('flashcard');
          if (!card || card.mode !== 'flash' || !shown) {
            await pause(20);
            continue;
          }
          flipCard({ target: shown });
          _lastSubmit = 0;
          await submitAnswer(Math.random() < 0.75);
          soak.answers++;
          if (Math.random() < 0.05 && canUndo()) {
            await undoLastStep();
            soak.undos++;
          }
          await pause(Math.random() < 0.1 ? 3000 + Math.random() * 12000 : Math.random() * 1500);
        }
      } catch (e) {
        soak.error = String((e && e.stack) || e);
      }
      soak.stopped = true;
    })();
  }

  const figuresOf = (app) => value(app, '() => ({ answers: window.__soak.answers, undos: window.__soak.undos, error: window.__soak.error })');

  // The review log as a set that both computers must hold alike.
  async function reviewsOf(app) {
    const rows = await value(app, '() => readReviews({ withUndone: true })');
    return rows.map((r) => JSON.stringify([r.word, r.mode, r.at, r.correct, Boolean(r.undone)])).sort();
  }

  test(`${MINUTES} minutes of two computers answering through Syncthing`, { timeout: LIMIT_MS }, async (t) => {
    const { pair, a, b } = await startTwoComputers(t);
    const apps = [a, b];
    for (const app of apps) {
      await value(app, `() => navigate('')`);
      await value(app, `(decks) => (${answerAtRandom})(decks)`, ['a1', 'compras', 'smalltalk']);
    }

    // The engine offline on one side or on both, for a while, at random moments.
    const end = Date.now() + MINUTES * 60000;
    let outages = 0;
    while (Date.now() < end) {
      await sleep(Math.min(end - Date.now(), 10000 + Math.random() * 50000));
      for (const app of apps) assert.equal((await figuresOf(app)).error, null);
      if (Date.now() >= end) break;
      const offline = [[pair.a], [pair.b], [pair.a, pair.b]][Math.floor(Math.random() * 3)];
      for (const instance of offline) await instance.api('POST', '/rest/system/pause');
      outages++;
      await sleep(Math.min(Math.max(end - Date.now(), 0), 5000 + Math.random() * 40000));
      for (const instance of offline) await instance.api('POST', '/rest/system/resume');
    }

    for (const app of apps) await value(app, '() => { window.__soak.stop = true; }');
    for (const app of apps) {
      await waitFor(() => value(app, '() => window.__soak.stopped'), 'the answers to stop', 60000);
      // A merge also sends what the log holds and the folder does not yet.
      await value(app, '() => syncMergeNow()');
    }
    const figures = await Promise.all(apps.map(figuresOf));
    await pair.resume();
    await pair.inSync(5 * 60000);
    await mergedAlike(a, b, 'the two computers to agree', 5 * 60000);
    const words = Object.keys(storedProgress(a).word_progress || {}).length;
    console.log(`sync soak: ${MINUTES} min, answers ${figures[0].answers} + ${figures[1].answers}, undos ` +
      `${figures[0].undos} + ${figures[1].undos}, ${outages} outages of the engine, ${words} words agree`);
    assert.deepEqual(pair.conflicts(), [], 'no conflict file');
    const [reviewsA, reviewsB] = await Promise.all([reviewsOf(a), reviewsOf(b)]);
    assert.equal(reviewsA.length, figures[0].answers + figures[1].answers, 'every answer in the log');
    assert.deepEqual(reviewsB, reviewsA, 'both review logs hold the same answers');
  });
}
