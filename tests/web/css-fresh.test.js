'use strict';
// The committed style sheets must be exactly what tools/build-css makes from the committed sources:
// a source edited without rebuilding (or a hand-edited CSS file) fails here.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const ROOT = path.join(__dirname, '..', '..');
const SCSS = path.join(ROOT, 'frontend', 'scss');
const OUTPUTS = ['main.css', 'main.css.map', 'main.min.css', 'main.min.css.map'];

test('committed CSS matches a fresh build of its SCSS sources', (t) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-css-'));
  t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
  // Building a copy of the sources keeps every relative path in the maps the same as in the repository.
  for (const name of fs.readdirSync(SCSS).filter((n) => n.endsWith('.scss'))) {
    fs.copyFileSync(path.join(SCSS, name), path.join(tmp, name));
  }
  execFileSync(path.join(ROOT, 'tools', 'build-css'), [tmp], { stdio: ['ignore', 'ignore', 'pipe'] });

  for (const name of OUTPUTS) {
    const committed = path.join(SCSS, name);
    assert.ok(fs.existsSync(committed), `${name} is missing: run tools/build-css`);
    assert.ok(fs.readFileSync(committed).equals(fs.readFileSync(path.join(tmp, name))),
      `${name} is stale: run tools/build-css`);
  }
});

test('source maps hold relative paths only', () => {
  for (const name of ['main.css.map', 'main.min.css.map']) {
    const map = JSON.parse(fs.readFileSync(path.join(SCSS, name), 'utf8'));
    assert.ok(map.sources.length > 0, name);
    for (const source of [map.file, map.sourceRoot, ...map.sources].filter(Boolean)) {
      assert.ok(!path.isAbsolute(source) && !/^[a-z]+:/i.test(source), `${name}: ${source}`);
    }
  }
});
