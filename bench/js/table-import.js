'use strict';
// Importing a spreadsheet of 10,000 rows into an own deck on the real host: from handing the text to
// the editor's import (as the file dialog would) through the preview and "Import" to the deck file
// written and the editor drawn again, each run into a fresh deck.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { waitFor } = require('../../tests/desktop/harness.js');
const { startBrowser } = require('./browser.js');
const { decksDrawnAt } = require('./page.js');

const ROWS = 10000;

function tableText() {
  const rows = ['Portugiesisch;Deutsch;Englisch'];
  for (let i = 0; i < ROWS; i++) rows.push(`"palavra; número ${i}";Wort Nummer ${i};word number ${i}`);
  return rows.join('\r\n');
}

async function timeOneImport(browser, text) {
  await browser.run(() => new Promise((resolve, reject) => {
    createDeckAndEdit().then(() => setTimeout(resolve, 300), reject);
  }));
  await waitFor(() => browser.run(() => Boolean(document.getElementById('table-import-btn'))), 'the editor', 10000);
  await browser.run((t) => {
    window.__importDone = null;
    const from = performance.now();
    importTableText(t)
      .then(() => confirmTableImport())
      .then(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))))
      .then(() => {
        window.__importDone = { ms: performance.now() - from, cards: document.getElementById('editor-more') ? 'many' : 'few' };
      });
  }, text);
  const done = await waitFor(() => browser.run(() => window.__importDone), 'the import', 60000);
  return done.ms;
}

async function measureTableImport({ display, app, runs, log }) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-bench-import-'));
  const browser = await startBrowser(display, { binary: app, args: ['--automation'], home });
  try {
    await decksDrawnAt(browser);
    const text = tableText();
    const samples = [];
    for (let i = 0; i < runs; i++) samples.push(await timeOneImport(browser, text));
    log(`table import, ${ROWS} rows: ${samples.map((v) => v.toFixed(0)).join(' ')} ms`);
    return samples;
  } finally {
    await browser.close();
  }
}

module.exports = { measureTableImport, ROWS };
