'use strict';
// Loads rule scripts of the page into one bare script context, as the page loads them: classic
// scripts sharing one global scope, with no DOM. Names they declare are read back with `get`.
const fs = require('node:fs');
const path = require('node:path');
const url = require('node:url');
const vm = require('node:vm');

const FRONTEND = path.join(__dirname, '..', '..', 'frontend');
const RULES = path.join(FRONTEND, 'js', 'rules');

// A name like 'vendor/ts-fsrs/index.umd.js' loads that library of the page (as tools/copy-vendor
// puts it there) into the same scope.
function loadRules(...names) {
  // What every page has of the platform and the rules use: decoding bytes as text.
  const context = vm.createContext({ TextDecoder });
  for (const name of names) {
    const file = name.startsWith('vendor/') ? path.join(FRONTEND, name) : path.join(RULES, `${name}.js`);
    vm.runInContext(fs.readFileSync(file, 'utf8'), context, { filename: file });
  }
  // Top-level const and let live in the scripts' shared scope, not on the global object.
  const get = (expression) => vm.runInContext(expression, context);
  return { get };
}

// The page's optimiser (vendor/fsrs-browser, an ES module with its WebAssembly), as its worker runs
// it: one thread, no pool. Its glue looks for a worker's global `self` and listens for messages on
// it (for a pool it never starts here), so Node gets a stand-in first. Resolves the module.
let _optimiser = null;
function loadOptimiser() {
  if (!_optimiser) {
    globalThis.self = globalThis.self || globalThis;
    if (typeof globalThis.addEventListener !== 'function') globalThis.addEventListener = () => {};
    const folder = path.join(FRONTEND, 'vendor', 'fsrs-browser');
    _optimiser = import(url.pathToFileURL(path.join(folder, 'fsrs_browser.js')).href).then(async (module) => {
      await module.default({ module_or_path: fs.readFileSync(path.join(folder, 'fsrs_browser_bg.wasm')) });
      return module;
    });
  }
  return _optimiser;
}

module.exports = { loadRules, loadOptimiser };
