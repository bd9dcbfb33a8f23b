'use strict';
// A test file whose servers could reach out (a sync engine looks for peers, relays and updates) runs
// again inside a network namespace of its own, where only a loopback exists: the display, the session
// bus, the drivers, the programs and the engines all start in there, since sockets do not cross
// namespaces. Outside, the file is one test that runs that copy and passes when it passes; it fails,
// never skips, when the namespace cannot be made.
//
//   if (inOwnNetwork(__filename)) { …the file's tests… }
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');

const INSIDE = 'LEXIVO_OWN_NETWORK';

// Whether this process is the copy inside the namespace; outside, the test that runs it is declared.
function inOwnNetwork(file, { timeout } = {}) {
  if (process.env[INSIDE] === '1') return true;
  test(`${path.basename(file)}, in a network namespace of its own`, { timeout }, async () => {
    const env = { ...process.env, [INSIDE]: '1' };
    // The shared display outside is not this namespace's: the copy starts its own.
    delete env.LEXIVO_TEST_DISPLAY;
    delete env.DBUS_SESSION_BUS_ADDRESS;
    // A test runner that finds itself inside another one's test runs nothing and passes.
    delete env.NODE_TEST_CONTEXT;
    const child = spawn('unshare', ['--net', '--', 'sh', '-c', 'ip link set lo up && exec "$0" "$@"',
      process.execPath, '--test', '--test-reporter=tap', file], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    const keep = (chunk) => {
      output += chunk;
      process.stderr.write(chunk);
    };
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
    const [code, signal] = await new Promise((resolve, reject) => {
      child.once('error', reject);
      child.once('close', (c, s) => resolve([c, s]));
    });
    assert.equal(code, 0, `the copy in its own network namespace failed (${code ?? signal}):\n${output}`);
    assert.match(output, /^# pass [1-9]/m, 'the copy ran its tests');
  });
  return false;
}

// A D-Bus session bus for the programs started here, as a desktop has one (else each media element
// has the web process look for a way to start one).
function startSessionBus() {
  return new Promise((resolve, reject) => {
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    bus.once('error', (e) => reject(new Error(`dbus-daemon could not start (${e.message}): run tools/install-deps`)));
    bus.once('exit', (code) => reject(new Error(`dbus-daemon ended (${code})`)));
    let text = '';
    bus.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        process.env.DBUS_SESSION_BUS_ADDRESS = text.trim();
        resolve({ address: text.trim(), stop: () => bus.kill() });
      }
    });
  });
}

module.exports = { inOwnNetwork, startSessionBus };
