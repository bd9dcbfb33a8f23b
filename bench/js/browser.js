'use strict';
// Starts a WebKitGTK program (lexivo, or MiniBrowser as the baseline) under WebKitWebDriver and
// talks W3C WebDriver to it with plain fetch. The program is started through a two-line wrapper
// that notes the wall-clock time and its own pid before it execs the program, so a figure can run
// from the very start of the process to a mark the page sets.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const { waitFor } = require('../../tests/desktop/harness.js');

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
// The baseline plays media as the program does (no gesture needed, autoplay allowed), so both load
// and play the same recordings and effects during a session.
const MINIBROWSER_ARGS = ['--automation', '--media-playback-requires-user-gesture=false', '--autoplay-policy=allow'];

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// bash's $EPOCHREALTIME needs no extra process, so the stamp is taken a moment before the exec.
function writeWrapper(home, binary) {
  const stampFile = path.join(home, 'started');
  const wrapper = path.join(home, 'start-program');
  fs.writeFileSync(wrapper,
    `#!/bin/bash\nprintf '%s %s\\n' "$EPOCHREALTIME" "$$" > '${stampFile}'\nexec '${binary}' "$@"\n`, { mode: 0o755 });
  return { wrapper, stampFile };
}

class Browser {
  constructor({ base, id, driver, home, stampFile }) {
    Object.assign(this, { base, id, driver, home, stampFile });
  }

  // Wall-clock start of the program in milliseconds, and its pid.
  started() {
    const [seconds, pid] = fs.readFileSync(this.stampFile, 'utf8').trim().split(' ');
    return { startMs: Number(seconds) * 1000, pid: Number(pid) };
  }

  async command(method, suffix, body) {
    const response = await fetch(`${this.base}/session/${this.id}${suffix}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${suffix}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  // Runs the function source `fn` in the page and returns what its promise gives; a rejection in the
  // page becomes a rejection here.
  async run(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
        .then((value) => done({ ok: true, value: value === undefined ? null : value }),
              (error) => done({ ok: false, error: String(error && error.stack || error) }));`;
    const outcome = await this.command('POST', '/execute/async', { script, args });
    if (!outcome.ok) throw new Error(`in the page: ${outcome.error}`);
    return outcome.value;
  }

  // A real key press through the driver, as the learner's keyboard would give it.
  async pressKey(key) {
    await this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [
      { type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }] });
  }

  async close() {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' });
    } catch {
      // the program may already be gone
    }
    this.driver.kill();
    await new Promise((resolve) => (this.driver.exitCode !== null ? resolve() : this.driver.once('exit', resolve)));
  }
}

// `home` becomes HOME and the XDG folders of the program, fresh for every start unless given.
async function startBrowser(display, { binary, args = [], home } = {}) {
  home = home || fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-bench-'));
  const { wrapper, stampFile } = writeWrapper(home, binary);
  const port = await freePort();
  const log = fs.openSync(path.join(home, 'driver.log'), 'a');
  const env = { ...process.env, DISPLAY: display, HOME: home, XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'), XDG_CONFIG_HOME: path.join(home, 'config') };
  delete env.WAYLAND_DISPLAY;
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', log, log] });
  fs.closeSync(log);
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, 'WebKitWebDriver');
  const response = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ capabilities: { alwaysMatch: {
      'webkitgtk:browserOptions': { binary: wrapper, args },
    } } }),
  });
  const json = await response.json();
  if (!response.ok) {
    driver.kill();
    throw new Error(`no WebDriver session for ${binary}: ${JSON.stringify(json.value)}`);
  }
  return new Browser({ base, id: json.value.sessionId, driver, home, stampFile });
}

module.exports = { MINIBROWSER, MINIBROWSER_ARGS, startBrowser };
