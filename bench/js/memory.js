'use strict';
// Memory: resident sets of the program and of its web process once the deck list is drawn, and
// again after a 50-card flashcard session, for lexivo and for MiniBrowser on the same page. The
// baseline is given one maximized window (its session's own tab, sent to the page), so both
// programs hold one page at nearly the same size.
const { sleep } = require('../../tests/desktop/harness.js');
const { MINIBROWSER, MINIBROWSER_ARGS, startBrowser } = require('./browser.js');
const { decksDrawnAt, startFlashSession, answerCards } = require('./page.js');
const { memoryOf } = require('./processes.js');

const SESSION_DECK = 'a1';
const SESSION_CARDS = 50;
// Lets the page finish what a step set off (decoding, layout, collection) before memory is read.
const SETTLE_MS = 3000;

async function measureOne(display, options, pageUrl) {
  const browser = await startBrowser(display, options);
  try {
    const { pid } = browser.started();
    if (pageUrl) {
      await browser.command('POST', '/window/maximize', {});
      await browser.command('POST', '/url', { url: pageUrl });
    }
    await decksDrawnAt(browser);
    await sleep(SETTLE_MS);
    const decks = memoryOf(pid);
    await startFlashSession(browser, SESSION_DECK, SESSION_CARDS);
    await answerCards(browser, SESSION_CARDS);
    const finished = await browser.run(() => Boolean(document.querySelector('.finished-box')));
    if (!finished) throw new Error('the session did not finish');
    await sleep(SETTLE_MS);
    const session = memoryOf(pid);
    const viewport = await browser.run(() => `${innerWidth}x${innerHeight}`);
    return { decks, session, viewport };
  } finally {
    await browser.close();
  }
}

async function measureMemory({ display, app, pageUrl, runs, log }) {
  const samples = { lexivo: [], baseline: [] };
  for (let run = 0; run < runs; run++) {
    const lexivo = await measureOne(display, { binary: app, args: ['--automation'] }, null);
    const baseline = await measureOne(display, { binary: MINIBROWSER, args: MINIBROWSER_ARGS }, pageUrl);
    samples.lexivo.push(lexivo);
    samples.baseline.push(baseline);
    log(`memory run ${run}: lexivo ${JSON.stringify(lexivo)}, baseline ${JSON.stringify(baseline)}`);
  }
  return samples;
}

module.exports = { measureMemory, SESSION_CARDS };
