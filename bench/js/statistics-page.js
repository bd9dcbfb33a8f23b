'use strict';
// The statistics pages on the real host with a log of 200,000 reviews over two years and a progress
// document of 10,000 entries: from the navigation (the fragment set by the page's own navigate) to
// the page's mark that the figures over time are drawn, for one deck's page and the overall page.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { IDENTIFIER, waitFor } = require('../../tests/desktop/harness.js');
const { startBrowser } = require('./browser.js');
const { decksDrawnAt } = require('./page.js');
const { shippedWords, progressText } = require('./fixtures.js');

const REVIEWS = 200000;
const ENTRIES = 10000;
const PAGES = { deck: 'stats?deck=a1&mode=flash', overall: 'stats?all=1&mode=flash' };

function seedHome(benchDir) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-bench-stats-'));
  const dataDir = path.join(home, 'data', IDENTIFIER);
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'app_data.json'), progressText(ENTRIES));
  const wordsFile = path.join(home, 'words.txt');
  fs.writeFileSync(wordsFile, shippedWords().join('\n'));
  execFileSync(path.join(benchDir, 'lexivo_bench_seed_log'),
    [path.join(dataDir, 'review_log.sqlite3'), String(REVIEWS), wordsFile, String(Date.now())]);
  return home;
}

// Milliseconds from navigate() to the drawn mark of that showing.
async function timeOnePage(browser, route) {
  await browser.run(() => new Promise((resolve) => {
    navigate('');
    setTimeout(resolve, 300);
  }));
  await browser.run((r) => {
    performance.clearMarks('stats-drawn');
    window.__statsFrom = performance.now();
    navigate(r);
  }, route);
  return waitFor(() => browser.run(() => {
    const mark = performance.getEntriesByName('stats-drawn')[0];
    return mark ? mark.startTime - window.__statsFrom : null;
  }), `the statistics page ${route}`, 30000);
}

async function measureStatistics({ display, app, benchDir, runs, log }) {
  const home = seedHome(benchDir);
  const browser = await startBrowser(display, { binary: app, args: ['--automation'], home });
  try {
    await decksDrawnAt(browser);
    const samples = { deck: [], overall: [] };
    for (let i = 0; i < runs; i++) {
      for (const [name, route] of Object.entries(PAGES)) samples[name].push(await timeOnePage(browser, route));
    }
    log(`statistics: deck ${samples.deck.map((v) => v.toFixed(0)).join(' ')}; overall ${samples.overall.map((v) => v.toFixed(0)).join(' ')}`);
    return samples;
  } finally {
    await browser.close();
  }
}

module.exports = { measureStatistics, REVIEWS, ENTRIES };
