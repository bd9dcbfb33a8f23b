'use strict';
// Sync through a folder: the host's start-up scan with nothing new (5 devices × 200,000 events) and
// its merge of 10,000 new events (Google Benchmark, bench/sync_bench.cpp), and the page's replay of
// what that merge hands it: 10,000 answers of another device, each word's events played through the
// rules (rules/sync-merge.js), as many words as the host's merge names.
//   node bench/js/sync.js   prints the replay's samples alone
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const { loadRules } = require('../../tests/rules/load.js');
const { runGoogleBenchmark } = require('./cpp.js');

const EVENTS = 10000;
const T0 = 1767603600000;

// Another device's EVENTS answers, one every 30 s, each to one of `words` drawn at random (the same
// draws every run); every second one through the adaptive schedule, as that device's trainer recorded it.
function otherDeviceAnswers(words, device = '00000000000000d9') {
  let seed = 7;
  const random = () => (seed = (seed * 48271) % 2147483647);
  const answers = [];
  for (let seq = 1; seq <= EVENTS; seq++) {
    const word = words[random() % words.length];
    const at = T0 + seq * 30000;
    const adaptive = seq % 2 === 0;
    const memory = adaptive ? { stability: 3.2, difficulty: 5.1, state: 2, step: 0, reps: 4, lapses: 0, lastReview: at / 1000,
      adaptiveNext: at / 1000 + 259200, lastReviewUtcOffsetMin: 60 } : null;
    const body = { word: word, deck: 'a1', mode: 'flash', session: `s${Math.floor(seq / 20)}`, at: at, correct: seq % 5 !== 0,
      levelBefore: 2, dueBefore: at / 1000, levelAfter: 3, dueAfter: at / 1000 + 86400, memory: memory, tookMs: 2400, utcOffsetMin: 60 };
    if (adaptive) body.retention = 0.9;
    answers.push({ id: `${device}-${seq}`, dev: device, seq: seq, clock: [at, 0], type: 'review',
      key: JSON.stringify(['p', 'flash', word]), body: body });
  }
  return answers;
}

// The groups of a merge of EVENTS answers to 20,000 possible words, on top of a baseline per word
// (every word already had progress here), with the same words the host's benchmark writes.
function mergeGroups() {
  const words = Array.from({ length: 20000 }, (_, i) => `palavra ${i}`);
  const groups = {};
  for (const answer of otherDeviceAnswers(words)) {
    if (!groups[answer.key]) {
      groups[answer.key] = [{ id: `00000000000000aa-${answer.seq}`, dev: '00000000000000aa', seq: answer.seq, clock: [T0 - 1000, 0],
        type: 'baseline', key: answer.key, body: { word: answer.body.word, mode: 'flash', entry: { lvl: 2, next: T0 / 1000 }, seen: {} } }];
    }
    groups[answer.key].push(answer);
  }
  return groups;
}

function measureReplay(runs) {
  const { get } = loadRules('schedule', 'session', 'due-day', 'vendor/ts-fsrs/index.umd.js', 'adaptive-memory', 'adaptive', 'sync-merge');
  const syncProgressEntries = get('syncProgressEntries');
  const samples = [];
  for (let i = 0; i <= runs; i++) {
    const groups = JSON.parse(JSON.stringify(mergeGroups()));  // as it comes over the bridge
    const from = performance.now();
    const entries = syncProgressEntries(groups, null, false, {});
    const took = performance.now() - from;
    if (entries.length < EVENTS / 2) throw new Error('the replay named too few words');
    if (i > 0) samples.push(took);  // the first run warms the engine up
  }
  return samples;
}

function measureSync(benchDir, workDir, repetitions) {
  const runs = runGoogleBenchmark(path.join(benchDir, 'lexivo_bench_sync'), [path.join(workDir, 'sync')], repetitions);
  const pick = (prefix) => Object.entries(runs).find(([name]) => name.startsWith(prefix))[1];
  return { scan: pick('sync/scan-'), merge: pick('sync/merge-10000/'), replay: measureReplay(repetitions) };
}

if (require.main === module) {
  console.log(measureReplay(5).map((ms) => `${ms.toFixed(1)} ms`).join(', '));
}

module.exports = { measureSync, mergeGroups, otherDeviceAnswers, EVENTS };
