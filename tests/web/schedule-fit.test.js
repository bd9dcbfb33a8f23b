'use strict';
// "Fit my schedule" in the settings, through the real page and the real optimiser in its worker, over
// a fake desktop host whose log holds generated reviews: too few reviews, a fit that finds nothing
// better (a learner the defaults suit), a cancelled fit, the hint to fit again and putting it off; a
// fit that predicts better (a learner who forgets faster than the defaults expect) and is used; back
// to the defaults.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, openPage } = require('./harness.js');
const { fakeHostScript } = require('../fixtures/web/fake-hosts.js');
const { reviewHistory } = require('../fixtures/review-history.js');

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

const DAY_MS = 86400000;
const settingsOf = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('lx_settings') || '{}'));
const flashText = (page) => page.textContent('.fit-mode[data-mode="flash"]');

// The page's workers, recorded (`__workers`: url, ended), and their answers held back while
// `__holdWorkerAnswers` is set, so that a fit is certainly still running when the test acts.
const watchWorkers = `(() => {
  const PageWorker = window.Worker;
  window.__workers = [];
  window.__holdWorkerAnswers = false;
  window.Worker = class extends PageWorker {
    constructor(url, options) {
      super(url, options);
      this.record = { url: String(url), ended: false };
      window.__workers.push(this.record);
    }
    set onmessage(handler) {
      super.onmessage = handler && ((event) => { if (!window.__holdWorkerAnswers) handler.call(this, event); });
    }
    get onmessage() { return super.onmessage; }
    terminate() {
      this.record.ended = true;
      super.terminate();
    }
  };
})();`;
const workersOf = (page) => page.evaluate(() => window.__workers);
// How often the page asked the host to lower its worker's priority.
const lowerings = (page) => page.evaluate(() => window.__fake.calls.filter((c) => c.command === 'lower_worker_priority').length);

async function openSettings(t, rows) {
  const init = fakeHostScript('desktop') + watchWorkers + "localStorage.setItem('lx_lang', 'en');" +
    `localStorage.setItem('lx_settings', ${JSON.stringify(JSON.stringify({ schedule: 'adaptive' }))});`;
  const page = await openPage(browser, 'about:blank', { initScript: init });
  t.after(() => page.context().close());
  await page.goto(server.url);
  await page.waitForLoadState('load');
  await page.evaluate((list) => window.__fake.reviews.push(...list.map((row, i) => Object.assign({ id: i + 1 }, row))), rows);
  await page.evaluate(() => navigate('settings'));
  await page.waitForSelector('.fit-mode[data-mode="flash"][aria-busy="false"]');
  return page;
}

// Fits through the button and waits for the whole of it: the fit, its result stored and the section
// drawn again. (Waiting for the button to show again is not enough: it is still there for a moment
// after the click, until the section is drawn with Cancel.)
async function fitAndWait(page) {
  await page.evaluate(() => {
    const fit = window.fitSchedule;
    window.fitSchedule = (mode) => {
      window.fitSchedule = fit;
      window.__fitFinished = fit(mode);
      return window.__fitFinished;
    };
  });
  await page.click('.fit-mode[data-mode="flash"] .fit-start');
  await page.evaluate(() => window.__fitFinished);
}

test('too few reviews; a fit that finds nothing better; a cancelled fit; the hint and putting it off', async (t) => {
  const rows = reviewHistory({ count: 600, endMs: Date.now(), parameters: null, seed: 3 });
  const page = await openSettings(t, rows.slice(0, 300));
  assert.match(await flashText(page), /300 reviews\. 100 more reviews are needed before a fit\./);
  assert.equal(await page.isDisabled('.fit-mode[data-mode="flash"] .fit-start'), true);
  assert.match(await page.textContent('.fit-mode[data-mode="write"]'), /0 reviews\. 400 more reviews are needed/);

  await page.evaluate((list) => window.__fake.reviews.push(...list.map((row, i) => Object.assign({ id: 301 + i }, row))), rows.slice(300));
  await page.evaluate(() => showSettings());
  await page.waitForSelector('.fit-mode[data-mode="flash"] .fit-start:not([disabled])');
  assert.match(await flashText(page), /In use: the default parameters\./);
  await fitAndWait(page);
  const kept = await settingsOf(page);
  assert.equal(kept.parameters, undefined, 'nothing better: nothing used');
  assert.equal(kept.fits.flash.applied, false);
  assert.equal(kept.fits.flash.reviews, rows.length);
  assert.match(await flashText(page), /Last fit, .*: learnt from [\d,]+ reviews, checked against the newest \d+ reviews\. Log loss \(lower is better\): 0\.\d{3} with your parameters, 0\.\d{3} with the defaults\. Calibration error: [\d.]+ ?% against [\d.]+ ?%\. Your parameters predicted no better than the defaults, so nothing changed\./);
  assert.deepEqual(await workersOf(page), [{ url: 'js/adaptive/fit.worker.js', ended: false }], 'kept for the next fit');
  assert.equal(await lowerings(page), 1, 'the started worker runs below the page');

  // Cancel ends the worker while it fits (its answer held back): the indicator goes, nothing is
  // stored, the keyboard stays on the mode; the next fit starts a new worker.
  await page.evaluate(() => { window.__holdWorkerAnswers = true; });
  await page.click('.fit-mode[data-mode="flash"] .fit-start');
  await page.waitForSelector('.fit-mode[data-mode="flash"] progress.fit-progress:not([value])');
  assert.match(await page.textContent('.fit-elapsed'), /^Fitting… 0:0\d$/);
  await page.click('.fit-cancel');
  await page.waitForSelector('.fit-mode[data-mode="flash"] .fit-start');
  await page.evaluate(() => { window.__holdWorkerAnswers = false; });
  assert.match(await flashText(page), /The fit was cancelled\. Nothing changed\./);
  assert.deepEqual((await settingsOf(page)).fits, kept.fits);
  assert.equal(await page.evaluate(() => document.activeElement.className), 'settings-btn fit-start');
  assert.deepEqual((await workersOf(page)).map((w) => w.ended), [true]);
  await fitAndWait(page);
  assert.equal((await settingsOf(page)).fits.flash.reviews, rows.length);
  assert.deepEqual((await workersOf(page)).map((w) => w.ended), [true, false]);
  assert.equal(await lowerings(page), 2, 'once for each worker started');

  // The log has grown to half again the reviews of the last fit: the hint, put off for 30 days.
  assert.equal(await page.isVisible('.fit-hint'), false);
  await page.evaluate(() => {
    const settings = JSON.parse(localStorage.getItem('lx_settings'));
    settings.fits.flash.reviews = 400; // the log holds 608
    localStorage.setItem('lx_settings', JSON.stringify(settings));
    showSettings();
  });
  await page.waitForSelector('.fit-hint:not(.hidden)');
  assert.match(await page.textContent('.fit-hint'), /grown by half since the last fit/);
  await page.click('.fit-hint-dismiss');
  await page.waitForSelector('.fit-hint.hidden', { state: 'attached' });
  const hiddenFor = (await settingsOf(page)).fitHintHiddenUntil - Date.now();
  assert.ok(hiddenFor > 29.9 * DAY_MS && hiddenFor <= 30 * DAY_MS, `put off for ${hiddenFor} ms`);
});

test('a fit that predicts better is used from then on, and "Back to default parameters" undoes it', async (t) => {
  const rows = reviewHistory({ count: 2200, endMs: Date.now() });
  const page = await openSettings(t, rows);
  await fitAndWait(page);
  const fitted = await settingsOf(page);
  assert.equal(fitted.fits.flash.applied, true);
  // The log is read a page at a time, each after the last row of the one before; none lost.
  const reads = await page.evaluate(() => window.__fake.calls.filter((c) => c.command === 'review_log_read' && c.args.limit));
  assert.deepEqual(reads.map((c) => c.args.afterId), [0, 2000]);
  assert.equal(fitted.fits.flash.reviews, rows.length);
  assert.ok(fitted.fits.flash.fitted.logLoss < fitted.fits.flash.defaults.logLoss);
  assert.equal(fitted.parameters.flash.length, 21);
  assert.ok(fitted.parameters.flash.every(Number.isFinite));
  assert.match(await flashText(page), /In use: your own parameters, fitted on .*Your parameters predicted better, so they are in use, fitted again on all [\d,]+ reviews\./);
  const choice = await page.evaluate(() => scheduleChoice().parameters);
  assert.deepEqual([choice.flash, choice.write], [fitted.parameters.flash, null], 'the flashcards\' own, the defaults for writing');

  await page.click('.fit-back');
  await page.waitForFunction(() => !document.querySelector('.fit-back'));
  assert.equal((await settingsOf(page)).parameters.flash, undefined);
  assert.match(await flashText(page), /In use: the default parameters\./);
});
