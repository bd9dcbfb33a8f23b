'use strict';
// A simulated learner over one year on the built-in words, under the fixed steps and under the
// adaptive schedule at three desired retentions, each against two memory models. The schedules are
// the page's own rules (frontend/js/rules), loaded as the page loads them.
//   node bench/js/schedule-simulation.js   prints the table; make bench puts it in bench/results.md.
//
// The learner: 10 new cards a day (in the decks' order) until all are in; every day at 09:00 UTC every
// card due that day is reviewed, one after the other, 8 s each; a card whose first-day step comes up
// within the hour is waited for. A new card's first showing is answered wrong (the word was never
// seen); memory starts there. Every later answer is right with the model's recall probability.
// Models:
//   fsrs: the memory model of ts-fsrs with its default parameters, updated by each answer. The
//     adaptive schedule predicts with the very same model, so this model favours it.
//   exponential: recall = exp(−t / S), t in days since the last answer; per card a difficulty d drawn
//     uniformly from 0.5–2; S starts at 1 day / d at the first showing, ×2.5 after a right answer and
//     ×0.3 after a wrong one (every answer, also those of the first-day steps).
// Expected share recalled at day 365: the mean recall probability over all cards at 09:00 of the
// last day, before that day's reviews.
const fs = require('node:fs');
const path = require('node:path');
const { loadRules } = require('../../tests/rules/load.js');

const DAY = 86400;
const DAYS = 365;
const NEW_PER_DAY = 10;
const SECONDS_PER_REVIEW = 8;
const WAIT_FOR_STEP = 3600;
const START = Date.UTC(2026, 0, 1) / 1000;
const SEEDS = [1, 2, 3, 4, 5];

const { get } = loadRules('schedule', 'session', 'due-day', 'adaptive-memory', 'vendor/ts-fsrs/index.umd.js', 'adaptive');
const rules = get('({ levelAfter, dueAfter, answerAdaptive, FSRS })');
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

// The learner's memory of each card.
const MODELS = {
  fsrs: () => {
    const f = FSRS.fsrs(FSRS.generatorParameters({ enable_fuzz: false, learning_steps: [], relearning_steps: [] }));
    return {
      start: () => ({ card: FSRS.createEmptyCard(new Date(0)) }),
      recall: (m, at) => (m.card.state === FSRS.State.New ? 0 : f.get_retrievability(m.card, new Date(at * 1000), false)),
      answer: (m, at, correct) => { m.card = f.next(m.card, new Date(at * 1000), correct ? FSRS.Rating.Good : FSRS.Rating.Again).card; },
    };
  },
  exponential: (random) => ({
    start: () => ({ d: 0.5 + 1.5 * random(), S: null, last: null }),
    recall: (m, at) => (m.S === null ? 0 : Math.exp(-(at - m.last) / DAY / m.S)),
    answer: (m, at, correct) => {
      if (m.S === null) m.S = 1 / m.d;
      else m.S *= correct ? 2.5 : 0.3;
      m.last = at;
    },
  }),
};

// The schedule under test: what an answer makes of a card's progress entry.
const SCHEDULES = {
  fixed: () => (entry, correct, at) => {
    const lvl = rules.levelAfter(entry.lvl || 0, correct);
    return { lvl: lvl, next: rules.dueAfter(lvl, at) };
  },
  // The simulated learner lives at UTC+0, whatever the zone of the machine that runs the simulation.
  adaptive: (retention) => (entry, correct, at) => Object.assign({}, entry, rules.answerAdaptive(entry, correct, at, retention, 0)),
};

function simulate({ words, model, schedule, seed }) {
  const random = randomFrom(seed);
  const memory = MODELS[model](random);
  const cards = words.map((word) => ({ word, entry: { lvl: 0, next: 0 }, memory: memory.start(), introduced: false }));
  const perDay = [];
  let share = null;
  let introduced = 0;
  for (let day = 0; day < DAYS; day++) {
    let now = START + day * DAY + 9 * 3600;
    const dayEnd = START + (day + 1) * DAY;
    if (day === DAYS - 1) share = cards.reduce((sum, c) => sum + (c.introduced ? memory.recall(c.memory, now) : 0), 0) / cards.length;
    for (let i = 0; i < NEW_PER_DAY && introduced < cards.length; i++) cards[introduced++].introduced = true;
    let reviews = 0;
    for (;;) {
      let pick = null;
      for (const c of cards) {
        if (c.introduced && c.entry.next < dayEnd && (!pick || c.entry.next < pick.entry.next)) pick = c;
      }
      if (!pick) break;
      const wait = pick.entry.next - now;
      if (wait > WAIT_FOR_STEP && pick.entry.next > now) {
        // Due later today on the scale of days: reviewed now, with the rest of today's cards.
      } else if (wait > 0) {
        now = pick.entry.next;
      }
      const correct = random() < memory.recall(pick.memory, now);
      memory.answer(pick.memory, now, correct);
      pick.entry = schedule(pick.entry, correct, now);
      if (pick.entry.next <= now) pick.entry.next = now + 1; // never the same second twice
      reviews++;
      now += SECONDS_PER_REVIEW;
    }
    perDay.push(reviews);
  }
  return { perDay, share };
}

const CASES = [
  { label: 'Fixed steps', key: 'fixed', schedule: () => SCHEDULES.fixed() },
  { label: 'Adaptive 85 %', key: 'adaptive85', schedule: () => SCHEDULES.adaptive(0.85) },
  { label: 'Adaptive 90 %', key: 'adaptive90', schedule: () => SCHEDULES.adaptive(0.9) },
  { label: 'Adaptive 95 %', key: 'adaptive95', schedule: () => SCHEDULES.adaptive(0.95) },
];

const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

// Figures per model and case, each the mean over the seeds.
function runScheduleSimulation() {
  const words = builtInWords();
  const figures = {};
  for (const model of Object.keys(MODELS)) {
    figures[model] = {};
    for (const c of CASES) {
      const runs = SEEDS.map((seed) => simulate({ words, model, schedule: c.schedule(), seed }));
      const total = mean(runs.map((r) => r.perDay.reduce((a, b) => a + b, 0)));
      const last30 = mean(runs.map((r) => mean(r.perDay.slice(-30))));
      figures[model][c.key] = {
        label: c.label,
        total: total,
        perDay: total / DAYS,
        last30: last30,
        minutes: (total / DAYS) * SECONDS_PER_REVIEW / 60,
        minutesLast30: last30 * SECONDS_PER_REVIEW / 60,
        share: mean(runs.map((r) => r.share)),
      };
    }
    const fixed = figures[model].fixed.total;
    for (const c of CASES) figures[model][c.key].saving = 1 - figures[model][c.key].total / fixed;
  }
  return { words: words.length, seeds: SEEDS.length, figures };
}

// The budget: adaptive at 90 % needs at least 40 % fewer reviews than the fixed steps while its
// expected share recalled stays at 0.90 or more, under both models.
function scheduleBudgetRows(simulation) {
  return Object.entries(simulation.figures).map(([model, f]) => ({
    benchmark: `Simulated year, ${model} model: adaptive 90 % against fixed steps (reviews saved; share recalled at day 365)`,
    value: `${(f.adaptive90.saving * 100).toFixed(0)} % fewer; ${f.adaptive90.share.toFixed(3)}`,
    spread: '–',
    baseline: `fixed steps ${Math.round(f.fixed.total).toLocaleString('en')} reviews; ${f.fixed.share.toFixed(3)}`,
    ratio: f.adaptive90.total / f.fixed.total,
    budget: '≥ 40 % fewer and ≥ 0.90',
    pass: f.adaptive90.saving >= 0.4 && f.adaptive90.share >= 0.9,
  }));
}

function scheduleTableOf(simulation) {
  const lines = [];
  for (const [model, f] of Object.entries(simulation.figures)) {
    lines.push(`**${model === 'fsrs' ? 'FSRS model (default parameters; favours the adaptive schedule)' : 'Exponential model (recall = exp(−t / S))'}**`, '');
    lines.push('| Schedule | Reviews in the year | Reviews per day (mean / last 30 days) | Minutes per day at 8 s (mean / last 30 days) | Fewer reviews than fixed steps | Expected share recalled at day 365 |');
    lines.push('|---|---|---|---|---|---|');
    for (const [key, row] of Object.entries(f)) {
      lines.push(`| ${row.label} | ${Math.round(row.total).toLocaleString('en')} | ${row.perDay.toFixed(1)} / ${row.last30.toFixed(1)} | ` +
        `${row.minutes.toFixed(1)} / ${row.minutesLast30.toFixed(1)} | ${key === 'fixed' ? '–' : `${(row.saving * 100).toFixed(0)} %`} | ${row.share.toFixed(3)} |`);
    }
    lines.push('');
  }
  return lines.join('\n');
}

module.exports = { runScheduleSimulation, scheduleBudgetRows, scheduleTableOf };

if (require.main === module) {
  const simulation = runScheduleSimulation();
  console.log(scheduleTableOf(simulation));
  for (const row of scheduleBudgetRows(simulation)) console.log(`${row.pass ? 'pass' : 'FAIL'}: ${row.benchmark}: ${row.value} (${row.baseline})`);
}
