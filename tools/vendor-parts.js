'use strict';
// What the optimiser library (npm fsrs-browser) is made of, each part with its own licence: its own
// JavaScript under BSD-3-Clause, a worker helper of wasm-bindgen-rayon under Apache-2.0, and the
// Rust crates compiled into its WebAssembly. The crates are the ones whose source paths the binary
// names (its panic locations) and the tools its "producers" section names; tools/copy-vendor checks
// the binary against this list, so a new version that brings another crate stops the build until
// the crate and its licence are listed here. tools/copy-vendor and tools/deb-copyright read it.

const FSRS_BROWSER_HELPER = 'snippets/wasm-bindgen-rayon-38edf6e439f6d70d/src/workerHelpers.js';

// name → [version, licence (SPDX), copyright holder]; "git" for the crates the package builds from
// its own submodules (their paths name no version).
const FSRS_BROWSER_CRATES = {
  fsrs: ['git (fsrs-rs, 5.2)', 'BSD-3-Clause', 'Open Spaced Repetition'],
  'burn-autodiff': ['git', 'MIT OR Apache-2.0', 'the Burn developers (Tracel Technologies)'],
  'burn-common': ['git', 'MIT OR Apache-2.0', 'the Burn developers (Tracel Technologies)'],
  'burn-core': ['git', 'MIT OR Apache-2.0', 'the Burn developers (Tracel Technologies)'],
  'burn-ndarray': ['git', 'MIT OR Apache-2.0', 'the Burn developers (Tracel Technologies)'],
  'burn-tensor': ['git', 'MIT OR Apache-2.0', 'the Burn developers (Tracel Technologies)'],
  bytemuck: ['1.23.1', 'Zlib OR Apache-2.0 OR MIT', 'Lokathor'],
  chrono: ['0.4.42', 'MIT OR Apache-2.0', 'the Chrono contributors'],
  console_error_panic_hook: ['0.1.7', 'Apache-2.0 OR MIT', 'Nick Fitzgerald'],
  'crossbeam-channel': ['0.5.12', 'MIT OR Apache-2.0', 'the Crossbeam Project Developers'],
  'crossbeam-epoch': ['0.9.18', 'MIT OR Apache-2.0', 'the Crossbeam Project Developers'],
  dlmalloc: ['0.2.8', 'MIT OR Apache-2.0', 'Alex Crichton'],
  hashbrown: ['0.15.2', 'MIT OR Apache-2.0', 'Amanieu d\'Antras'],
  itertools: ['0.14.0', 'MIT OR Apache-2.0', 'bluss'],
  'js-sys': ['0.3.77', 'MIT OR Apache-2.0', 'the wasm-bindgen Developers'],
  ndarray: ['0.16.1', 'MIT OR Apache-2.0', 'bluss and the ndarray developers'],
  once_cell: ['1.21.3', 'MIT OR Apache-2.0', 'Aleksey Kladov'],
  rand: ['0.9.2', 'MIT OR Apache-2.0', 'the Rand Project Developers and the Rust Project Developers'],
  'rayon-core': ['1.13.0', 'MIT OR Apache-2.0', 'Niko Matsakis and Josh Stone'],
  'wasm-bindgen': ['0.2.100', 'MIT OR Apache-2.0', 'the wasm-bindgen Developers'],
  'wasm-bindgen-rayon': ['(its thread-pool glue; version not named)', 'Apache-2.0', 'Google Inc.'],
  'Rust standard library': ['1.88.0-nightly', 'MIT OR Apache-2.0', 'the Rust Project Developers'],
};

// The crates a WebAssembly binary names in its source paths: crates.io ones as "name-version", the
// package's own submodules by their folder.
function cratesNamedIn(wasmBytes) {
  const text = wasmBytes.toString('latin1');
  const named = new Set();
  for (const match of text.matchAll(/index\.crates\.io-[0-9a-f]+\/([A-Za-z0-9_-]+?)-(\d+\.\d+\.\d+)\//g)) named.add(match[1]);
  for (const match of text.matchAll(/\/crates\/(burn-[a-z-]+)\/src\//g)) named.add(match[1]);
  if (/\/fsrs-rs\/src\//.test(text)) named.add('fsrs');
  return [...named].sort();
}

module.exports = { FSRS_BROWSER_HELPER, FSRS_BROWSER_CRATES, cratesNamedIn };
