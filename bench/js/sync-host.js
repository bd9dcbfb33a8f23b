'use strict';
// Sync through a folder on the real host, as a learner gets it.
// The merge: a data folder with a progress document of 20,000 entries and sync turned on through the
// page (so every entry has its baseline in the folder); then another computer's file of 10,000 new
// answers to those words (every second one through the adaptive schedule) appears in the folder, and
// the page's own merge runs, timed in the page from its call to the merged progress stored and the
// host told which words are done. A fresh program and data folder each run.
// The answer with sync on: the answer benchmark (bench/js/answer.js) at 1,000 entries with sync turned
// on first, so each answer's event is written while the next answers are given.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { IDENTIFIER } = require('../../tests/desktop/harness.js');
const { startBrowser } = require('./browser.js');
const { decksDrawnAt } = require('./page.js');
const { progressDocument } = require('./fixtures.js');
const { measureAnswers } = require('./answer.js');
const { otherDeviceAnswers, EVENTS } = require('./sync.js');

const ENTRIES = 20000;

function seedHome(entries) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-bench-sync-'));
  const dataDir = path.join(home, 'data', IDENTIFIER);
  fs.mkdirSync(dataDir, { recursive: true });
  const progress = progressDocument(entries);
  fs.writeFileSync(path.join(dataDir, 'app_data.json'), JSON.stringify(progress));
  const folder = path.join(home, 'synced');
  fs.mkdirSync(folder);
  return { home, folder, words: Object.keys(progress.word_progress || {}) };
}

// Sync on, as the settings page turns it on: the baselines are sent and the folder merged.
async function turnSyncOn(browser, folder) {
  const state = await browser.run((chosen) => syncConfigure({ folder: chosen, enabled: true }), folder);
  if (!state.enabled || state.problem) throw new Error(`sync did not turn on: ${JSON.stringify(state)}`);
}

// The other computer's files, written beside the folder and moved in at once: the merge never sees
// half of them.
function placeOtherDevice(benchDir, folder, answers) {
  const staging = fs.mkdtempSync(path.join(path.dirname(folder), 'other-'));
  execFileSync(path.join(benchDir, 'lexivo_bench_write_sync_events'), [staging],
    { input: answers.map((answer) => JSON.stringify(answer)).join('\n') });
  const device = answers[0].dev;
  fs.renameSync(path.join(staging, 'lexivo', 'devices', device), path.join(folder, 'lexivo', 'devices', device));
}

async function timeOneMerge({ display, app, benchDir }) {
  const { home, folder, words } = seedHome(ENTRIES);
  const answers = otherDeviceAnswers(words);
  const browser = await startBrowser(display, { binary: app, args: ['--automation'], home });
  try {
    await decksDrawnAt(browser);
    await turnSyncOn(browser, folder);
    placeOtherDevice(benchDir, folder, answers);
    const merged = await browser.run(async () => {
      const started = performance.now();
      const answer = await syncMergeNow();
      const ms = performance.now() - started;
      return { ms, words: answer ? Object.keys(JSON.parse(answer.groups)).length : 0 };
    });
    // The merge stored what the other computer's last answer (an adaptive one) did to its word.
    const last = answers[answers.length - 1].body;
    const entry = await browser.run((word) => peekWordProgress(word, 'flash'), last.word);
    if (merged.words < EVENTS / 2 || !entry || entry.lastReview !== Math.floor(last.at / 1000)) {
      throw new Error(`the merge did not store the other computer's answers (${merged.words} words; ${JSON.stringify(entry)})`);
    }
    return merged;
  } finally {
    await browser.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

async function measureHostMerge({ display, app, benchDir, runs, log }) {
  const samples = [];
  for (let i = 0; i < runs; i++) {
    const { ms, words } = await timeOneMerge({ display, app, benchDir });
    log(`merge of ${EVENTS} events (${words} words) on the host: ${ms.toFixed(0)} ms`);
    samples.push(ms);
  }
  return samples;
}

// The review events in the folder's files.
function reviewEventsIn(folder) {
  const devices = path.join(folder, 'lexivo', 'devices');
  let count = 0;
  for (const device of fs.readdirSync(devices)) {
    for (const file of fs.readdirSync(path.join(devices, device))) {
      count += fs.readFileSync(path.join(devices, device, file), 'utf8').split('\n').filter((line) => line.includes('"type":"review"')).length;
    }
  }
  return count;
}

async function measureAnswersWithSync({ display, app, answers, log }) {
  let folder = null;
  const samples = await measureAnswers({
    display, app, entries: 1000, answers, log,
    prepare: async (browser, home) => {
      folder = path.join(home, 'synced');
      fs.mkdirSync(folder);
      await turnSyncOn(browser, folder);
    },
  });
  // Every answer but the last (whose event waits a moment after it) went to the folder meanwhile.
  const written = reviewEventsIn(folder);
  if (written < answers - 1) throw new Error(`only ${written} of ${answers} answers reached the sync folder`);
  return samples;
}

module.exports = { measureHostMerge, measureAnswersWithSync };
