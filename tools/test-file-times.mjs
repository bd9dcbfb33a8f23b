// A node --test reporter that ends the run with each file's time: the sum of its top-level tests,
// slowest first (a browser's start and end in a file's hooks are not in it). Used beside the usual
// TAP output, so that a tier's slow files show in every run.
const files = new Map();

export default async function* testFileTimes(source) {
  for await (const event of source) {
    const { file, nesting, details } = event.data ?? {};
    if (!file || nesting !== 0 || (event.type !== 'test:pass' && event.type !== 'test:fail')) continue;
    const seen = files.get(file) ?? { ms: 0, tests: 0 };
    seen.ms += details?.duration_ms ?? 0;
    seen.tests += 1;
    files.set(file, seen);
  }
  const rows = [...files].sort((a, b) => b[1].ms - a[1].ms);
  yield `Time per file (the sum of its tests), slowest first:\n`;
  for (const [file, { ms, tests }] of rows) {
    yield `${(ms / 1000).toFixed(1).padStart(8)} s ${String(tests).padStart(4)} tests  ${file.replace(`${process.cwd()}/`, '')}\n`;
  }
}
