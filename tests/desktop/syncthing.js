'use strict';
// Two Syncthing instances on this machine, each with its own copy of one shared folder, paired over
// static loopback addresses. Everything that could reach beyond the machine is off (discovery, relays,
// NAT traversal, usage and crash reports, upgrades); the tests still run them in a network namespace of
// their own. Each instance's REST interface listens on loopback under an API key: the tests pause and
// resume it there and ask it whether the folder is in sync. The folder watcher reacts after a second.
const { spawn, execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { waitFor, freePort, startDisplay, startApp } = require('./harness.js');
const { startSessionBus } = require('./own-network.js');
const { seedHome, folderChoice, turnSyncOn } = require('./journeys/steps.js');

const FOLDER_ID = 'lexivo-test';
// Files the engine keeps in a folder for itself: never part of what the two copies must agree on.
const ENGINE_FILE = /^(\.stfolder|\.stignore|\.stversions|\.syncthing\..*\.tmp|~syncthing~.*\.tmp)$/;

const xml = (text) => String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');

function configXml(self, peers) {
  const all = [self, ...peers];
  return `<configuration version="36">
    <folder id="${FOLDER_ID}" label="${FOLDER_ID}" path="${xml(self.folder)}" type="sendreceive" rescanIntervalS="3600" fsWatcherEnabled="true" fsWatcherDelayS="1" ignorePerms="false" autoNormalize="true">
        <filesystemType>basic</filesystemType>
${all.map((d) => `        <device id="${d.id}" introducedBy=""></device>`).join('\n')}
        <minDiskFree unit="%">0</minDiskFree>
        <paused>false</paused>
    </folder>
${all.map((d) => `    <device id="${d.id}" name="${d.name}" compression="metadata" introducer="false">
        <address>tcp://127.0.0.1:${d.listenPort}</address>
        <paused>false</paused>
        <autoAcceptFolders>false</autoAcceptFolders>
    </device>`).join('\n')}
    <gui enabled="true" tls="false" debugging="false">
        <address>127.0.0.1:${self.guiPort}</address>
        <apikey>${self.apiKey}</apikey>
    </gui>
    <options>
        <listenAddress>tcp://127.0.0.1:${self.listenPort}</listenAddress>
        <globalAnnounceEnabled>false</globalAnnounceEnabled>
        <localAnnounceEnabled>false</localAnnounceEnabled>
        <reconnectionIntervalS>1</reconnectionIntervalS>
        <relaysEnabled>false</relaysEnabled>
        <natEnabled>false</natEnabled>
        <startBrowser>false</startBrowser>
        <urAccepted>-1</urAccepted>
        <urInitialDelayS>3600</urInitialDelayS>
        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
        <crashReportingEnabled>false</crashReportingEnabled>
        <announceLANAddresses>false</announceLANAddresses>
        <stunServer></stunServer>
        <minHomeDiskFree unit="%">0</minHomeDiskFree>
        <setLowPriority>false</setLowPriority>
    </options>
</configuration>
`;
}

class SyncthingInstance {
  constructor(root, name) {
    this.name = name;
    this.home = path.join(root, `syncthing-${name}`);
    this.folder = path.join(root, `folder-${name}`);
    this.apiKey = crypto.randomBytes(16).toString('hex');
    this.process = null;
    this.peers = [];
  }

  async prepare() {
    fs.mkdirSync(path.join(this.folder, '.stfolder'), { recursive: true });
    execFileSync('syncthing', ['generate', `--home=${this.home}`, '--no-default-folder', '--skip-port-probing'],
      { stdio: 'ignore' });
    this.id = execFileSync('syncthing', ['serve', `--home=${this.home}`, '--device-id']).toString().trim();
    this.listenPort = await freePort();
    this.guiPort = await freePort();
  }

  start(logFolder) {
    fs.writeFileSync(path.join(this.home, 'config.xml'), configXml(this, this.peers));
    const log = fs.openSync(path.join(logFolder, `syncthing-${this.name}.log`), 'a');
    this.process = spawn('syncthing', ['serve', `--home=${this.home}`, '--no-browser', '--no-restart', '--no-upgrade',
      '--logflags=0'], { env: { ...process.env, HOME: this.home, STNODEFAULTFOLDER: '1', STNOUPGRADE: '1' },
      stdio: ['ignore', log, log] });
    fs.closeSync(log);
  }

  async api(method, route, body) {
    if (this.process.exitCode !== null || this.process.signalCode !== null) {
      throw new Error(`syncthing ${this.name} ended (${this.process.exitCode ?? this.process.signalCode})`);
    }
    const response = await fetch(`http://127.0.0.1:${this.guiPort}${route}`, {
      method, headers: { 'X-API-Key': this.apiKey, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body), signal: AbortSignal.timeout(10000),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${method} ${route}: ${response.status} ${text}`);
    return text ? JSON.parse(text) : null;
  }

  async connected() {
    const { connections } = await this.api('GET', '/rest/system/connections');
    return this.peers.every((peer) => connections[peer.id] && connections[peer.id].connected);
  }

  // Nothing of its own left to scan or send, nothing of the others' left to fetch.
  async settled() {
    const status = await this.api('GET', `/rest/db/status?folder=${FOLDER_ID}`);
    if (status.state !== 'idle' || status.needTotalItems !== 0) return false;
    for (const peer of this.peers) {
      const completion = await this.api('GET', `/rest/db/completion?folder=${FOLDER_ID}&device=${peer.id}`);
      if (completion.completion !== 100 || completion.needItems !== 0) return false;
    }
    return true;
  }

  async stop() {
    if (!this.process || this.process.exitCode !== null || this.process.signalCode !== null) return;
    const ended = new Promise((resolve) => this.process.once('exit', resolve));
    this.process.kill();
    const timer = setTimeout(() => this.process.kill('SIGKILL'), 10000);
    await ended;
    clearTimeout(timer);
  }
}

// The folder's files that are not the engine's, by path, with their content.
function folderContents(folder) {
  const files = {};
  const walk = (at) => {
    for (const entry of fs.readdirSync(at, { withFileTypes: true })) {
      if (ENGINE_FILE.test(entry.name)) continue;
      const full = path.join(at, entry.name);
      if (entry.isDirectory()) walk(full);
      else files[path.relative(folder, full)] = fs.readFileSync(full);
    }
  };
  walk(folder);
  return files;
}

function sameContents(a, b) {
  const names = Object.keys(a).sort();
  return names.join('\n') === Object.keys(b).sort().join('\n') && names.every((name) => a[name].equals(b[name]));
}

// Files the engine made of two versions of one file that both sides changed.
function conflictFiles(folder) {
  const found = [];
  const walk = (at) => {
    for (const entry of fs.readdirSync(at, { withFileTypes: true })) {
      const full = path.join(at, entry.name);
      if (entry.name.includes('sync-conflict')) found.push(path.relative(folder, full));
      if (entry.isDirectory()) walk(full);
    }
  };
  walk(folder);
  return found;
}

// Two instances sharing one folder, running and connected. `logFolder` keeps their output.
async function startSyncthingPair(root, logFolder = root) {
  const pair = [new SyncthingInstance(root, 'a'), new SyncthingInstance(root, 'b')];
  for (const instance of pair) await instance.prepare();
  pair[0].peers = [pair[1]];
  pair[1].peers = [pair[0]];
  fs.mkdirSync(logFolder, { recursive: true });
  for (const instance of pair) instance.start(logFolder);
  const both = (what) => Promise.all(pair.map(what));
  const stop = () => both((instance) => instance.stop());
  try {
    await waitFor(async () => (await both((i) => i.api('GET', '/rest/system/ping'))).every(Boolean), 'syncthing', 60000);
    await waitFor(async () => (await both((i) => i.connected())).every(Boolean), 'the two syncthing instances paired', 60000);
  } catch (e) {
    await stop();
    throw e;
  }
  return {
    a: pair[0],
    b: pair[1],
    stop,
    // Both offline: every device paused on both sides, and each sees the other gone.
    async pause() {
      await both((i) => i.api('POST', '/rest/system/pause'));
      await waitFor(async () => (await both((i) => i.connected())).every((c) => !c), 'syncthing offline', 30000);
    },
    async resume() {
      await both((i) => i.api('POST', '/rest/system/resume'));
      await waitFor(async () => (await both((i) => i.connected())).every(Boolean), 'syncthing online again', 60000);
    },
    // The two copies hold the same files, and neither engine has anything left to do.
    async inSync(timeoutMs = 60000) {
      await waitFor(async () => sameContents(folderContents(pair[0].folder), folderContents(pair[1].folder)) &&
        (await both((i) => i.settled())).every(Boolean), 'the two folders in sync', timeoutMs);
    },
    conflicts: () => [...conflictFiles(pair[0].folder), ...conflictFiles(pair[1].folder)],
  };
}

// Two computers in this network namespace: a session bus, the Syncthing pair, a display and a program
// for each, sync turned on in its copy of the folder (Settings shows). All ended after the test `t`.
async function startTwoComputers(t) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-syncthing-'));
  const ended = [];
  t.after(async () => {
    for (const end of ended.reverse()) await end();
  });
  const bus = await startSessionBus();
  ended.push(() => bus.stop());
  const pair = await startSyncthingPair(root, process.env.LEXIVO_TEST_LOGS || root);
  ended.push(() => pair.stop());
  const display = await startDisplay();
  ended.push(() => display.stop());
  const apps = [];
  for (const instance of [pair.a, pair.b]) {
    const app = await startApp(display.display, { home: seedHome({}), env: { LEXIVO_AUTOMATION_CHOOSER: folderChoice(instance.folder) } });
    ended.push(() => app.close());
    apps.push(app);
  }
  for (const app of apps) await turnSyncOn(app);
  return { pair, a: apps[0], b: apps[1] };
}

module.exports = { startSyncthingPair, startTwoComputers, folderContents };
