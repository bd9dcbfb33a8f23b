'use strict';
// Fitting the schedule on the real host: a log of 10,000 flashcard reviews (a learner the default
// parameters do not suit) and a progress document of 1,000 entries written before the program
// starts. First one fit through the page's own function, timed from the call to its answer (the page
// reads the mode's rows as one JSON text and posts it; the worker parses it, builds the histories,
// runs the optimiser twice and scores), with nothing else on the page. Then answers are timed as in the answer benchmark
// (bench/js/answer.js) three times over in one session: alone, beside a program that keeps one
// processor busy, and while fits run back to back in the background; a timer on the page's thread
// notes how late it fires: a task that holds the thread shows as a late tick.
const { spawn } = require('node:child_process');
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

// Runs in the page (its source is sent there): a timer every `tickMs` notes how much later than its
// time it fired; with `fits`, fits of the flashcard mode run back to back meanwhile.
function startBackground(tickMs, fits) {
  window.__benchFits = [];
  window.__benchFitting = fits;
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

// Ends the fits after the one running now (which is left to answer).
function stopBackground() {
  window.__benchFitting = false;
  clearInterval(window.__benchTicker);
  return { fits: window.__benchFits, late: window.__benchLate };
}

// `answers` answers timed while the page runs its background (see startBackground), and, with
// `busyCore`, while a process outside the program keeps one processor busy.
async function timedAnswers(browser, { answers, first, fits, busyCore }) {
  const busy = busyCore ? spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }) : null;
  try {
    await browser.run(startBackground, TICK_MS, fits);
    const placed = [];
    for (let i = 0; i < answers; i++) placed.push((await answerOnce(browser, first + i)).placed);
    const background = await browser.run(stopBackground);
    return { placed, fits: background.fits, latestTickMs: Math.max(0, ...background.late) };
  } finally {
    if (busy) busy.kill();
  }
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
    // The first fit alone, nothing else on the page: the timer then shows the fit's own tasks.
    await browser.run(startBackground, TICK_MS, false);
    const single = await browser.run(async () => {
      const started = performance.now();
      const { outcome } = await runScheduleFit('flash');
      return { ms: performance.now() - started, outcome };
    });
    single.latestTickMs = Math.max(0, ...(await browser.run(stopBackground)).late);
    log(`fit of ${rows.length} reviews: ${single.ms.toFixed(0)} ms (${single.outcome}), latest tick ${single.latestTickMs.toFixed(0)} ms`);
    await startFlashSession(browser, 'a1', 200);
    await browser.run(watchAnswers);
    // The same session without fits, and with a processor taken by another program: what the
    // answers take when nothing runs beside them, and what a worker's share of the processors costs.
    const quiet = await timedAnswers(browser, { answers, first: 0, fits: false, busyCore: false });
    const busyCore = await timedAnswers(browser, { answers, first: answers, fits: false, busyCore: true });
    const fitting = await timedAnswers(browser, { answers, first: 2 * answers, fits: true, busyCore: false });
    log(`answers without fits: ${quiet.placed.map((p) => p.toFixed(0)).join(' ')}`);
    log(`answers beside a busy processor: ${busyCore.placed.map((p) => p.toFixed(0)).join(' ')}`);
    log(`answers during fits: ${fitting.placed.map((p) => p.toFixed(0)).join(' ')}; ${fitting.fits.length} fits`);
    return {
      reviews: rows.length, single, placed: fitting.placed, fits: fitting.fits, latestTickMs: fitting.latestTickMs,
      quiet: { placed: quiet.placed, latestTickMs: quiet.latestTickMs },
      busyCore: { placed: busyCore.placed, latestTickMs: busyCore.latestTickMs },
    };
  } finally {
    await browser.close();
  }
}

module.exports = { measureScheduleFit };
