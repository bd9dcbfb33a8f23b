'use strict';
// One answer on the real host: from the Enter key on a turned card to the next card in place, with
// a progress document of 0, 1,000, 10,000 or 50,000 word entries written before the program starts.
// The page is watched, never changed: a key listener notes when Enter arrives and a mutation
// observer when the next card is in the list, after forcing the layout that drawing it needs. The
// time to the following animation frame is kept as well.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { IDENTIFIER, waitFor } = require('../../tests/desktop/harness.js');
const { startBrowser } = require('./browser.js');
const { decksDrawnAt, startFlashSession, flipShownCard } = require('./page.js');
const { progressText } = require('./fixtures.js');

const DECK = 'a1';
const DECK_SIZE = 200; // answered right only, so the session never runs out of cards

function watchAnswers() {
  window.__benchAnswers = [];
  let enterAt = null;
  let shown = document.getElementById('flashcard');
  addEventListener('keydown', (event) => {
    if (event.key === 'Enter') enterAt = performance.now();
  }, true);
  new MutationObserver(() => {
    const card = document.getElementById('flashcard');
    if (!card || card === shown || enterAt === null) return;
    shown = card;
    void card.offsetHeight;
    const placed = performance.now() - enterAt;
    const from = enterAt;
    enterAt = null;
    requestAnimationFrame(() => window.__benchAnswers.push({ placed, frame: performance.now() - from }));
  }).observe(document.getElementById('trainer-content'), { childList: true, subtree: true });
}

async function answerOnce(browser, done) {
  await flipShownCard(browser);
  // The page takes an answer only 500 ms after the last one started.
  await browser.run(() => new Promise((resolve) => setTimeout(resolve, Math.max(0, 540 - (Date.now() - _lastSubmit)))));
  await browser.pressKey('\uE007');
  return waitFor(() => browser.run((n) => (window.__benchAnswers.length > n ? window.__benchAnswers[n] : null), done),
    'the next card', 30000);
}

// `prepare(browser, home)`, when given, runs once the deck list is drawn, before the session starts.
async function measureAnswers({ display, app, entries, answers, log, prepare }) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-bench-'));
  const dataDir = path.join(home, 'data', IDENTIFIER);
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'app_data.json'), progressText(entries));
  const browser = await startBrowser(display, { binary: app, args: ['--automation'], home });
  try {
    await decksDrawnAt(browser);
    if (prepare) await prepare(browser, home);
    await startFlashSession(browser, DECK, DECK_SIZE);
    await browser.run(watchAnswers);
    const samples = [];
    for (let i = 0; i < answers; i++) samples.push(await answerOnce(browser, i));
    log(`answer ${entries} entries${prepare ? ' (prepared)' : ''}: placed ${samples.map((s) => s.placed.toFixed(1)).join(' ')}`);
    return samples;
  } finally {
    await browser.close();
  }
}

module.exports = { measureAnswers, watchAnswers, answerOnce };
