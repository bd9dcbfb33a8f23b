'use strict';
// A served copy of the real page whose deck folder is a fixture folder: a temporary site of
// symbolic links to the front-end, with data/flashcards/ pointing at the fixture. The page shell
// and scripts stay the real ones, and the loopback server lists the fixture folder like any folder.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { FRONTEND, startServer } = require('./harness.js');

const SHELL = ['index.html', 'js', 'scss', 'fonts', 'sounds'];

async function startDeckSite(decksDir) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-decks-'));
  for (const name of SHELL) fs.symlinkSync(path.join(FRONTEND, name), path.join(root, name));
  fs.mkdirSync(path.join(root, 'data'));
  fs.symlinkSync(path.resolve(decksDir), path.join(root, 'data', 'flashcards'));
  const server = await startServer(root);
  return {
    url: server.url,
    close: async () => {
      await server.close();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

module.exports = { startDeckSite };
