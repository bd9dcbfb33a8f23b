'use strict';
// The installed program: `cmake --install` into a temporary prefix lays out the program, its desktop
// entry, metadata and icons; the entry and metadata pass the freedesktop validators; and the program
// started as the entry's Exec line says shows a window that desktops match to the entry, with the icon.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { APP, IDENTIFIER, startDisplay, waitFor } = require('./harness.js');

const ROOT = path.join(__dirname, '..', '..');
const BUILD = path.dirname(APP);
const HICOLOR = 'share/icons/hicolor';

// The installed files and the repository files they are copies of.
const INSTALLED = {
  [`share/applications/${IDENTIFIER}.desktop`]: `packaging/${IDENTIFIER}.desktop`,
  [`share/metainfo/${IDENTIFIER}.metainfo.xml`]: `packaging/${IDENTIFIER}.metainfo.xml`,
  [`${HICOLOR}/32x32/apps/${IDENTIFIER}.png`]: 'icons/32x32.png',
  [`${HICOLOR}/128x128/apps/${IDENTIFIER}.png`]: 'icons/128x128.png',
  [`${HICOLOR}/256x256/apps/${IDENTIFIER}.png`]: 'icons/128x128@2x.png',
  [`${HICOLOR}/scalable/apps/${IDENTIFIER}.svg`]: 'icons/lexivo.svg',
};

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', ...options });
  if (result.error) throw new Error(`${command}: ${result.error.message} (run tools/install-deps)`);
  return result;
}

function assertSucceeds(command, args) {
  const result = run(command, args);
  assert.equal(result.status, 0, `${command} ${args.join(' ')}:\n${result.stdout}${result.stderr}`);
  return result;
}

function desktopEntry(file) {
  const keys = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const match = /^([\w-]+(?:\[[\w@]+\])?)=(.*)$/.exec(line);
    if (match) keys[match[1]] = match[2];
  }
  return keys;
}

// _NET_WM_ICON as xprop prints it in decimal: width, height, then width × height ARGB pixels, repeated.
function windowIcons(display, windowId) {
  const out = execFileSync('xprop', ['-id', windowId, '-notype', '32c', '_NET_WM_ICON'],
    { env: { ...process.env, DISPLAY: display }, maxBuffer: 64 << 20 }).toString();
  assert.match(out, /^_NET_WM_ICON = \d/, `the window has no icon: ${out.slice(0, 200)}`);
  const values = out.slice(out.indexOf('=') + 1).split(',').map(Number);
  const icons = [];
  for (let at = 0; at < values.length;) {
    const [width, height] = values.slice(at, at + 2);
    const argb = values.slice(at + 2, at + 2 + width * height);
    icons.push({ size: `${width}x${height}`, pixel: (x, y) => argb[y * width + x] });
    at += 2 + width * height;
  }
  return icons;
}

test('the installed program', async (t) => {
  const prefix = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-prefix-'));
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-install-home-'));
  const display = await startDisplay();
  t.after(async () => {
    await display.stop();
    fs.rmSync(prefix, { recursive: true, force: true });
    fs.rmSync(home, { recursive: true, force: true });
  });
  const entryFile = path.join(prefix, 'share', 'applications', `${IDENTIFIER}.desktop`);

  await t.test('cmake --install lays out the program, its entry, metadata and the hicolor icons', () => {
    const env = { ...process.env };
    delete env.DESTDIR;
    const result = run('cmake', ['--install', BUILD, '--prefix', prefix], { env });
    assert.equal(result.status, 0, result.stdout + result.stderr);
    fs.accessSync(path.join(prefix, 'bin', 'lexivo'), fs.constants.X_OK);
    for (const [installed, source] of Object.entries(INSTALLED)) {
      assert.ok(fs.readFileSync(path.join(prefix, installed)).equals(fs.readFileSync(path.join(ROOT, source))),
        `${installed} is not a copy of ${source}`);
    }
  });

  await t.test('the entry and the metadata pass the freedesktop validators', () => {
    assertSucceeds('desktop-file-validate', [entryFile]);
    assertSucceeds('appstreamcli', ['validate', '--no-net', path.join(prefix, 'share', 'metainfo', `${IDENTIFIER}.metainfo.xml`)]);
    // The tree check also finds the entry that the metadata's launchable names.
    assertSucceeds('appstreamcli', ['validate-tree', '--no-net', prefix]);
    const entry = desktopEntry(entryFile);
    assert.deepEqual([entry.Exec, entry.Icon, entry.StartupWMClass], ['lexivo', IDENTIFIER, IDENTIFIER]);
  });

  // With the prefix among the data folders the icon theme supplies the icon (its scalable SVG gives
  // sizes the program does not carry, such as 48 px); without it the compiled-in 32, 128 and 256 px.
  const starts = [
    { name: 'from the icon theme', dataDirs: [path.join(prefix, 'share'), '/usr/share'], sizes: (s) => s.includes('48x48') },
    { name: 'compiled in', dataDirs: ['/usr/share'], sizes: (s) => s.join() === '32x32,128x128,256x256' },
  ];
  for (const start of starts) {
    await t.test(`started from the entry's Exec, the window Lexivo matches the entry and has its icon ${start.name}`, async () => {
      const env = { ...process.env, DISPLAY: display.display, HOME: home, XDG_DATA_HOME: path.join(home, 'data'),
        XDG_CACHE_HOME: path.join(home, 'cache'), XDG_CONFIG_HOME: path.join(home, 'config'),
        XDG_DATA_DIRS: start.dataDirs.join(':'), PATH: `${path.join(prefix, 'bin')}:${process.env.PATH}` };
      delete env.WAYLAND_DISPLAY;
      const [program, ...args] = desktopEntry(entryFile).Exec.split(' ');
      const app = spawn(program, args, { env, stdio: 'ignore' });
      const exited = new Promise((resolve) => app.once('exit', resolve));
      const failed = new Promise((resolve) => app.once('error', resolve));
      const error = await Promise.race([failed, new Promise((resolve) => app.once('spawn', () => resolve(null)))]);
      assert.equal(error, null, `${program} did not start: ${error?.message}`);
      try {
        assert.equal(fs.realpathSync(`/proc/${app.pid}/exe`), fs.realpathSync(path.join(prefix, 'bin', 'lexivo')));
        const windowId = await waitFor(() => {
          const ids = run('xdotool', ['search', '--onlyvisible', '--name', '^Lexivo$'], { env }).stdout.trim().split('\n');
          return ids.find((id) => id && run('xprop', ['-id', id, '_NET_WM_PID'], { env }).stdout.includes(`= ${app.pid}`));
        }, 'the window Lexivo');
        assert.equal(run('xprop', ['-id', windowId, 'WM_CLASS'], { env }).stdout.trim(),
          `WM_CLASS(STRING) = "${IDENTIFIER}", "${IDENTIFIER}"`);

        const icons = windowIcons(display.display, windowId);
        const sizes = icons.map((i) => i.size).sort((a, b) => parseInt(a, 10) - parseInt(b, 10));
        assert.ok(start.sizes(sizes), `icon sizes ${sizes.join(', ')}`);
        // Lexivo's own picture: a transparent corner and the teal tile near the top edge.
        const icon = icons.find((i) => i.size === '128x128');
        assert.ok(icon, 'no 128 px icon');
        assert.equal(icon.pixel(0, 0) >>> 24, 0, 'the corner is transparent');
        const tile = icon.pixel(64, 14);
        const [alpha, red, green, blue] = [24, 16, 8, 0].map((shift) => (tile >>> shift) & 0xff);
        assert.ok(alpha === 255 && red < 40 && green > 100 && blue > 90, `the tile is not teal: ${tile.toString(16)}`);
      } finally {
        app.kill();
        await exited;
      }
    });
  }
});
