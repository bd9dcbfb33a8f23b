'use strict';
// The command line a Linux user expects, read before GTK starts: --version and --help work without a
// display and open no window, an unknown option is one line on standard error and status 2, and GTK's
// own options are still understood.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { APP } = require('./harness.js');

const VERSION = JSON.parse(fs.readFileSync(path.join(__dirname, '..', '..', 'package.json'), 'utf8')).version;

function run(...args) {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = spawnSync(APP, args, { env, encoding: 'utf8', timeout: 20000 });
  return { status: result.status, out: result.stdout, err: result.stderr };
}

test('--version, --help, GTK\'s own options and unknown ones, without a display', () => {
  assert.deepEqual(run('--version'), { status: 0, out: `Lexivo ${VERSION}\n`, err: '' });
  const help = run('--help');
  assert.equal(help.status, 0);
  for (const option of ['--version', '--automation', '--help', '--help-gtk', '--display']) assert.match(help.out, new RegExp(`${option}\\b`));
  assert.deepEqual(run('--display=:99', '--version'), { status: 0, out: `Lexivo ${VERSION}\n`, err: '' }, 'a GTK option');
  for (const args of [['--bogus'], ['--version', 'stray'], ['-x']]) {
    const refused = run(...args);
    assert.equal(refused.status, 2, args.join(' '));
    assert.equal(refused.out, '');
    assert.equal(refused.err.trim().split('\n').length, 1, `one line: ${refused.err}`);
    assert.match(refused.err, /^lexivo: .*lexivo --help/);
  }
});
