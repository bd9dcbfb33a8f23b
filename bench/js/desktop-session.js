'use strict';
// What a learner's desktop has and a bare virtual display lacks, for every program the benchmarks
// start: a D-Bus session bus, and a GStreamer plug-in registry that persists between starts.
// Without a bus, every media element the page makes (each sound effect, each card's player) has the
// web process fork to look for dbus-launch; without a kept registry the first media element of every
// start waits seconds for the plug-in scanner. Neither happens on a desktop, so neither may count.
// Nor does the JACK sink get tried (see withoutJack in the harness).
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startDisplay, withoutJack } = require('../../tests/desktop/harness.js');

function startSessionBus() {
  return new Promise((resolve, reject) => {
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    bus.on('error', (e) => reject(new Error(`dbus-daemon could not start (${e.message}): install the Debian package dbus-daemon`)));
    let text = '';
    bus.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve({ address: text.trim(), stop: () => bus.kill() });
    });
    bus.on('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
}

// Sets the environment that every later program inherits; `stop` undoes what it started.
async function startDesktopSession(workDir) {
  const display = await startDisplay();
  const bus = await startSessionBus();
  process.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  process.env.GST_REGISTRY = path.join(workDir, 'gstreamer-registry.bin');
  process.env.GST_PLUGIN_FEATURE_RANK = withoutJack(process.env);
  fs.mkdirSync(workDir, { recursive: true });
  return {
    display: display.display,
    stop: async () => {
      bus.stop();
      await display.stop();
    },
  };
}

module.exports = { startDesktopSession };
