'use strict';
// A learner with 2,000 flashcard reviews in the log (a learner who forgets faster than the default
// parameters expect) switches the adaptive schedule on and presses "Fit my schedule" in the settings:
// the optimiser runs in its worker in the real web view, the fitted parameters predict better and are
// kept, and the next adaptive answer is scheduled with them (the memory it logs starts from their
// stability for a card first answered wrong, not the defaults'). The worker's thread runs at the
// lowest priority, the page's at the usual one.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startJourney, seedHome, value, until, shot, deckListShown, goHome, answerFlashcard, flashcardReady, waitFor } = require('./steps.js');
const { IDENTIFIER } = require('../harness.js');
const { reviewHistory, writeReviewLog } = require('../../fixtures/review-history.js');

// The nice value of each thread of the program's processes named `name`.
function niceOfThreads(app, name) {
  const found = [];
  for (const pid of app.processes().all) {
    let tids = [];
    try {
      tids = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue; // ended meanwhile
    }
    for (const tid of tids) {
      try {
        if (fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim() === name) found.push(os.getPriority(Number(tid)));
      } catch {
        // ended meanwhile
      }
    }
  }
  return found;
}

async function openSettings(app) {
  await app.click('#account-trigger');
  await waitFor(() => app.visible('#account-menu .dropdown-item:nth-child(2)'), 'the account menu');
  await app.click('#account-menu .dropdown-item:nth-child(2)');
  await until(app, `() => Boolean(document.getElementById('schedule-select'))`, 'the settings');
}

test('fitting the schedule through the settings, and the next answer scheduled with the fitted parameters', async (t) => {
  const home = seedHome({});
  const rows = reviewHistory({ count: 2000, endMs: Date.now() });
  writeReviewLog(path.join(home, 'data', IDENTIFIER, 'review_log.sqlite3'), rows);
  const { app } = await startJourney(t, { home });
  await deckListShown(app);

  await openSettings(app);
  await app.click('#schedule-select option[value="adaptive"]');
  await until(app, `() => Boolean(document.querySelector('.fit-mode[data-mode="flash"] .fit-start:not([disabled])'))`, 'Fit my schedule');
  await app.click('.fit-mode[data-mode="flash"] .fit-start');
  await until(app, `() => Boolean(document.querySelector('.fit-mode[data-mode="flash"] progress.fit-progress'))`, 'the running fit');
  await until(app, `() => Boolean(document.querySelector('.fit-mode[data-mode="flash"] .fit-back'))`, 'the fitted parameters in use', 60000);
  await shot(app, 'schedule-fitted');
  await waitFor(() => niceOfThreads(app, 'WebCore: Worker').join() === '19', 'the fit worker at the lowest priority');
  assert.deepEqual(niceOfThreads(app, 'WebKitWebProces').filter((nice) => nice !== 0), [], 'the page keeps its priority');
  const settings = await value(app, `() => JSON.parse(localStorage.getItem('lx_settings'))`);
  assert.equal(settings.fits.flash.reviews, rows.length);
  assert.equal(settings.fits.flash.applied, true);
  assert.ok(settings.fits.flash.fitted.logLoss < settings.fits.flash.defaults.logLoss);
  const fitted = settings.parameters.flash;
  assert.equal(fitted.length, 21);

  // A card of the deck "Test", new to the learner, answered wrong: its memory starts from the fitted
  // stability for Again (never below the model's floor of 0.1 days), not the defaults' 0.212.
  await goHome(app);
  await app.click('.deck-card[data-deck-id="test"] .deck-title');
  await until(app, `() => Boolean(document.querySelector('#trainer-content .setup-box [data-mode="flash"]'))`, 'the mode choice');
  await app.click('#trainer-content .session-btn[data-mode="flash"]');
  await until(app, `() => Boolean(document.querySelector('#trainer-content .setup-box [data-count="10"]'))`, 'the card counts');
  await app.click('#trainer-content .session-btn[data-count="10"]');
  await flashcardReady(app);
  const word = await answerFlashcard(app, false);
  const logged = await value(app, `async () => (await readReviews({})).filter((r) => r.deck === 'test').map((r) => [r.correct, r.memory && r.memory.stability])`);
  assert.equal(logged.length, 1, `one answer to ${word}`);
  assert.equal(logged[0][0], false);
  assert.ok(Math.abs(logged[0][1] - Math.max(fitted[0], 0.1)) < 1e-6, `stability ${logged[0][1]} from the fitted ${fitted[0]}`);
  assert.notEqual(logged[0][1], 0.212);
});
