'use strict';
// Fitting the schedule to a learner: which answers teach the optimiser, in what shape, how a
// parameter set is scored against the newest answers, when Settings suggests fitting again; that the
// optimiser's model is the very model the schedule runs (the same memory after the same answers); and
// that the page's worker runs the whole fit from the log's rows.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules, loadOptimiser } = require('./load.js');

const { get } = loadRules('schedule', 'session', 'due-day', 'adaptive-memory', 'vendor/ts-fsrs/index.umd.js', 'adaptive', 'schedule-fit');
const { fitHistories, fitItems, fitSplitTime, evaluateParameters, fitIsBetter, fitHintDue, countedReviews, memoryModel, FIT_HINT_PAUSE_MS } =
  get('({ fitHistories, fitItems, fitSplitTime, evaluateParameters, fitIsBetter, fitHintDue, countedReviews, memoryModel, FIT_HINT_PAUSE_MS })');

// Values made in the rules' own context, compared as plain data.
const plain = (value) => JSON.parse(JSON.stringify(value));
const HOUR = 3600000;
const DAY = 24 * HOUR;
const T0 = Date.UTC(2026, 0, 5, 9); // 09:00 UTC
// Parameters other than the defaults, as a learner who forgets faster might have them.
const OTHER = [0.1, 0.6, 1.4, 5.5, 7.2, 0.6, 2.1, 0.01, 1.2, 0.2, 0.9, 1.9, 0.1, 0.3, 1.9, 0.5, 2.0, 0.3, 0.2, 0.1, 0.3];

// A log row of `word` in `mode` at `at` (ms, UTC+0 there), the first one of a new card when `fresh`.
const row = (word, at, correct, { mode = 'flash', fresh = false, undone = false, offset = 0 } = {}) =>
  ({ word, at, correct, mode, undone, utcOffsetMin: offset, levelBefore: fresh ? 0 : 1, dueBefore: fresh ? 0 : Math.floor(at / 1000) });

test('histories: counted answers of the mode, by the learner\'s days; cards seen from their first answer only', () => {
  const reviews = [
    row('casa', T0, false, { fresh: true }),
    row('casa', T0 + 60000, true),
    row('casa', T0 + 15 * HOUR, true), // 00:00 the next night: still the same learner's day (until 04:00)
    row('casa', T0 + 20 * HOUR, true), // 05:00: the next day
    row('casa', T0 + 21 * HOUR, false, { undone: true }),
    row('casa', T0 + 3 * DAY, true, { mode: 'write' }),
    row('gato', T0, true), // the log starts after this card's first answer
    row('gato', T0 + DAY, true),
    row('mesa', T0 + 2 * DAY + 3 * HOUR, true, { offset: 0 }),
    row('mesa', T0 - HOUR, false, { fresh: true }), // out of order in the log
  ];
  const histories = fitHistories(reviews, 'flash');
  assert.deepEqual(plain(histories.map((h) => h.map((a) => [a.correct, a.days]))), [
    [[false, 0], [true, 0], [true, 0], [true, 1]],
    [[false, 0], [true, 2]],
  ]);
  assert.equal(countedReviews(reviews, 'flash'), 8);
  assert.equal(countedReviews(reviews, 'write'), 1);
  // A learner east of UTC: 01:00 UTC is 04:30 in UTC+3:30, a new day there, and 03:59 UTC+0 is not.
  const east = fitHistories([row('a', T0, true, { fresh: true, offset: 210 }), row('a', T0 + 16 * HOUR, true, { offset: 210 })], 'flash');
  assert.deepEqual(plain(east[0].map((a) => a.days)), [0, 1]);
});

test('items: one for each answer on a later day than the one before, holding the card\'s answers up to it', () => {
  const histories = [[
    { at: 1, correct: false, days: 0 }, { at: 2, correct: true, days: 0 }, { at: 3, correct: true, days: 1 },
    { at: 4, correct: false, days: 3 }, { at: 5, correct: true, days: 0 },
  ]];
  const all = fitItems(histories);
  assert.equal(all.items, 2);
  assert.deepEqual([...all.lengths], [3, 4]);
  assert.deepEqual([...all.ratings], [1, 3, 3, 1, 3, 3, 1]);
  assert.deepEqual([...all.deltaTs], [0, 0, 1, 0, 0, 1, 3]);
  // Only answers before the split time teach; the check is the newest fifth of the answers.
  assert.deepEqual([...fitItems(histories, 4).lengths], [3]);
  assert.equal(fitSplitTime(histories), 5);
  assert.equal(fitSplitTime([]), Infinity);
});

test('scores: log loss and calibration error of the predictions from a time on', () => {
  const model = memoryModel(null);
  const history = [{ at: 1, correct: false, days: 0 }, { at: 2, correct: true, days: 2 }, { at: 3, correct: false, days: 5 }];
  const first = model.recall(model.next(null, 0, false), 2);
  const second = model.recall(model.next(model.next(null, 0, false), 2, true), 5);
  const both = evaluateParameters([history], null, 0);
  assert.equal(both.answers, 2);
  assert.ok(Math.abs(both.logLoss - -(Math.log(first) + Math.log(1 - second)) / 2) < 1e-12);
  const last = evaluateParameters([history], null, 3);
  assert.equal(last.answers, 1);
  assert.ok(Math.abs(last.rmse - second) < 1e-12, 'one prediction: its distance from what happened');
  assert.deepEqual(plain(evaluateParameters([history], null, 4)), { answers: 0, logLoss: null, rmse: null });
  assert.equal(fitIsBetter(both, { answers: 2, logLoss: both.logLoss - 0.01 }), true);
  assert.equal(fitIsBetter(both, { answers: 2, logLoss: both.logLoss }), false, 'as good is not better');
  assert.equal(fitIsBetter(last, { answers: 0, logLoss: null }), false);
});

test('the hint: from 1.5 times the reviews of the last fit, put off for 30 days when dismissed', () => {
  const cases = [
    [null, 900, undefined, false], [0, 900, undefined, false], [400, 599, undefined, false], [400, 600, undefined, true],
    [400, 600, T0 + FIT_HINT_PAUSE_MS, false], [400, 600, T0 - 1, true],
  ];
  for (const [last, now, hiddenUntil, due] of cases) assert.equal(fitHintDue(last, now, T0, hiddenUntil), due, `${last} → ${now}, hidden until ${hiddenUntil}`);
});

test('the optimiser\'s model is the schedule\'s: the same memory after the same answers, with other parameters too', async () => {
  const { Fsrs } = await loadOptimiser();
  const histories = [[[1, 0], [3, 0], [3, 1], [1, 4], [3, 0], [3, 2]], [[3, 0], [3, 3], [3, 9], [3, 27]], [[1, 0], [1, 0], [3, 1]]];
  for (const parameters of [null, OTHER]) {
    const optimiser = parameters ? new Fsrs(new Float32Array(parameters)) : new Fsrs();
    const model = memoryModel(parameters);
    for (const answers of histories) {
      const [stability, difficulty] = optimiser.memoryState(Uint32Array.from(answers, (a) => a[0]), Uint32Array.from(answers, (a) => a[1]));
      let state = null;
      for (const [grade, days] of answers) state = model.next(state, days, grade === 3);
      assert.ok(Math.abs(state.stability - stability) / stability < 1e-4, `stability ${state.stability} / ${stability}`);
      assert.ok(Math.abs(state.difficulty - difficulty) < 1e-4, `difficulty ${state.difficulty} / ${difficulty}`);
    }
  }
});

// The worker as the page starts it: its own list of rule scripts, nothing else of the page, and the
// optimiser it imports. Run here in a bare context with a worker's few globals, answering one message.
async function runFitWorker(message) {
  const fs = require('node:fs');
  const path = require('node:path');
  const vm = require('node:vm');
  // Started here first: the worker's own import then finds the same module, its WebAssembly loaded.
  await loadOptimiser();
  const file = path.join(__dirname, '..', '..', 'frontend', 'js', 'adaptive', 'fit.worker.js');
  const answers = [];
  const context = vm.createContext({ TextDecoder, URL, location: { href: `file://${file}` } });
  context.self = context;
  context.postMessage = (answer) => answers.push(answer);
  context.importScripts = (...names) => {
    for (const name of names) {
      const script = path.resolve(path.dirname(file), name);
      vm.runInContext(fs.readFileSync(script, 'utf8'), context, { filename: script });
    }
  };
  vm.runInContext(fs.readFileSync(file, 'utf8'), context, {
    filename: file,
    importModuleDynamically: vm.constants.USE_MAIN_CONTEXT_DEFAULT_LOADER,
  });
  await context.onmessage({ data: message });
  assert.equal(JSON.stringify(answers.shift()), '{"started":true}', 'the worker tells the page it has started first');
  return answers;
}

test('the worker runs the whole fit from the log\'s rows and answers what it found', async () => {
  const { reviewHistory } = require('../fixtures/review-history.js');
  const reviews = reviewHistory({ count: 600, endMs: T0 + 200 * DAY, seed: 3 });
  // Pages as the log gives them need not come in time order: the worker puts the rows back in order.
  const pages = [reviews.slice(400), reviews.slice(0, 150), reviews.slice(150, 400)].map((rows) => JSON.stringify(rows));
  const [answer] = plain(await runFitWorker({ reviewTexts: pages, mode: 'flash', nowMs: T0 + 200 * DAY }));
  assert.equal(answer.outcome, 'applied', JSON.stringify(answer));
  assert.equal(answer.record.reviews, countedReviews(reviews, 'flash'));
  assert.equal(answer.parameters.length, 21);
  assert.ok(answer.record.fitted.logLoss < answer.record.defaults.logLoss);
  const [tooFew] = plain(await runFitWorker({ reviewTexts: [JSON.stringify(reviews.slice(0, 300))], mode: 'flash', nowMs: T0 }));
  assert.deepEqual(tooFew, { outcome: 'too-few', record: null, parameters: null });
  const [failed] = await runFitWorker({ reviewTexts: ['[{"at": 1'], mode: 'flash', nowMs: T0 });
  assert.match(failed.error, /JSON/);
});
