'use strict';
// Starting and ending the program itself: exit statuses, Ctrl+Q, and two instances side by side.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { APP, startDisplay, waitFor } = require('./harness.js');

function launch(env) {
  const child = spawn(APP, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  child.stderrText = '';
  child.stderr.on('data', (chunk) => { child.stderrText += chunk; });
  child.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return child;
}

function visibleWindows(display) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Lexivo$'], { env: { ...process.env, DISPLAY: display } })
      .toString().trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

test('without a display the program stops with status 101 and says why', async () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = launch(env);
  assert.equal(await child.exited, 101);
  assert.match(child.stderrText, /running the application failed/);
});

test('two instances run at once, and Ctrl+Q ends one with status 0', async (t) => {
  const display = await startDisplay();
  t.after(() => display.stop());
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-lifecycle-'));
  const env = { ...process.env, DISPLAY: display.display, HOME: home, XDG_DATA_HOME: path.join(home, 'data') };
  const first = launch(env);
  const second = launch(env);
  t.after(() => { first.kill(); second.kill(); });
  const windows = await waitFor(() => visibleWindows(display.display).length === 2 && visibleWindows(display.display),
    'two windows');

  execFileSync('xdotool', ['windowactivate', '--sync', windows[0], 'key', '--clearmodifiers', 'ctrl+q'],
    { env: { ...process.env, DISPLAY: display.display } });
  const code = await Promise.race([first.exited, second.exited]);
  assert.equal(code, 0);
  // xdotool's search can trip over the window being torn down, so ask again until the screen settles.
  await waitFor(() => visibleWindows(display.display).length === 1, 'one window left');
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal([first, second].filter((child) => child.exitCode === null).length, 1, 'the other instance keeps running');
  assert.equal(visibleWindows(display.display).length, 1);
});
