'use strict';
// Start-up: from the start of the process to the deck list drawn with all its rows, for lexivo and
// for MiniBrowser showing the same front-end from a loopback server. Runs alternate between the two
// programs, so load from other work on the machine falls on both alike; one run of each warms the
// file cache first and is not counted.
//
// MiniBrowser is sent to the page through WebDriver as soon as its session exists. Given the address
// on its command line instead, it loads it in a tab of its own while the session opens a second one,
// whose web process then competes with the page: that made the baseline about 300 ms slower here, a
// flattering comparison. Sent through WebDriver it holds one page in one web process, like lexivo,
// and only waits for the session to open before it starts loading, which the split below shows.
const { MINIBROWSER, MINIBROWSER_ARGS, startBrowser } = require('./browser.js');
const { decksDrawnAt } = require('./page.js');

async function timeOneStart(display, options, pageUrl) {
  const browser = await startBrowser(display, options);
  try {
    if (pageUrl) await browser.command('POST', '/url', { url: pageUrl });
    const drawnAt = await decksDrawnAt(browser);
    const navigationStart = await browser.run(() => performance.timeOrigin);
    const { startMs } = browser.started();
    return { total: drawnAt - startMs, toNavigation: navigationStart - startMs, pageLoad: drawnAt - navigationStart };
  } finally {
    await browser.close();
  }
}

async function measureStartup({ display, app, pageUrl, runs, log }) {
  const programs = {
    lexivo: () => timeOneStart(display, { binary: app, args: ['--automation'] }, null),
    baseline: () => timeOneStart(display, { binary: MINIBROWSER, args: MINIBROWSER_ARGS }, pageUrl),
  };
  const samples = { lexivo: [], baseline: [] };
  for (let run = 0; run <= runs; run++) {
    for (const [name, start] of Object.entries(programs)) {
      const times = await start();
      if (run > 0) samples[name].push(times);
      log(`start-up ${name} run ${run}${run === 0 ? ' (warm-up)' : ''}: ${times.total.toFixed(0)} ms ` +
        `(navigation starts at ${times.toNavigation.toFixed(0)} ms)`);
    }
  }
  return samples;
}

module.exports = { measureStartup };
