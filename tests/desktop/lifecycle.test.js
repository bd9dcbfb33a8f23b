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
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-lifecycle-'));
  const env = { ...process.env, DISPLAY: display.display, HOME: home, XDG_DATA_HOME: path.join(home, 'data') };
  const first = launch(env);
  const second = launch(env);
  t.after(async () => {
    for (const child of [first, second]) child.kill();
    await Promise.all([first.exited, second.exited]);
    await display.stop();
  });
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

test('Ctrl+Q while the update check hangs ends the program at once, its worker stopped first', async (t) => {
  const testBuild = path.join(path.dirname(APP), 'lexivo-update-test');
  const settings = JSON.parse(fs.readFileSync(path.join(path.dirname(APP), 'lexivo-update-test.json'), 'utf8'));
  // An update server that takes the connection and never says a word.
  const sockets = [];
  const server = require('node:net').createServer((socket) => {
    sockets.push(socket);
    socket.on('close', () => { socket.closedByPeer = true; });
    socket.resume(); // reads, so the end of the connection is seen
  });
  await new Promise((resolve) => server.listen(settings.port, '127.0.0.1', resolve));
  const display = await startDisplay();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-lifecycle-'));
  const env = { ...process.env, DISPLAY: display.display, HOME: home, XDG_DATA_HOME: path.join(home, 'data') };
  const child = spawn(testBuild, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  t.after(async () => {
    child.kill();
    await exited;
    for (const socket of sockets) socket.destroy();
    await new Promise((resolve) => server.close(resolve));
    await display.stop();
  });
  await waitFor(() => sockets.length === 1, 'the check to reach the server', 30000);
  const [windowId] = await waitFor(() => visibleWindows(display.display).length === 1 && visibleWindows(display.display), 'the window');
  const asked = Date.now();
  execFileSync('xdotool', ['windowactivate', '--sync', windowId, 'key', '--clearmodifiers', 'ctrl+q'],
    { env: { ...process.env, DISPLAY: display.display } });
  const ended = await exited;
  assert.deepEqual(ended, { code: 0, signal: null }, stderr);
  assert.ok(Date.now() - asked < 5000, `ended after ${Date.now() - asked} ms`);
  await waitFor(() => sockets[0].closedByPeer, 'the transfer closed by the program', 2000);
});
