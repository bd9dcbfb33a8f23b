'use strict';
// The desktop tier: the real lexivo executable in a virtual X display with a window manager,
// driven through WebKitWebDriver over the W3C WebDriver protocol (plain fetch, no client library).
// HOME and XDG_DATA_HOME point into a fresh temporary folder for every app start.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');

const ROOT = path.join(__dirname, '..', '..');
const APP = process.env.LEXIVO_APP || path.join(ROOT, 'build', 'lexivo');
const IDENTIFIER = 'app.lexivo.Lexivo';
const SCREEN = { width: 1600, height: 1000 };
// WebDriver's codes for the keys that are no characters.
const KEY_CODES = { Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Control: '\uE009', Escape: '\uE00C', Space: ' ' };

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function requireTool(tool) {
  try {
    execFileSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' });
  } catch {
    throw new Error(`${tool} is missing: run tools/install-deps`);
  }
}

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

async function waitFor(check, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await check();
      if (value) return value;
    } catch (e) {
      lastError = e;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

// A new X display with openbox: without a window manager "maximized" means nothing.
async function newDisplay() {
  for (const tool of ['Xvfb', 'openbox', 'xprop']) requireTool(tool);
  const { xvfb, display } = await startXvfb();
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env: { ...process.env, DISPLAY: display } });
  const stop = async () => {
    wm.kill();
    await exited(wm);
    await endXvfb(xvfb, display);
  };
  // Windows mapped before the window manager runs would go unmanaged: wait until it has taken the screen.
  try {
    await waitFor(() => {
      if (wm.exitCode !== null || wm.signalCode !== null) throw new Error(`openbox ended (${wm.exitCode ?? wm.signalCode})`);
      return managedWindows(display) !== null;
    }, 'openbox', 20000);
  } catch (e) {
    await stop();
    throw e;
  }
  return { display, stop };
}

// Xvfb picks a free display number itself and names it (-displayfd) once it takes connections: a
// number chosen here could meet a display of a run beside this one, or the socket of one just ended.
async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  try {
    const number = await new Promise((resolve, reject) => {
      let text = '';
      const timer = setTimeout(() => reject(new Error('Xvfb took no display within 20 s')), 20000);
      xvfb.stdio[3].on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) {
          clearTimeout(timer);
          resolve(text.trim());
        }
      });
      xvfb.once('exit', (code, signal) => {
        clearTimeout(timer);
        reject(new Error(`Xvfb ended (${code ?? signal}) before it took a display`));
      });
    });
    return { xvfb, display: `:${number}` };
  } catch (e) {
    xvfb.kill('SIGKILL');
    throw e;
  }
}

// Xvfb now and then sleeps through its SIGTERM and would run on, idle, holding its display number:
// it is asked again until it ends, and killed (its lock and socket removed) if it never does.
async function endXvfb(xvfb, display) {
  const gone = exited(xvfb);
  for (let i = 0; i < 10; i++) {
    xvfb.kill();
    if (await Promise.race([gone.then(() => true), sleep(500).then(() => false)])) return;
  }
  xvfb.kill('SIGKILL');
  await gone;
  const n = display.slice(1);
  for (const file of [`/tmp/.X${n}-lock`, `/tmp/.X11-unix/X${n}`]) fs.rmSync(file, { force: true });
}

// Resolves once `child` has ended, also when it already has (by a signal, too).
function exited(child) {
  return new Promise((resolve) => (child.exitCode !== null || child.signalCode !== null ? resolve() : child.once('exit', resolve)));
}

// The windows the window manager holds on `display` (its _NET_CLIENT_LIST), or null before it runs.
function managedWindows(display) {
  let out;
  try {
    out = execFileSync('xprop', ['-root', '_NET_CLIENT_LIST'], { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'] })
      .toString();
  } catch {
    return null;
  }
  if (/not found|no such atom/.test(out)) return null;
  return out.match(/0x[0-9a-f]+/g) || [];
}

// One display for the whole test file. The desktop tier (tools/run-desktop) starts one display for
// all its files and names it in LEXIVO_TEST_DISPLAY: a file then finds it empty, and must leave it
// so, every window it opened closed (its stop() fails otherwise, naming what was left).
async function startDisplay() {
  for (const tool of ['WebKitWebDriver']) requireTool(tool);
  if (!fs.existsSync(APP)) throw new Error(`${APP} is missing: build it first (make build)`);
  const shared = process.env.LEXIVO_TEST_DISPLAY;
  if (!shared) return newDisplay();
  await displayEmpty(shared, 'before the test');
  return { display: shared, stop: () => displayEmpty(shared, 'after the test') };
}

async function displayEmpty(display, when) {
  let left = [];
  try {
    await waitFor(() => {
      left = managedWindows(display);
      return left !== null && left.length === 0;
    }, 'no windows', 10000);
  } catch {
    const names = (left || []).map((id) => {
      try {
        return execFileSync('xprop', ['-id', id, 'WM_NAME', '_NET_WM_PID'], { env: { ...process.env, DISPLAY: display } })
          .toString().trim().replace(/\n/g, ', ');
      } catch {
        return id;
      }
    });
    throw new Error(`windows still open on the shared display ${when}: ${names.join('; ') || 'no window manager'}`);
  }
}

// Whether `pid` still runs: a process that ended but is not yet reaped (a zombie) has ended.
function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) [ZX] /s.test(stat);
  } catch {
    return false;
  }
}

// `pid` and every process below it, as they are now.
function processTree(pid) {
  const all = [];
  const walk = (parent) => {
    let children = [];
    try {
      children = execFileSync('pgrep', ['-P', String(parent)]).toString().trim().split('\n').filter(Boolean).map(Number);
    } catch {
      // none
    }
    for (const child of children) {
      all.push(child);
      walk(child);
    }
  };
  all.push(pid);
  walk(pid);
  return all;
}

class WebDriverSession {
  constructor(base, id, driver, logFile, home) {
    this.base = base;
    this.id = id;
    this.driver = driver;
    this.logFile = logFile;
    this.home = home;
  }

  get dataDir() {
    return path.join(this.home, 'data', IDENTIFIER);
  }

  // A page that stops answering (a hung web process) fails the step within a minute instead of
  // holding the test until the HTTP client gives up.
  async command(method, suffix, body) {
    const response = await fetch(`${this.base}/session/${this.id}${suffix}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60000),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${suffix}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  // Runs `fn` (a function source) in the page with `args`; its promise's outcome comes back as
  // {ok, value} or {ok: false, error}, so rejections with plain strings survive the trip.
  async run(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
        .then((value) => done({ ok: true, value: value === undefined ? null : value }),
              (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error) }));`;
    return this.command('POST', '/execute/async', { script, args });
  }

  async invoke(command, args) {
    return this.run('(c, a) => __HOST_BRIDGE__.invoke(c, a)', command, args);
  }

  async find(css) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: css });
    return Object.values(found)[0];
  }

  // A real click through the driver: the pointer goes to the element's centre, as a learner's would.
  async click(css) {
    const id = await this.find(css);
    await this.command('POST', `/element/${id}/click`, {});
  }

  async text(css) {
    return this.command('GET', `/element/${await this.find(css)}/text`);
  }

  async visible(css) {
    return this.command('GET', `/element/${await this.find(css)}/displayed`);
  }

  // Real key presses through the driver, delivered to whatever has the focus, one after the other. Each
  // entry is the name of a key in KEY_CODES ('Tab'), a chord of such names (['Shift', 'Tab']) or text to type.
  async keys(...presses) {
    const code = (k) => KEY_CODES[k] || k;
    const actions = [];
    const chord = (held) => {
      actions.push(...held.map((value) => ({ type: 'keyDown', value })));
      actions.push(...held.slice().reverse().map((value) => ({ type: 'keyUp', value })));
    };
    for (const press of presses) {
      if (Array.isArray(press)) chord(press.map(code));
      else if (KEY_CODES[press]) chord([KEY_CODES[press]]);
      else for (const ch of press) chord([ch]);
    }
    await this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  log() {
    return fs.readFileSync(this.logFile, 'utf8');
  }

  async screenshot(file) {
    const png = await this.command('GET', '/screenshot');
    fs.writeFileSync(file, Buffer.from(png, 'base64'));
  }

  // The program (the driver's child: a wrapper execs it in place) and the web view's processes below it.
  processes() {
    const [program] = processTree(this.driver.pid).slice(1);
    return { program, all: program ? processTree(program) : [] };
  }

  // Ends the session, which closes the window and so ends the program, and waits until the program
  // and every process of its web view have ended: a web process still storing, or a window still
  // open, must not meet the next test, nor a look at the data folder after this. A program that does
  // not end is a fault of its own; it is ended here so that it cannot spoil what follows.
  async close() {
    const { all } = this.processes();
    const ended = () => !all.some(running);
    let closed = false;
    try {
      const response = await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE', signal: AbortSignal.timeout(10000) });
      closed = response.ok;
    } catch {
      // the program may already be gone
    }
    const hung = closed && !(await waitFor(ended, 'the program to end', 20000).catch(() => false));
    this.driver.kill();
    await exited(this.driver);
    if (!hung && (await waitFor(ended, 'the program to end', 10000).catch(() => false))) return;
    const left = all.filter(running);
    if (!hung && left.length === 0) return;
    for (const pid of left) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // ended meanwhile
      }
    }
    throw new Error(`the program's processes ${left.join(', ')} did not end with its session` +
      `${closed ? ' (its window was closed)' : ' (the session could not be closed)'}`);
  }
}

// GStreamer's sink for the JACK sound server is tried where no other sink works (no sound server and
// no sound card, as under test). Opening it opens a database that JACK's client library shares across
// the machine (/dev/shm/jack_db-<uid>): a program killed meanwhile (the kill test kills at random)
// leaves its lock held for good, and from then on every media element of every program on the machine
// hangs as it starts, its page with it when the element is paused. Programs under test never try JACK,
// so no test can leave the machine so, nor meet it so.
function withoutJack(env) {
  const ranks = env.GST_PLUGIN_FEATURE_RANK;
  return ranks ? `${ranks},jackaudiosink:NONE` : 'jackaudiosink:NONE';
}

// Where GStreamer keeps what it found of its plug-ins. Its default place is in the cache folder,
// fresh for every start here: each start's first media element would wait for a scan of every
// plug-in, seconds long, and under load long enough for the scan to time out and leave plug-ins out
// (every sound then fails). One registry, built once before the first start, serves every start;
// GStreamer still looks at each plug-in file's time and size and scans only what changed.
function gstreamerRegistry() {
  if (process.env.GST_REGISTRY) return process.env.GST_REGISTRY;
  const file = path.join(os.tmpdir(), `lexivo-tests-gstreamer-${process.getuid()}`, 'registry.bin');
  if (!fs.existsSync(file)) {
    requireTool('gst-inspect-1.0');
    fs.mkdirSync(path.dirname(file), { recursive: true });
    // GStreamer writes it aside and renames it into place: a run beside this one never reads half of it.
    execFileSync('gst-inspect-1.0', ['coreelements'], {
      env: { ...process.env, GST_REGISTRY: file, GST_PLUGIN_FEATURE_RANK: withoutJack(process.env) }, stdio: 'ignore' });
  }
  process.env.GST_REGISTRY = file;
  return file;
}

let programsStarted = 0;

// Where the driver's and the program's output goes: into the data's home, or, when the desktop tier
// keeps every test's output (LEXIVO_TEST_LOGS), into that folder, where it outlives the home.
function programLogFile(home) {
  const folder = process.env.LEXIVO_TEST_LOGS;
  if (!folder) return path.join(home, 'driver.log');
  fs.mkdirSync(folder, { recursive: true });
  const file = path.join(folder, `program-${++programsStarted}.log`);
  fs.writeFileSync(file, `# started ${new Date().toISOString()}, home ${home}\n`);
  return file;
}

// Starts WebKitWebDriver, which starts lexivo --automation, and opens a session on its window.
// `binary` stands in for the program (a wrapper that starts it in another way); `env` adds to or
// overrides the environment, XDG folders included.
async function startApp(display, { home, binary = APP, env: extraEnv = {} } = {}) {
  home = home || fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-desktop-'));
  const port = await freePort();
  const logFile = programLogFile(home);
  const log = fs.openSync(logFile, 'a');
  const env = { ...process.env, DISPLAY: display, HOME: home, XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'), XDG_CONFIG_HOME: path.join(home, 'config'),
    PATH: `${path.join(home, 'bin')}:${process.env.PATH}`, GST_PLUGIN_FEATURE_RANK: withoutJack(process.env),
    GST_REGISTRY: gstreamerRegistry(), ...extraEnv };
  delete env.WAYLAND_DISPLAY;
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', log, log] });
  fs.closeSync(log);
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, 'WebKitWebDriver');
  const response = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ capabilities: { alwaysMatch: {
      'webkitgtk:browserOptions': { binary, args: ['--automation'] },
    } } }),
  });
  const json = await response.json();
  if (!response.ok) {
    driver.kill();
    throw new Error(`no WebDriver session: ${JSON.stringify(json.value)}\n${fs.readFileSync(logFile, 'utf8')}`);
  }
  const session = new WebDriverSession(base, json.value.sessionId, driver, logFile, home);
  await waitFor(async () => (await session.run('() => document.readyState')).value === 'complete', 'the page');
  return session;
}

// Tests run as root, where the kernel ignores permission bits: a wrapper in `dir` starts the program
// without the two capabilities that let root ignore them, so chmod means to it what it means to any
// user. The program itself stays root, with its display and folders.
function withoutRootOverride(dir) {
  if (process.getuid() !== 0) return APP;
  execFileSync('sh', ['-c', 'command -v setpriv'], { stdio: 'ignore' });
  const file = path.join(dir, 'lexivo-without-dac-override');
  fs.writeFileSync(file, `#!/bin/sh\nexec setpriv --bounding-set=-dac_override,-dac_read_search -- '${APP}' "$@"\n`,
    { mode: 0o755 });
  return file;
}

// What the window manager sees of the app's window, through xdotool/xprop on the same display.
function windowState(display) {
  const env = { ...process.env, DISPLAY: display };
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Lexivo$'], { env }).toString().trim().split('\n')[0];
  const geometry = execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { env }).toString();
  const value = (key) => Number(/^(\w+)=(\d+)$/m.exec(geometry.split('\n').find((l) => l.startsWith(key + '=')))[2]);
  const state = execFileSync('xprop', ['-id', id, '_NET_WM_STATE'], { env }).toString();
  return {
    id,
    width: value('WIDTH'),
    height: value('HEIGHT'),
    maximized: state.includes('_NET_WM_STATE_MAXIMIZED_VERT') && state.includes('_NET_WM_STATE_MAXIMIZED_HORZ'),
  };
}

module.exports = {
  APP, IDENTIFIER, SCREEN, newDisplay, startDisplay, startApp, windowState, waitFor, sleep, withoutRootOverride, running,
  processTree, withoutJack, gstreamerRegistry, freePort,
};
