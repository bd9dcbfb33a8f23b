'use strict';
// Turns the measurements into one table (figure, baseline of the same run, ratio, budget, pass or
// fail) and the page bench/results.md around it: machine, date, method and the raw samples.
const { summary } = require('./stats.js');
const { scheduleBudgetRows, scheduleTableOf } = require('./schedule-simulation.js');

const FRAME_MS = 1000 / 60;
const MiB = 1024 * 1024;

const ms = (v) => `${v.toFixed(1)} ms`;
const us = (v) => `${v.toFixed(1)} µs`;
const mib = (bytes) => `${(bytes / MiB).toFixed(1)} MiB`;
const ratio = (a, b) => a / b;
const mark = (ok) => (ok ? 'pass' : 'FAIL');

function startupRows({ lexivo, baseline }) {
  const row = (label, pick, judged) => {
    const l = summary(lexivo.map(pick));
    const b = summary(baseline.map(pick));
    const r = ratio(l.median, b.median);
    return {
      benchmark: `${label} (median of ${l.n})`,
      value: ms(l.median), spread: `${ms(l.p25)}–${ms(l.p75)}`,
      baseline: `MiniBrowser ${ms(b.median)} (${ms(b.p25)}–${ms(b.p75)})`,
      ratio: r, budget: judged ? 'ratio ≤ 1.10' : '–', pass: judged ? r <= 1.1 : null,
    };
  };
  return [
    row('Start-up to the deck list', (s) => s.total, true),
    row('Start-up, of it: navigation start to the deck list', (s) => s.pageLoad, false),
  ];
}

// Each run's ratio is the median of its repetitions' own ratios. The budget holds only when every run
// of the row keeps it, so the row gives the highest of the runs' ratios, and each run's beside it.
function pageSchemeRows(runs) {
  return runs[0].map(({ file }) => {
    const pairs = runs.map((run) => run.find((pair) => pair.file === file));
    const ratios = pairs.map((pair) => pair.ratio.median);
    const highest = Math.max(...ratios);
    const serve = summary(pairs.map((pair) => pair.serve.median));
    const brotli = summary(pairs.map((pair) => pair.brotli.median));
    return {
      benchmark: `Page scheme, ${file} (CPU time; ${runs.length} runs in a row, each the median ratio of ` +
        `${pairs[0].ratio.n} repetitions taking both in turns)`,
      value: us(serve.median),
      spread: `ratio per run ${ratios.map((r) => r.toFixed(2)).join(', ')}; within runs ` +
        `${Math.min(...pairs.map((pair) => pair.ratio.min)).toFixed(2)}–${Math.max(...pairs.map((pair) => pair.ratio.max)).toFixed(2)}`,
      baseline: `BrotliDecoderDecompress ${us(brotli.median)} (${us(brotli.min)}–${us(brotli.max)})`,
      ratio: highest, budget: 'ratio ≤ 1.2 in every run', pass: highest <= 1.2,
    };
  });
}

function answerRows(answers, writes) {
  const rows = [];
  for (const [entries, samples] of Object.entries(answers)) {
    const placed = summary(samples.map((s) => s.placed));
    const write = writes[entries].real;
    const label = Number(entries).toLocaleString('en');
    // One display frame is a human limit, so these budgets are absolute; the host's own write of
    // the same document stands beside them to show what the disk costs.
    const n = Number(entries);
    const budget = n === 1000 ? `median ≤ ${FRAME_MS.toFixed(1)} ms` : n === 10000 ? 'median ≤ 25 ms' : '–';
    const pass = n === 1000 ? placed.median <= FRAME_MS : n === 10000 ? placed.median <= 25 : null;
    const p95Budget = n === 1000 ? `p95 ≤ ${(2 * FRAME_MS).toFixed(0)} ms` : '–';
    const p95Pass = n === 1000 ? placed.p95 <= 2 * FRAME_MS : null;
    const base = `write+fsync ${ms(write.median)} (${ms(write.p25)}–${ms(write.p75)})`;
    rows.push({
      benchmark: `One answer, ${label} entries, median of ${placed.n}`,
      value: ms(placed.median), spread: `${ms(placed.p25)}–${ms(placed.p75)}`,
      baseline: base, ratio: ratio(placed.median, write.median), budget, pass,
    });
    rows.push({
      benchmark: `One answer, ${label} entries, p95`,
      value: ms(placed.p95), spread: `max ${ms(placed.max)}`,
      baseline: base, ratio: ratio(placed.p95, write.median), budget: p95Budget, pass: p95Pass,
    });
  }
  return rows;
}

function memoryRows({ lexivo, baseline }) {
  const rows = [];
  const phases = { decks: 'deck list drawn', session: 'after a 50-card session' };
  const parts = { host: (m) => m.host, web: (m) => m.web, 'host + web': (m) => m.host + m.web };
  for (const [phase, phaseLabel] of Object.entries(phases)) {
    for (const [part, pick] of Object.entries(parts)) {
      const l = summary(lexivo.map((run) => pick(run[phase]) * 1024));
      const b = summary(baseline.map((run) => pick(run[phase]) * 1024));
      const r = ratio(l.median, b.median);
      const judged = part !== 'host + web';
      rows.push({
        benchmark: `Memory, ${part} process${part === 'host + web' ? 'es' : ''}, ${phaseLabel} (median of ${l.n})`,
        value: mib(l.median), spread: `${mib(l.min)}–${mib(l.max)}`,
        baseline: `MiniBrowser ${mib(b.median)} (${mib(b.min)}–${mib(b.max)})`,
        ratio: r, budget: judged ? 'ratio ≤ 1.10' : '–', pass: judged ? r <= 1.1 : null,
      });
    }
  }
  return rows;
}

// The page drawn with the figures over time, from navigation, with 200,000 reviews and 10,000 entries.
function statisticsRows(statistics) {
  if (!statistics) return [];
  const names = { deck: 'one deck (a1)', overall: 'all decks' };
  return Object.entries(statistics).map(([name, samples]) => {
    const drawn = summary(samples);
    return {
      benchmark: `Statistics page, ${names[name]}, 200,000 reviews, 10,000 entries (median of ${drawn.n})`,
      value: ms(drawn.median), spread: `${ms(drawn.p25)}–${ms(drawn.p75)}`, baseline: '–',
      ratio: drawn.median / 150, budget: 'median ≤ 150 ms', pass: drawn.median <= 150,
    };
  });
}

function tableImportRows(samples) {
  if (!samples) return [];
  const took = summary(samples);
  return [{
    benchmark: `Spreadsheet import, 10,000 rows, preview to cards stored and drawn (median of ${took.n})`,
    value: ms(took.median), spread: `${ms(took.p25)}–${ms(took.p75)}`, baseline: '–',
    ratio: took.median / 2000, budget: 'median ≤ 2000 ms', pass: took.median <= 2000,
  }];
}

// Sync through a folder: the merge of another computer's 10,000 new events as the learner gets it on
// the real host (judged), the host's merge and the page's replay measured apart (what it is made of),
// the host's scan at start with nothing new, and answers with sync on against the answer budgets
// (the answers without sync of the same run beside them).
function syncRows(sync, onHost, answersWithout) {
  const rows = [];
  if (onHost) {
    const merge = summary(onHost.merge);
    rows.push({
      benchmark: `Sync, merging 10,000 new events of another computer on the real host: the page's merge from its call to the progress stored (median of ${merge.n})`,
      value: ms(merge.median), spread: `${ms(merge.min)}–${ms(merge.max)}`, baseline: '–',
      ratio: merge.median / 1000, budget: 'median ≤ 1000 ms', pass: merge.median <= 1000,
    });
  }
  if (sync) {
    const host = sync.merge.real;
    const replay = summary(sync.replay);
    rows.push({
      benchmark: `Sync, of it measured apart: the host's merge into a fresh data folder (median of ${host.n})`,
      value: ms(host.median), spread: `${ms(host.p25)}–${ms(host.p75)}`, baseline: '–', ratio: host.median / 1000, budget: '–', pass: null,
    }, {
      benchmark: `Sync, of it measured apart: the page's replay through the rules, in Node (median of ${replay.n})`,
      value: ms(replay.median), spread: `${ms(replay.p25)}–${ms(replay.p75)}`, baseline: '–', ratio: replay.median / 1000, budget: '–', pass: null,
    });
    const scan = sync.scan.real;
    rows.push({
      benchmark: `Sync, start-up scan, 5 devices × 200,000 events, nothing new (median of ${scan.n})`,
      value: ms(scan.median), spread: `${ms(scan.p25)}–${ms(scan.p75)}`, baseline: '–',
      ratio: scan.median / 100, budget: 'median ≤ 100 ms', pass: scan.median <= 100,
    });
  }
  if (onHost && onHost.answers) {
    const placed = summary(onHost.answers.map((s) => s.placed));
    const without = answersWithout ? summary(answersWithout.map((s) => s.placed)) : null;
    const base = (pick) => (without ? `without sync ${ms(pick(without))}` : '–');
    rows.push({
      benchmark: `Sync on: one answer, 1,000 entries, median of ${placed.n}`,
      value: ms(placed.median), spread: `${ms(placed.p25)}–${ms(placed.p75)}`, baseline: base((x) => x.median),
      ratio: without ? placed.median / without.median : placed.median / FRAME_MS,
      budget: `median ≤ ${FRAME_MS.toFixed(1)} ms`, pass: placed.median <= FRAME_MS,
    }, {
      benchmark: 'Sync on: one answer, 1,000 entries, p95',
      value: ms(placed.p95), spread: `max ${ms(placed.max)}`, baseline: base((x) => x.p95),
      ratio: without ? placed.p95 / without.p95 : placed.p95 / (2 * FRAME_MS),
      budget: `p95 ≤ ${(2 * FRAME_MS).toFixed(0)} ms`, pass: placed.p95 <= 2 * FRAME_MS,
    });
  }
  return rows;
}

// Wall-clock time: most of it is spent in the child programs, which the host's CPU time leaves out.
function languageRows(runs) {
  if (!runs) return [];
  const first = runs['speech/first'].real;
  const bare = runs['speech/espeak-ng alone'].real;
  const cached = runs['speech/cached'].real;
  const table = runs['conjugation/table'].real;
  const form = runs['conjugation/one form'].real;
  return [{
    benchmark: `Speech, first synthesis of a sentence, kept in the cache (median of ${first.n})`,
    value: ms(first.median), spread: `${ms(first.p25)}–${ms(first.p75)}`,
    baseline: `espeak-ng alone ${ms(bare.median)} (${ms(bare.p25)}–${ms(bare.p75)})`,
    ratio: ratio(first.median, bare.median), budget: 'ratio ≤ 1.10', pass: first.median <= 1.1 * bare.median,
  }, {
    benchmark: `Speech, the same sentence again: a cache hit (median of ${cached.n})`,
    value: us(cached.median), spread: `${us(cached.p25)}–${us(cached.p75)}`, baseline: '–',
    ratio: cached.median / 1000, budget: 'median ≤ 1 ms', pass: cached.median <= 1000,
  }, {
    benchmark: `Conjugation table, 30 forms of fazer from the running generator (median of ${table.n})`,
    value: us(table.median), spread: `${us(table.p25)}–${us(table.p75)}`,
    baseline: `one form ${us(form.median)} (${us(form.p25)}–${us(form.p75)})`,
    ratio: ratio(table.median, form.median), budget: `median ≤ ${FRAME_MS.toFixed(1)} ms`,
    pass: table.median <= FRAME_MS * 1000,
  }];
}

function scheduleFitRows(fit) {
  if (!fit) return [];
  const answers = summary(fit.placed);
  const quiet = fit.quiet ? summary(fit.quiet.placed) : null;
  const busy = fit.busyCore && quiet ? summary(fit.busyCore.placed) : null;
  return [{
    benchmark: `Fitting the schedule, ${fit.reviews.toLocaleString('en')} reviews (reading the mode's rows in pages of JSON text, the worker's parse, histories, both optimiser runs and scores; ${fit.single.outcome})`,
    value: ms(fit.single.ms), spread: '–', baseline: '–', ratio: fit.single.ms / 10000, budget: '≤ 10 s', pass: fit.single.ms <= 10000,
  }, {
    benchmark: `One answer, 1,000 entries, fits running back to back (median of ${answers.n}; ${fit.fits.length} fits)`,
    value: ms(answers.median), spread: `${ms(answers.p25)}–${ms(answers.p75)}`, baseline: quiet ? `no fit ${ms(quiet.median)} (${ms(quiet.p25)}–${ms(quiet.p75)})` : '–',
    ratio: answers.median / 25, budget: 'median ≤ 25 ms', pass: answers.median <= 25,
  }, ...(busy ? [{
    benchmark: `One answer, 1,000 entries, no fit, another program keeping one processor busy (median of ${busy.n}; what a worker's share of the processors costs)`,
    value: ms(busy.median), spread: `${ms(busy.p25)}–${ms(busy.p75)}`, baseline: `no fit ${ms(quiet.median)} (${ms(quiet.p25)}–${ms(quiet.p75)})`,
    ratio: busy.median / quiet.median, budget: '–', pass: null,
  }] : []), ...(Number.isFinite(fit.single.latestTickMs) ? [{
    benchmark: 'Longest task on the page\'s thread during the first fit, nothing else on the page (a 5 ms timer\'s latest tick; the fit\'s own tasks)',
    value: ms(fit.single.latestTickMs), spread: '–', baseline: '–', ratio: fit.single.latestTickMs / 50, budget: '–', pass: null,
  }] : []), {
    benchmark: 'Longest task on the page\'s thread while fits run back to back (a 5 ms timer\'s latest tick)',
    value: ms(fit.latestTickMs), spread: '–', baseline: fit.quiet ? `no fit ${ms(fit.quiet.latestTickMs)}` : '–',
    ratio: fit.latestTickMs / 50, budget: '≤ 50 ms', pass: fit.latestTickMs <= 50,
  }];
}

function sizeRows(size) {
  const beyond = size.executable - size.frontend;
  return [{
    benchmark: 'Size: executable beyond the compressed front-end',
    value: mib(beyond), spread: `executable ${mib(size.executable)}; stripped ${mib(size.stripped - size.frontend)} beyond`,
    baseline: `front-end ${mib(size.frontend)}`,
    ratio: ratio(size.executable, size.frontend), budget: '< 2 MiB beyond', pass: beyond < 2 * MiB,
  }];
}

function tableOf(rows) {
  const head = '| Benchmark | Lexivo | Spread | Baseline (same run) | Ratio | Budget | Result |';
  const lines = rows.map((r) =>
    `| ${r.benchmark} | ${r.value} | ${r.spread} | ${r.baseline} | ${r.ratio.toFixed(2)} | ${r.budget} | ${r.pass === null ? '–' : mark(r.pass)} |`);
  return [head, '|---|---|---|---|---|---|---|', ...lines].join('\n');
}

function rowsOf(results) {
  return [
    ...startupRows(results.startup),
    ...pageSchemeRows(results.pageScheme),
    ...answerRows(results.answers, results.writes),
    ...memoryRows(results.memory),
    ...statisticsRows(results.statistics),
    ...tableImportRows(results.tableImport),
    ...syncRows(results.sync, results.syncOnHost, results.answers && results.answers[1000]),
    ...languageRows(results.language),
    ...scheduleFitRows(results.scheduleFit),
    ...sizeRows(results.size),
    ...(results.schedules ? scheduleBudgetRows(results.schedules) : []),
  ];
}

function samplesSection(results) {
  const list = (values, digits = 1) => values.map((v) => v.toFixed(digits)).join(', ');
  const lines = [
    `- Start-up, lexivo (ms): ${list(results.startup.lexivo.map((s) => s.total), 0)}; ` +
      `navigation started at ${list(results.startup.lexivo.map((s) => s.toNavigation), 0)}`,
    `- Start-up, MiniBrowser (ms): ${list(results.startup.baseline.map((s) => s.total), 0)}; ` +
      `navigation started at ${list(results.startup.baseline.map((s) => s.toNavigation), 0)}`,
  ];
  for (const [entries, samples] of Object.entries(results.answers)) {
    lines.push(`- One answer, ${entries} entries, to the card in place (ms): ${list(samples.map((s) => s.placed), 0)}`);
    const frame = summary(samples.map((s) => s.frame));
    lines.push(`  - to the next animation frame: median ${ms(frame.median)}, p95 ${ms(frame.p95)}`);
  }
  if (results.tableImport) lines.push(`- Spreadsheet import, 10,000 rows (ms): ${list(results.tableImport, 0)}`);
  lines.push(...syncSamples(results));
  for (const [name, samples] of Object.entries(results.statistics || {})) {
    lines.push(`- Statistics page, ${name}, navigation to drawn (ms): ${list(samples, 0)}`);
  }
  for (const [who, runs] of Object.entries(results.memory)) {
    for (const run of runs) {
      lines.push(`- Memory, ${who === 'lexivo' ? 'lexivo' : 'MiniBrowser'} (KiB; viewport ${run.viewport}): deck list ` +
        `host ${run.decks.host}, web ${run.decks.web} (${run.decks.webProcesses} process), network ${run.decks.network}; ` +
        `after the session host ${run.session.host}, web ${run.session.web}, network ${run.session.network}`);
    }
  }
  lines.push(...pageSchemeSamples(results.pageScheme));
  return lines.join('\n');
}

function syncSamples(results) {
  const list = (values) => values.map((v) => v.toFixed(0)).join(', ');
  const lines = [];
  if (results.syncOnHost) lines.push(`- Sync, the merge of 10,000 events on the real host (ms): ${list(results.syncOnHost.merge)}`);
  if (results.sync) lines.push(`- Sync, the page's replay of 10,000 events in Node (ms): ${list(results.sync.replay)}`);
  if (results.syncOnHost && results.syncOnHost.answers) {
    lines.push(`- Sync on, one answer, 1000 entries, to the card in place (ms): ${list(results.syncOnHost.answers.map((s) => s.placed))}`);
  }
  return lines;
}

function pageSchemeSamples(runs) {
  const lines = [];
  runs.forEach((run, i) => {
    for (const pair of run) {
      lines.push(`- Page scheme ${pair.file} (${pair.path}), run ${i + 1}, each repetition's ratio: ` +
        `${pair.ratios.map((v) => v.toFixed(3)).join(', ')}`);
    }
  });
  return lines;
}

// bench/results.md with its page-scheme rows, samples and note replaced by those of `results`
// (tools/run-bench --page-scheme), the rest as the last full run left it.
function withPageSchemeReplaced(markdown, results) {
  const isRow = (line) => line.startsWith('| Page scheme,');
  const isSample = (line) => line.startsWith('- Page scheme ');
  const isNote = (line) => line.startsWith('- Page-scheme rows:');
  const lines = markdown.split('\n');
  const rows = tableOf(pageSchemeRows(results.pageScheme)).split('\n').filter(isRow);
  const m = results.machine;
  const note = `- Page-scheme rows: taken apart (tools/run-bench --page-scheme) at ${results.date}, commit ${m.commit}, ` +
    `load ${m.loadStart} / ${m.loadEnd}`;
  const out = [];
  for (const line of lines) {
    if (isNote(line)) continue;
    if (isRow(line)) {
      if (!out.some(isRow)) out.push(...rows);
      continue;
    }
    if (isSample(line)) {
      if (!out.some(isSample)) out.push(...pageSchemeSamples(results.pageScheme));
      continue;
    }
    out.push(line);
    if (line.startsWith('- Commit: ')) out.push(note);
  }
  return out.join('\n');
}

// bench/results.md with `fresh` rows in place of those `isRow` picks (at the table's end when it has
// none), `samples` in place of those `isSample` picks (at the end of the samples), and `note` under
// the commit line in place of the lines that start like it; the rest as it was.
function withRowsReplaced(markdown, { fresh, isRow, samples, isSample, note }) {
  const noteStart = note.slice(0, note.indexOf(':') + 1);
  const out = [];
  let rowsPlaced = false;
  let samplesPlaced = false;
  for (const line of markdown.split('\n')) {
    if (line.startsWith(noteStart)) continue;
    if (isRow(line) || isSample(line)) {
      if (isRow(line) && !rowsPlaced) out.push(...fresh);
      if (isSample(line) && !samplesPlaced) out.push(...samples);
      rowsPlaced = rowsPlaced || isRow(line);
      samplesPlaced = samplesPlaced || isSample(line);
      continue;
    }
    // The table ends at its first line that is not a row.
    if (!rowsPlaced && !line.startsWith('|') && out.length > 0 && out[out.length - 1].startsWith('| ')) {
      out.push(...fresh);
      rowsPlaced = true;
    }
    out.push(line);
    if (line.startsWith('- Commit: ')) out.push(note);
  }
  if (!samplesPlaced) {
    while (out.length && out[out.length - 1] === '') out.pop();
    out.push(...samples, '');
  }
  return out.join('\n');
}

// bench/results.md with sync's rows and samples replaced by those of `results` (tools/run-bench --sync),
// and its method brought up to date.
function withSyncReplaced(markdown, results) {
  const m = results.machine;
  const text = withRowsReplaced(markdown, {
    fresh: tableOf(syncRows(results.sync, results.syncOnHost, results.syncOnHost.answersWithout)).split('\n').slice(2),
    isRow: (line) => /^\| Sync[ ,]/.test(line),
    samples: syncSamples(results),
    isSample: (line) => /^- Sync[ ,]/.test(line),
    note: `- Sync rows: taken apart (tools/run-bench --sync) at ${results.date}, commit ${m.commit}, load ${m.loadStart} / ${m.loadEnd}`,
  });
  return withSectionReplaced(text, 'How each figure is taken', methodSection());
}

// A section of bench/results.md (its "## " title line and what follows up to the next) replaced by `text`.
function withSectionReplaced(markdown, title, text) {
  const start = markdown.indexOf(`## ${title}\n`);
  if (start < 0) return markdown;
  const next = markdown.indexOf('\n## ', start + 1);
  return `${markdown.slice(0, start)}## ${title}\n\n${text}\n${next < 0 ? '' : markdown.slice(next)}`;
}

// bench/results.md with the rows of the schedules (the simulated year, `results.schedules`, and the
// fit on the real host, `results.scheduleFit`, whichever was measured) replaced, a note of when, the
// method and the simulation's section brought up to date (tools/run-bench --simulation or
// --schedule-fit); the rest as the last full run left it. Rows the file lacks go at the table's end.
function withSchedulesReplaced(markdown, results, what) {
  const fresh = tableOf(results.schedules ? scheduleBudgetRows(results.schedules) : scheduleFitRows(results.scheduleFit)).split('\n').slice(2);
  const isRow = results.schedules
    ? (line) => line.startsWith('| Simulated year')
    : (line) => /^\| (Fitting the schedule|One answer, 1,000 entries, (fits running|no fit, another program)|Longest task on the page's thread (while fits|during the first fit))/.test(line);
  const noteStart = `- ${what}: taken apart`;
  const m = results.machine;
  const note = `${noteStart} (tools/run-bench) at ${results.date}, commit ${m.commit}, load ${m.loadStart} / ${m.loadEnd}`;
  const out = [];
  let placed = false;
  for (const line of markdown.split('\n')) {
    if (line.startsWith(noteStart)) continue;
    if (isRow(line)) {
      if (!placed) out.push(...fresh);
      placed = true;
      continue;
    }
    // The table ends at its first line that is not a row.
    if (!placed && !line.startsWith('|') && out.length > 0 && out[out.length - 1].startsWith('| ')) {
      out.push(...fresh);
      placed = true;
    }
    out.push(line);
    if (line.startsWith('- Commit: ')) out.push(note);
  }
  let text = withSectionReplaced(out.join('\n'), 'How each figure is taken', methodSection());
  if (results.schedules) text = withSectionReplaced(text, 'The review schedules over a simulated year', scheduleSection(results.schedules));
  return text;
}

function scheduleSection(simulation) {
  return `A learner simulated by bench/js/schedule-simulation.js (the page's own schedule, due and fit
rules) on the ${simulation.words} built-in words over 365 days. A new card's first showing is answered
wrong; every later answer is right with the model's recall probability. Each figure is the mean of
${simulation.seeds} seeded runs; the variants with fitted parameters run ${simulation.fittedSeeds} seed (a year of fits
takes a minute or two of one processor). The years run side by side in worker threads, one per
processor. Three memory models:

- FSRS: ts-fsrs's own memory model with its default parameters, the one the adaptive schedule
  predicts with, so it favours that schedule.
- Exponential: recall = exp(−t / S), t in days since the last answer, a difficulty d per card drawn
  uniformly from 0.5–2, S = 1 day / d at the first showing, ×2.5 after a right answer and ×0.3 after a
  wrong one.
- Power law, a stronger and a weaker learner (not the schedule's own model): recall
  R = (1 + t/(9S))^−1, t the fractional days since the card was last shown; per card a difficulty
  D = 1 + 9·Beta(2, 5); the first showing sets S = 0.6·((11 − D)/10)^1.5 days; a right answer at recall R
  sets S ← S·(1 + a·((11 − D)/10)·S^−0.15·((1 − R)/0.1)^0.7), a = 2.0 (stronger) or 1.2 (weaker); a
  wrong one sets S ← clamp(0.3·S^0.6, 0.1, S).

Routines: under the FSRS and exponential models 10 new cards a day, every card due that day reviewed at
09:00 UTC (8 s a review; a first-day step due within the hour is waited for). Under the power law one
session a day at a random time between 08:00 and 22:00, holding every card due at its start by the
page's due rule, then 20 new cards a day until all are in; a right answer takes a card out of the
session, a wrong one puts it back at its end. Fitted parameters: the page's own fit (the real
optimiser, fsrs-browser, on one thread) on the learner's log after 60 days and again
every 30 days, applied only when it predicts the newest fifth of the log better than the parameters in
use ("Fits used" counts those applied). The share right at review is the statistics' retention figure:
first answers in a session to cards on a day's interval that were due; beside it the desired
retention. The mean recall is that of all cards at the start of day 365, before its reviews. The fixed
steps' recall is higher because their 14-day cap reviews known cards far more than needed.

${scheduleTableOf(simulation)}${weakerLearnerNote(simulation)}`;
}

// Why the weaker learner's two budgets fail, from this run's figures, with the checks that ruled
// other causes out (made once; their figures are named as such).
function weakerLearnerNote(simulation) {
  const f = simulation.figures.powerWeak;
  if (!f || !f.trueMemory90 || !f.adaptive90Fitted) return '';
  const reviews = (row) => `${Math.round(row.total).toLocaleString('en')} reviews (${(row.saving * 100).toFixed(1)} % fewer)`;
  const right = (row) => row.rightAtReview.toFixed(3);
  const halvedGap = Math.abs(f.adaptive90.rightAtReview - 0.9) / 2;
  const misses = (row) => [
    ...(row.saving < 0.4 ? ['the reviews budget'] : []),
    ...(Math.abs(row.rightAtReview - 0.9) > halvedGap ? ['the retention budget'] : []),
  ];
  const reference = misses(f.trueMemory90);
  const fitted = misses(f.adaptive90Fitted);
  const listed = (names) => names.join(' and ') || 'neither budget';
  return `
Why the weaker learner misses its budgets. The row "True memory 90 % (reference)" schedules every
card by the simulated learner's own memory, which no real schedule can know, through the same
first-day steps: against the fixed steps it takes ${reviews(f.trueMemory90)} for a share right at
review of ${right(f.trueMemory90)}, so it misses ${listed(reference)}. The default parameters take
${reviews(f.adaptive90)} for ${right(f.adaptive90)}; the fitted ones ${reviews(f.adaptive90Fitted)} for
${right(f.adaptive90Fitted)}, missing ${listed(fitted)}. The reviews budget thus lies at about what this
learner allows at 90 % even to a perfect model of its memory, and the fitted parameters, closer to the
desired retention than the defaults, spend more reviews than that model would for less retention.
Checks made once (2026-12-16, on the weaker learner at 90 %) found no other cause: the fit itself
(all 11 fits predict the newest fifth of the log better than the defaults); the one-day floor
(reviews of cards whose true stability is under a day, 5–7 % of them, are right 0.79–0.87 of the
time under every schedule, the reference too; the rest are right 0.889 of the time with fitted
parameters, 0.902 with the reference); the optimiser's bounds on the forgetting curve's exponent
(fitted 0.11–0.19 in the allowed 0.1–0.8, the true curve's being 1; set to 0.5 or 0.8 after each
fit: 0.878 or 0.880 right at 9,135 or 9,351 reviews, no better); and the single seed (the fitted
variant on 5 seeds: 9,356 reviews, 36 % fewer, for 0.885).
`;
}

function methodSection() {
  return `- Start-up: from the start of the process (a wrapper notes the wall clock and execs the program) to
  the page's \`decks-drawn\` performance mark (set once the deck list holds all its rows), read through
  WebDriver. Runs alternate between Lexivo and the baseline, WebKitGTK's MiniBrowser showing the same
  front-end from a loopback server (tools/serve.js); one warm-up run of each is not counted. MiniBrowser
  is sent to the page through WebDriver once its session is open (given the address on its command
  line it would load it beside a second tab of the session's, whose web process slows the page by
  some 300 ms here); its window keeps its default size. The second row is the page's own part, from
  navigation start (performance.timeOrigin) to the mark.
- Page scheme: Google Benchmark, one request (resolve, look up, decode, pick the type) against
  \`BrotliDecoderDecompress\` alone on the same stored bytes, in CPU time of the thread. Every
  repetition takes both in turns (batches of some 200 µs, which side goes first alternating) and
  yields its own ratio; the figure is the median of those ratios, the spread their lowest and highest.
  The repetitions of the four files are interleaved at random. The benchmark runs five times in a row
  (BENCH_PAGE_SCHEME_RUNS); a row's ratio is the highest of its runs', each run's listed beside it.
- One answer: the real host with a progress document of 0, 1,000, 10,000 and 50,000 word entries written
  before it starts; a flashcard session of the a1 deck, each card turned, then Enter pressed through
  WebDriver. The time runs from the Enter key event in the page to the next card in the page with its
  layout done. The baseline is the host's own replace-the-document routine (temporary file, write,
  fsync, rename, folder fsync) on the same document, wall clock.
- Memory: resident sets (VmRSS) of the program and its WebKitWebProcess once the deck list is drawn
  and after a 50-card session (each card turned and answered right through the page's own functions),
  3 s after each step. MiniBrowser gets one maximized window, the page sent to its session's tab,
  and plays media as the program does (no gesture needed, autoplay allowed). VmRSS counts shared
  pages in every process that maps them: the frame buffers the web process shares with the program
  show up in both (RssShmem in /proc/<pid>/status). Lexivo composites without the GPU (its web view's
  hardware acceleration policy is "never"); MiniBrowser keeps its default, as a browser would.
- Sync: the merge on the real host (bench/js/sync-host.js), a progress document of 20,000 entries,
  sync turned on through the page (every entry's baseline goes to the folder), then another computer's
  files of 10,000 new answers to 7,854 of those words (every second one through the adaptive schedule)
  are moved into the folder and the page's own merge (syncMergeNow) is timed in the page from its call
  to the merged progress stored and the host told. A fresh program and data folder each run. Measured
  apart, with Google Benchmark (bench/sync_bench.cpp, wall clock): the host's merge of the same kind of
  answers into a fresh data folder (checked, kept, put into the review log, handed over as text), and
  the page's replay in Node (bench/js/sync.js), each named word's events played through the rules on top
  of a baseline per word. The scan is a merge at start with 5 other devices' files of 200,000 answers
  each in the folder, all read before, and a review log of 200,000 rows: the host compares each file's
  size with its records and reads none. Sync on, one answer: as "One answer" at 1,000 entries with sync
  turned on first, so each answer's event goes to the folder while the next ones are given; every answer
  but the last must be in the folder at the end.
- Speech: Google Benchmark, wall clock. The first synthesis speaks "Vou pedir o pequeno-almoço no
  quarto." with the pt voice into an emptied cache (espeak-ng run as a child with its time limit, the
  WAV checked and kept); the baseline starts espeak-ng on the same sentence and waits for it. The cache
  hit asks for the same sentence again.
- Conjugation: the 30 forms of fazer's table asked of the running generator (lt-proc -z) and read
  back, against one form asked of it.
- Fitting the schedule (bench/js/schedule-fit.js): the real host with a review log of 10,000 flashcard
  reviews of a learner the default parameters do not suit (tests/fixtures/review-history.js) and a
  progress document of 1,000 entries. One fit through the page's own function, from the call to its
  answer (the page reads the mode's rows as one JSON text from the host and posts it; the worker
  parses it, builds the histories, runs the optimiser twice and scores both parameter sets), with
  nothing else on the page, so the timer below shows the fit's own tasks on the page's thread. The
  answers of one session are then timed as in "One answer" three times over: alone (the baseline),
  beside another program that keeps one of the two processors busy (what the fit's worker costs the
  page by its share of the processors alone), and while fits run back to back. Meanwhile a 5 ms timer
  on the page's thread notes how late it fires: the latest tick bounds the longest task the thread ran.
- Size: the executable as built against build/generated-assets/assets.bin, the Brotli blob it embeds.
- Every program runs under Xvfb with openbox, a D-Bus session bus and a kept GStreamer registry, as on
  a desktop: without a bus each media element has the web process fork in search of dbus-launch.`;
}

function markdownOf(results) {
  const m = results.machine;
  return `# Benchmark results

Written by \`make bench\` (tools/run-bench). Every baseline was measured in the same run as the figure
beside it; the ratio is Lexivo's figure over the baseline's.

- Date: ${results.date}
- Machine: ${m.cpus} × ${m.cpuModel}, ${mib(m.memoryBytes)} memory, ${m.os}
- Load average at the start and the end (other work shares the machine): ${m.loadStart} / ${m.loadEnd}
- Commit: ${m.commit}

${tableOf(rowsOf(results))}

## How each figure is taken

${methodSection()}
## The review schedules over a simulated year

${results.schedules ? scheduleSection(results.schedules) : 'Not run.'}

## Samples

${samplesSection(results)}
`;
}

module.exports = { rowsOf, tableOf, markdownOf, pageSchemeRows, withPageSchemeReplaced, withSchedulesReplaced, withSyncReplaced };
