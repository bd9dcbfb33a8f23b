'use strict';
// Fitting the schedule on the real host: a log of 10,000 flashcard reviews (a learner the default
// parameters do not suit) and a progress document of 1,000 entries written before the program
// starts. First one fit through the page's own function, timed from the call to its answer (the page
// reads the log and posts the mode's rows; the worker builds the histories, runs the optimiser twice
// and scores). Then fits run back to back in the background while answers are timed as in the answer
// benchmark (bench/js/answer.js), and a timer on the page's thread notes how late it fires: a task
// that holds the thread shows as a late tick.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { IDENTIFIER } = require('../../tests/desktop/harness.js');
const { reviewHistory, writeReviewLog } = require('../../tests/fixtures/review-history.js');
const { startBrowser } = require('./browser.js');
const { decksDrawnAt, startFlashSession } = require('./page.js');
const { watchAnswers, answerOnce } = require('./answer.js');
const { progressText } = require('./fixtures.js');

const REVIEWS = 10000;
const ENTRIES = 1000;
const TICK_MS = 5;

// Runs in the page (its source is sent there): `tickMs` comes along as an argument.
function fitBackToBack(tickMs) {
  window.__benchFits = [];
  window.__benchFitting = true;
  (async () => {
    while (window.__benchFitting) {
      const started = performance.now();
      const { outcome } = await runScheduleFit('flash');
      window.__benchFits.push({ ms: performance.now() - started, outcome });
    }
  })();
  // The longest a timer waited beyond its time: no task on the thread held it longer.
  window.__benchLate = [];
  let expected = performance.now() + tickMs;
  window.__benchTicker = setInterval(() => {
    const now = performance.now();
    window.__benchLate.push(now - expected);
    expected = now + tickMs;
  }, tickMs);
}

function stopFitting() {
  window.__benchFitting = false;
  clearInterval(window.__benchTicker);
  return { fits: window.__benchFits, late: window.__benchLate };
}

async function measureScheduleFit({ display, app, answers, log }) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-bench-fit-'));
  const dataDir = path.join(home, 'data', IDENTIFIER);
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'app_data.json'), progressText(ENTRIES));
  const rows = reviewHistory({ count: REVIEWS, endMs: Date.now(), perCard: 20 });
  writeReviewLog(path.join(dataDir, 'review_log.sqlite3'), rows);
  const browser = await startBrowser(display, { binary: app, args: ['--automation'], home });
  try {
    await decksDrawnAt(browser);
    const single = await browser.run(async () => {
      const started = performance.now();
      const { outcome } = await runScheduleFit('flash');
      return { ms: performance.now() - started, outcome };
    });
    log(`fit of ${rows.length} reviews: ${single.ms.toFixed(0)} ms (${single.outcome})`);
    await startFlashSession(browser, 'a1', 200);
    await browser.run(watchAnswers);
    await browser.run(fitBackToBack, TICK_MS);
    const placed = [];
    for (let i = 0; i < answers; i++) placed.push((await answerOnce(browser, i)).placed);
    const background = await browser.run(stopFitting);
    log(`answers during fits: ${placed.map((p) => p.toFixed(0)).join(' ')}; ${background.fits.length} fits`);
    return { reviews: rows.length, single, placed, fits: background.fits, latestTickMs: Math.max(0, ...background.late) };
  } finally {
    await browser.close();
  }
}

module.exports = { measureScheduleFit };
