'use strict';
// Runs the Google Benchmark programs and reduces their repetitions to medians and spreads.
// Repetitions are interleaved at random, so a burst of load from other work on the machine does
// not fall on one benchmark alone.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { summary } = require('./stats.js');

function runGoogleBenchmark(program, args, repetitions) {
  const out = execFileSync(program, [
    `--benchmark_repetitions=${repetitions}`,
    '--benchmark_enable_random_interleaving=true',
    '--benchmark_min_time=0.2',
    '--benchmark_format=json',
    ...args,
  ], { maxBuffer: 64 * 1024 * 1024, stdio: ['ignore', 'pipe', 'pipe'] });
  const runs = {};
  for (const run of JSON.parse(out.toString()).benchmarks) {
    if (run.run_type !== 'iteration') continue;
    const name = run.run_name || run.name;
    (runs[name] = runs[name] || { label: run.label || '', unit: run.time_unit, real: [], cpu: [], counters: {} });
    runs[name].real.push(run.real_time);
    runs[name].cpu.push(run.cpu_time);
    // What the benchmark itself reported for the repetition (state.counters), one list per name.
    for (const [key, value] of Object.entries(run)) {
      if (typeof value !== 'number' || GOOGLE_BENCHMARK_FIELDS.has(key)) continue;
      (runs[name].counters[key] = runs[name].counters[key] || []).push(value);
    }
  }
  for (const run of Object.values(runs)) {
    run.real = summary(run.real);
    run.cpu = summary(run.cpu);
  }
  return runs;
}

const GOOGLE_BENCHMARK_FIELDS = new Set(['family_index', 'per_family_instance_index', 'repetitions', 'repetition_index',
  'threads', 'iterations', 'real_time', 'cpu_time']);

// Serving against Brotli alone, taken in turns within each repetition (CPU time: on a shared machine
// the wall clock also counts the time other work held the processor). The figure is the median of
// the repetitions' own ratios, so a burst of load that slows one repetition slows both sides of it.
function measurePageScheme(benchDir, repetitions) {
  const runs = runGoogleBenchmark(path.join(benchDir, 'lexivo_bench_page_scheme'), [], repetitions);
  return Object.entries(runs).filter(([name]) => name.startsWith('serve-vs-brotli/')).map(([name, run]) => ({
    file: name.slice('serve-vs-brotli/'.length),
    path: run.label,
    ratios: run.counters.ratio,
    ratio: summary(run.counters.ratio),
    serve: summary(run.counters.serve_us),
    brotli: summary(run.counters.brotli_us),
  }));
}

// The host's own replace-the-document routine on the documents the answer benchmark uses.
function measureDocumentWrite(benchDir, workDir, documents, repetitions) {
  const folder = path.join(workDir, 'write-baseline');
  fs.mkdirSync(folder, { recursive: true });
  const args = [folder];
  for (const [name, text] of Object.entries(documents)) {
    const file = path.join(workDir, `document-${name}.json`);
    fs.writeFileSync(file, text);
    args.push(`${name}=${file}`);
  }
  const runs = runGoogleBenchmark(path.join(benchDir, 'lexivo_bench_data_write'), args, repetitions);
  const result = {};
  for (const [name, run] of Object.entries(runs)) result[name.replace(/^write\+fsync\//, '').replace(/\/real_time$/, '')] = run;
  return result;
}

// Own cards spoken and conjugated: first and cached synthesis of a sentence, one conjugation table,
// each with the bare tool's cost beside it (espeak-ng alone; one form from the same generator).
function measureLanguage(benchDir, workDir, repetitions) {
  const folder = path.join(workDir, 'language');
  fs.mkdirSync(folder, { recursive: true });
  const runs = runGoogleBenchmark(path.join(benchDir, 'lexivo_bench_language'), [folder], repetitions);
  const result = {};
  for (const [name, run] of Object.entries(runs)) result[name.replace(/\/real_time$/, '')] = run;
  return result;
}

module.exports = { runGoogleBenchmark, measurePageScheme, measureDocumentWrite, measureLanguage };
