'use strict';
// A simulated learner over one year on the built-in words, under the fixed steps and under the
// adaptive schedule at three desired retentions, with the default parameters and with parameters
// fitted to the learner's own log by the real optimiser, against three memory models. The schedules,
// the due rule and the fit are the page's own rules (frontend/js/rules), loaded as the page loads
// them; the optimiser is the page's (vendor/fsrs-browser) on one thread, as its worker runs it. The
// simulated years run side by side in worker threads, one per processor.
//   node bench/js/schedule-simulation.js   prints the table; make bench puts it in bench/results.md.
//   node bench/js/schedule-simulation.js --one <model> <case> <seed>   one year's figures alone.
//
// Models:
//   fsrs: the memory model of ts-fsrs with its default parameters, updated by each answer. The
//     adaptive schedule predicts with the very same model, so this model favours it.
//   exponential: recall = exp(−t / S), t in days since the last answer; per card a difficulty d drawn
//     uniformly from 0.5–2; S starts at 1 day / d at the first showing, ×2.5 after a right answer and
//     ×0.3 after a wrong one (every answer, also those of the first-day steps).
//   power law (a stronger and a weaker learner): recall R = (1 + t/(9S))^−1, t the fractional days since
//     the card was last shown; per card a difficulty D = 1 + 9·Beta(2, 5); the first showing is
//     answered wrong and sets S = 0.6·((11 − D)/10)^1.5 days; a right answer at recall R sets
//     S ← S·(1 + a·((11 − D)/10)·S^−0.15·((1 − R)/0.1)^0.7), a = 2.0 (stronger) or 1.2 (weaker); a
//     wrong one S ← clamp(0.3·S^0.6, 0.1, S).
// Routines:
//   fsrs and exponential: 10 new cards a day (in the decks' order) until all are in; every day at
//     09:00 UTC every card due that day is reviewed, one after the other, 8 s each; a card whose
//     first-day step comes up within the hour is waited for.
//   power law: one session a day at a random time between 08:00 and 22:00 (the learner's clock, UTC),
//     holding every card due at its start by the page's due rule, then 20 new cards until all are in;
//     8 s an answer; a right answer takes a card out of the session, a wrong one puts it back at its end.
// A new card's first showing is answered wrong (the word was never seen); every later answer is right
// with the model's recall probability. Fitted parameters: the page's fit (the oldest 80 % of the log
// teaches, the newest 20 % checks, used only when better) after 60 days and again every 30 days.
// Under the power law a reference row besides: each card scheduled at 90 % by the learner's own
// memory, which shows how far a perfect model of the learner would get (trueMemorySchedule).
// Figures: reviews in the year; the share right at review (the statistics' retention figure: first
// answers in a session to cards on a day's interval that were due) against the desired retention;
// the mean recall of all cards at the start of the last day, before its reviews.
const fs = require('node:fs');
const path = require('node:path');
const { loadRules, loadOptimiser } = require('../../tests/rules/load.js');

const DAY = 86400;
const DAY_MS = DAY * 1000;
const DAYS = 365;
const SECONDS_PER_REVIEW = 8;
const WAIT_FOR_STEP = 3600;
const START = Date.UTC(2026, 0, 1) / 1000;
const SEEDS = [1, 2, 3, 4, 5];
// A year of fits every 30 days takes a minute or two of one processor, ten times a non-fitted year:
// the fitted variants run on the first seed only, which keeps the whole simulation within some
// minutes on two processors.
const FITTED_SEEDS = [1];
const FIRST_FIT_DAY = 60;
const FIT_EVERY_DAYS = 30;
const RETENTIONS = [0.85, 0.9, 0.95];

const { get } = loadRules('schedule', 'session', 'due-day', 'adaptive-memory', 'history-figures', 'vendor/ts-fsrs/index.umd.js', 'adaptive', 'schedule-fit');
const rules = get('({ levelAfter, dueAfter, answerAdaptive, levelForInterval, isDueNow, isRetentionReview, fitParameters, FSRS })');
const { FSRS } = rules;

// The built-in words, each once, in the decks' order.
function builtInWords() {
  const folder = path.join(__dirname, '..', '..', 'frontend', 'data', 'flashcards');
  const { decks } = JSON.parse(fs.readFileSync(path.join(folder, 'index.json'), 'utf8'));
  const words = new Set();
  for (const name of decks.map((d) => d.file).filter((name) => name !== 'user_custom.json')) {
    const file = JSON.parse(fs.readFileSync(path.join(folder, name), 'utf8'));
    for (const word of Object.keys(file.items || file)) if (word !== '_metadata') words.add(word);
  }
  return [...words];
}

// mulberry32: a small seeded generator, so every run gives the same figures.
function randomFrom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Beta(2, 5) as X / (X + Y), X ~ Gamma(2), Y ~ Gamma(5): sums of exponential draws.
function beta25(random) {
  const gamma = (k) => {
    let sum = 0;
    for (let i = 0; i < k; i++) sum -= Math.log(1 - random());
    return sum;
  };
  const x = gamma(2);
  return x / (x + gamma(5));
}

function powerLaw(strength) {
  return (random) => ({
    start: () => ({ D: 1 + 9 * beta25(random), S: null, last: null }),
    recall: (m, at) => (m.S === null ? 0 : 1 / (1 + (at - m.last) / DAY / (9 * m.S))),
    answer(m, at, correct) {
      const ease = (11 - m.D) / 10;
      if (m.S === null) {
        m.S = 0.6 * ease ** 1.5;
      } else if (correct) {
        const R = this.recall(m, at);
        m.S *= 1 + strength * ease * m.S ** -0.15 * ((1 - R) / 0.1) ** 0.7;
      } else {
        m.S = Math.min(m.S, Math.max(0.1, 0.3 * m.S ** 0.6));
      }
      m.last = at;
    },
  });
}

// The learner's memory of each card, and the routine the learner keeps.
const MODELS = {
  fsrs: {
    label: 'FSRS model (default parameters; favours the adaptive schedule)',
    routine: 'daily',
    memory: () => {
      const f = FSRS.fsrs(FSRS.generatorParameters({ enable_fuzz: false, learning_steps: [], relearning_steps: [] }));
      return {
        start: () => ({ card: FSRS.createEmptyCard(new Date(0)) }),
        recall: (m, at) => (m.card.state === FSRS.State.New ? 0 : f.get_retrievability(m.card, new Date(at * 1000), false)),
        answer: (m, at, correct) => { m.card = f.next(m.card, new Date(at * 1000), correct ? FSRS.Rating.Good : FSRS.Rating.Again).card; },
      };
    },
  },
  exponential: {
    label: 'Exponential model (recall = exp(−t / S))',
    routine: 'daily',
    memory: (random) => ({
      start: () => ({ d: 0.5 + 1.5 * random(), S: null, last: null }),
      recall: (m, at) => (m.S === null ? 0 : Math.exp(-(at - m.last) / DAY / m.S)),
      answer: (m, at, correct) => {
        if (m.S === null) m.S = 1 / m.d;
        else m.S *= correct ? 2.5 : 0.3;
        m.last = at;
      },
    }),
  },
  powerStrong: { label: 'Power-law model, stronger learner (a = 2.0)', routine: 'sessions', memory: powerLaw(2.0) },
  powerWeak: { label: 'Power-law model, weaker learner (a = 1.2)', routine: 'sessions', memory: powerLaw(1.2) },
};

// The schedule under test: what an answer makes of a card's progress entry, and (for fitted
// parameters) a look at the log at the start of each day.
function fixedSchedule() {
  return {
    answer: (entry, correct, at) => {
      const lvl = rules.levelAfter(entry.lvl || 0, correct);
      return { lvl: lvl, next: rules.dueAfter(lvl, at) };
    },
    startDay: async () => {},
    memory: () => null,
  };
}

function adaptiveSchedule(retention, fitted) {
  let parameters = null;
  const schedule = {
    fits: [],
    answer: (entry, correct, at) => Object.assign({}, entry, rules.answerAdaptive(entry, correct, at, retention, 0, parameters)),
    memory: () => ({}),
    startDay: async (day, log, nowMs) => {
      if (!fitted || day < FIRST_FIT_DAY || (day - FIRST_FIT_DAY) % FIT_EVERY_DAYS !== 0) return;
      const { Fsrs } = await loadOptimiser();
      const optimise = async (items) => Array.from(new Fsrs().computeParameters(items.ratings, items.deltaTs, items.lengths, undefined, true));
      const fit = await quietly(() => rules.fitParameters(log, 'flash', nowMs, optimise));
      schedule.fits.push({ day: day, outcome: fit.outcome });
      if (fit.parameters) parameters = fit.parameters;
    },
  };
  return schedule;
}

// A reference beside the schedules under test, which no real schedule can be: each card scheduled
// by the simulated learner's own memory. It goes through the page's first-day steps as the adaptive
// schedule does (a new or missed card answered right waits in the 10-minute step and graduates with
// its next right answer, so the share right at review counts the same answers); a graduated card
// is due when its true recall falls to `retention`, a day at the least. It shows what the figures
// come to when a schedule's model of the learner is exactly right.
function trueMemorySchedule(retention) {
  const STEP = 600;
  return {
    answer: (entry, correct, at, memory, model) => {
      if (!correct) return { lvl: 0, next: at + 60 };
      if ((entry.lvl || 0) < 2) return { lvl: 2, next: at + STEP };
      const recalledAt = (seconds) => model.recall(memory, at + seconds) > retention;
      let longer = DAY;
      while (recalledAt(longer) && longer < 100 * 365 * DAY) longer *= 2;
      let shorter = longer / 2;
      if (longer === DAY) return { lvl: rules.levelForInterval(DAY), next: at + DAY };
      while (longer - shorter > 60) {
        const middle = (shorter + longer) / 2;
        if (recalledAt(middle)) shorter = middle;
        else longer = middle;
      }
      const seconds = Math.round(longer);
      return { lvl: rules.levelForInterval(seconds), next: at + seconds };
    },
    startDay: async () => {},
    memory: () => null,
  };
}

// The optimiser prints its epochs to the console; the table is what this prints.
async function quietly(work) {
  const kept = { log: console.log, info: console.info, debug: console.debug };
  Object.assign(console, { log: () => {}, info: () => {}, debug: () => {} });
  try {
    return await work();
  } finally {
    Object.assign(console, kept);
  }
}

function newRun(words, model, seed) {
  const random = randomFrom(seed);
  const memory = MODELS[model].memory(random);
  return { random, memory, cards: words.map((word) => ({ word, entry: { lvl: 0, next: 0 }, memory: memory.start(), introduced: false })) };
}

// One answer: the model says whether it is right (a new card's first showing never is), the schedule
// moves the card, the log and the counts keep it. First answers in a session that are reviews in the
// retention's sense (rules/history-figures.js, isRetentionReview) count for the share right at review.
function answerCard(run, schedule, tally, card, now, first) {
  const isNew = card.entry.lvl === 0 && card.entry.next === 0;
  const correct = !isNew && run.random() < run.memory.recall(card.memory, now);
  const before = { at: now * 1000, levelBefore: card.entry.lvl || 0, dueBefore: card.entry.next || 0, utcOffsetMin: 0 };
  run.memory.answer(card.memory, now, correct);
  card.entry = schedule.answer(card.entry, correct, now, card.memory, run.memory);
  if (card.entry.next <= now) card.entry.next = now + 1; // never the same second twice
  tally.log.push(Object.assign(before, { word: card.word, mode: 'flash', correct: correct, undone: false, memory: schedule.memory() }));
  tally.reviews++;
  if (first && rules.isRetentionReview(before)) {
    tally.due++;
    if (correct) tally.dueRight++;
  }
  return correct;
}

const meanRecall = (run, at) => run.cards.reduce((sum, c) => sum + (c.introduced ? run.memory.recall(c.memory, at) : 0), 0) / run.cards.length;

// The fsrs and exponential routine: at 09:00 UTC everything due that day, 10 new cards.
async function simulateDaily(words, model, schedule, seed) {
  const run = newRun(words, model, seed);
  const tally = { reviews: 0, due: 0, dueRight: 0, log: [], perDay: [], share: null };
  let introduced = 0;
  for (let day = 0; day < DAYS; day++) {
    let now = START + day * DAY + 9 * 3600;
    const dayEnd = START + (day + 1) * DAY;
    await schedule.startDay(day, tally.log, now * 1000);
    if (day === DAYS - 1) tally.share = meanRecall(run, now);
    for (let i = 0; i < 10 && introduced < run.cards.length; i++) run.cards[introduced++].introduced = true;
    const before = tally.reviews;
    const answered = new Set();
    for (;;) {
      let pick = null;
      for (const c of run.cards) {
        if (c.introduced && c.entry.next < dayEnd && (!pick || c.entry.next < pick.entry.next)) pick = c;
      }
      if (!pick) break;
      const wait = pick.entry.next - now;
      if (wait > 0 && wait <= WAIT_FOR_STEP) now = pick.entry.next;
      answerCard(run, schedule, tally, pick, now, !answered.has(pick.word));
      answered.add(pick.word);
      now += SECONDS_PER_REVIEW;
    }
    tally.perDay.push(tally.reviews - before);
  }
  return tally;
}

// The power-law routine: one session a day at a random hour, the due cards by the page's rule, then
// 20 new ones; a wrong answer puts the card back at the session's end.
async function simulateSessions(words, model, schedule, seed) {
  const run = newRun(words, model, seed);
  const tally = { reviews: 0, due: 0, dueRight: 0, log: [], perDay: [], share: null };
  let introduced = 0;
  for (let day = 0; day < DAYS; day++) {
    let now = Math.round(START + day * DAY + 8 * 3600 + run.random() * 14 * 3600);
    await schedule.startDay(day, tally.log, now * 1000);
    if (day === DAYS - 1) tally.share = meanRecall(run, now);
    const queue = run.cards.filter((c) => c.introduced && rules.isDueNow(c.entry, now * 1000)).sort((a, b) => a.entry.next - b.entry.next);
    for (let i = 0; i < 20 && introduced < run.cards.length; i++) {
      run.cards[introduced].introduced = true;
      queue.push(run.cards[introduced++]);
    }
    const before = tally.reviews;
    const answered = new Set();
    while (queue.length) {
      const card = queue.shift();
      if (!answerCard(run, schedule, tally, card, now, !answered.has(card.word))) queue.push(card);
      answered.add(card.word);
      now += SECONDS_PER_REVIEW;
    }
    tally.perDay.push(tally.reviews - before);
  }
  return tally;
}

function cases() {
  const list = [{ label: 'Fixed steps', key: 'fixed', schedule: fixedSchedule, retention: null, fitted: false }];
  for (const retention of RETENTIONS) {
    const percent = Math.round(retention * 100);
    list.push({ label: `Adaptive ${percent} %`, key: `adaptive${percent}`, schedule: () => adaptiveSchedule(retention, false), retention, fitted: false });
    list.push({ label: `Adaptive ${percent} %, fitted`, key: `adaptive${percent}Fitted`, schedule: () => adaptiveSchedule(retention, true), retention, fitted: true });
    if (percent === 90) {
      list.push({ label: 'True memory 90 % (reference)', key: 'trueMemory90', schedule: () => trueMemorySchedule(retention), retention, fitted: false, reference: true });
    }
  }
  return list;
}

// The fsrs and exponential models show the fitted variant at 90 % only (the budget's); the power-law
// learners at every retention (the gap's), and the true-memory reference.
function wanted(model, c) {
  if (c.reference) return MODELS[model].routine === 'sessions';
  return !c.fitted || MODELS[model].routine === 'sessions' || c.retention === 0.9;
}

const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

// Every simulated year the figures need: each case of each model, on each of its seeds.
function simulationJobs() {
  const jobs = [];
  for (const model of Object.keys(MODELS)) {
    for (const c of cases().filter((c) => wanted(model, c))) {
      for (const seed of c.fitted ? FITTED_SEEDS : SEEDS) jobs.push({ model, key: c.key, seed });
    }
  }
  return jobs;
}

// One simulated year: what the figures take from it. The learner lives at UTC+0: the due rule and the
// learner's days go by this process's time zone, which is set for the run and put back.
async function simulateYear({ model, key, seed }) {
  const zone = process.env.TZ;
  process.env.TZ = 'UTC';
  try {
    const started = Date.now();
    const schedule = cases().find((c) => c.key === key).schedule();
    const simulate = MODELS[model].routine === 'sessions' ? simulateSessions : simulateDaily;
    const tally = await simulate(builtInWords(), model, schedule, seed);
    return {
      model, key, seed, reviews: tally.reviews, due: tally.due, dueRight: tally.dueRight, perDay: tally.perDay, share: tally.share,
      fits: schedule.fits || [], seconds: (Date.now() - started) / 1000,
    };
  } finally {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  }
}

// The years run in worker threads, one per processor, the longest (those that fit) first so that
// no thread is left with a long one at the end.
async function runJobs(jobs, threads, log) {
  const { Worker } = require('node:worker_threads');
  const queue = [...jobs].sort((a, b) => Number(cases().find((c) => c.key === b.key).fitted) - Number(cases().find((c) => c.key === a.key).fitted));
  const results = [];
  const thread = () => new Promise((resolve, reject) => {
    const worker = new Worker(__filename, { argv: ['--job-thread'] });
    let finished = false;
    const next = () => {
      const job = queue.shift();
      if (job) return worker.postMessage(job);
      finished = true;
      worker.terminate().then(resolve, reject);
    };
    worker.on('message', (result) => {
      results.push(result);
      log(`${result.model}, ${result.key}, seed ${result.seed}: ${result.seconds.toFixed(0)} s`);
      next();
    });
    worker.on('error', reject);
    worker.on('exit', () => {
      if (!finished) reject(new Error('a simulation thread ended early'));
    });
    next();
  });
  await Promise.all(Array.from({ length: Math.max(1, Math.min(threads, jobs.length)) }, thread));
  return results;
}

// Figures per model and case, each the mean over its seeds.
async function runScheduleSimulation({ log = () => {}, threads = require('node:os').cpus().length } = {}) {
  const words = builtInWords();
  const results = await runJobs(simulationJobs(), threads, log);
  const figures = {};
  for (const model of Object.keys(MODELS)) {
    figures[model] = {};
    for (const c of cases().filter((c) => wanted(model, c))) {
      const runs = results.filter((r) => r.model === model && r.key === c.key).sort((a, b) => a.seed - b.seed);
      const fits = runs.flatMap((r) => r.fits);
      const total = mean(runs.map((r) => r.reviews));
      const last30 = mean(runs.map((r) => mean(r.perDay.slice(-30))));
      figures[model][c.key] = {
        label: c.label,
        retention: c.retention,
        seeds: runs.length,
        total: total,
        perDay: total / DAYS,
        last30: last30,
        minutes: (total / DAYS) * SECONDS_PER_REVIEW / 60,
        minutesLast30: last30 * SECONDS_PER_REVIEW / 60,
        rightAtReview: mean(runs.map((r) => (r.due ? r.dueRight / r.due : NaN))),
        share: mean(runs.map((r) => r.share)),
        fitsUsed: c.fitted ? `${fits.filter((f) => f.outcome === 'applied').length} of ${fits.length}` : null,
      };
    }
    const fixed = figures[model].fixed.total;
    for (const row of Object.values(figures[model])) row.saving = 1 - row.total / fixed;
  }
  return { words: words.length, seeds: SEEDS.length, fittedSeeds: FITTED_SEEDS.length, figures };
}

const points = (gap) => `${gap >= 0 ? '+' : '−'}${Math.abs(gap * 100).toFixed(1)}`;

// The budgets: adaptive 90 % with fitted parameters needs at least 40 % fewer reviews than the fixed
// steps under every model, while its share recalled at day 365 stays at 0.90 or more; the fitted
// parameters at least halve the defaults' gap between the share right at review and the desired
// retention at 90 % for both power-law learners (aim: within ±2 points at every retention).
function scheduleBudgetRows(simulation) {
  const rows = [];
  for (const [model, f] of Object.entries(simulation.figures)) {
    const fitted = f.adaptive90Fitted;
    rows.push({
      benchmark: `Simulated year, ${MODELS[model].label}: adaptive 90 % with fitted parameters against fixed steps (reviews saved; share recalled at day 365)`,
      value: `${(fitted.saving * 100).toFixed(0)} % fewer; ${fitted.share.toFixed(3)}`,
      spread: `defaults: ${(f.adaptive90.saving * 100).toFixed(0)} % fewer; ${f.adaptive90.share.toFixed(3)}`,
      baseline: `fixed steps ${Math.round(f.fixed.total).toLocaleString('en')} reviews; ${f.fixed.share.toFixed(3)}`,
      ratio: fitted.total / f.fixed.total,
      budget: '≥ 40 % fewer and ≥ 0.90',
      pass: fitted.saving >= 0.4 && fitted.share >= 0.9,
    });
  }
  for (const [model, f] of Object.entries(simulation.figures)) {
    if (MODELS[model].routine !== 'sessions') continue;
    for (const retention of RETENTIONS) {
      const percent = Math.round(retention * 100);
      const defaults = f[`adaptive${percent}`].rightAtReview - retention;
      const fitted = f[`adaptive${percent}Fitted`].rightAtReview - retention;
      const budgeted = percent === 90;
      rows.push({
        benchmark: `Simulated year, ${MODELS[model].label}, adaptive ${percent} %: share right at review minus desired retention (points), fitted parameters`,
        value: points(fitted),
        spread: '–',
        baseline: `defaults ${points(defaults)}`,
        ratio: Math.abs(defaults) > 0 ? Math.abs(fitted) / Math.abs(defaults) : 0,
        budget: budgeted ? 'at most half the defaults\' gap (aim ±2)' : 'aim ±2',
        pass: budgeted ? Math.abs(fitted) <= Math.abs(defaults) / 2 : null,
      });
    }
  }
  return rows;
}

function scheduleTableOf(simulation) {
  const lines = [];
  for (const [model, f] of Object.entries(simulation.figures)) {
    lines.push(`**${MODELS[model].label}**`, '');
    lines.push('| Schedule | Runs | Reviews in the year | Reviews per day (mean / last 30 days) | Minutes per day at 8 s (mean / last 30 days) | Fewer reviews than fixed steps | Share right at review (desired) | Mean recall at day 365 | Fits used |');
    lines.push('|---|---|---|---|---|---|---|---|---|');
    for (const [key, row] of Object.entries(f)) {
      const right = Number.isFinite(row.rightAtReview) ? row.rightAtReview.toFixed(3) : '–';
      lines.push(`| ${row.label} | ${row.seeds} | ${Math.round(row.total).toLocaleString('en')} | ${row.perDay.toFixed(1)} / ${row.last30.toFixed(1)} | ` +
        `${row.minutes.toFixed(1)} / ${row.minutesLast30.toFixed(1)} | ${key === 'fixed' ? '–' : `${(row.saving * 100).toFixed(0)} %`} | ` +
        `${right}${row.retention ? ` (${row.retention.toFixed(2)})` : ''} | ${row.share.toFixed(3)} | ${row.fitsUsed || '–'} |`);
    }
    lines.push('');
  }
  return lines.join('\n');
}

module.exports = { runScheduleSimulation, scheduleBudgetRows, scheduleTableOf, simulationJobs, simulateYear };

if (process.argv.includes('--job-thread')) {
  const { parentPort } = require('node:worker_threads');
  parentPort.on('message', (job) => simulateYear(job).then((result) => parentPort.postMessage(result)));
} else if (require.main === module && process.argv[2] === '--one') {
  // One year alone, for a look at a single case: --one <model> <case> <seed>.
  simulateYear({ model: process.argv[3], key: process.argv[4], seed: Number(process.argv[5]) }).then((result) => {
    const { perDay, ...shown } = result;
    console.log(JSON.stringify(Object.assign(shown, { rightAtReview: result.dueRight / result.due })));
  });
} else if (require.main === module) {
  runScheduleSimulation({ log: (line) => console.error(line) }).then((simulation) => {
    console.log(scheduleTableOf(simulation));
    for (const row of scheduleBudgetRows(simulation)) {
      console.log(`${row.pass === null ? '–' : row.pass ? 'pass' : 'FAIL'}: ${row.benchmark}: ${row.value} (${row.baseline})`);
    }
  });
}
