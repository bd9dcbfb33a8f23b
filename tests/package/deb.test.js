'use strict';
// The Debian package: what it holds, unpacked into a throwaway root; and, run as root, the package
// installed with apt-get, the program started from its desktop entry's Exec line under Xvfb with a
// fresh HOME (the deck list shows, no update request leaves the machine: a loopback proxy set
// through the environment sees no connection, while it does see the self-updating build's), and
// after its removal nothing of it left. The removal runs whatever happens before it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { APP, startDisplay, startApp, waitFor, sleep } = require('../desktop/harness.js');

const DEB = process.env.LEXIVO_DEB;
const VERSION = JSON.parse(fs.readFileSync(path.join(__dirname, '..', '..', 'package.json'), 'utf8')).version;
const FILES = [
  'usr/bin/lexivo',
  'usr/share/applications/app.lexivo.Lexivo.desktop',
  'usr/share/metainfo/app.lexivo.Lexivo.metainfo.xml',
  'usr/share/icons/hicolor/32x32/apps/app.lexivo.Lexivo.png',
  'usr/share/icons/hicolor/128x128/apps/app.lexivo.Lexivo.png',
  'usr/share/icons/hicolor/256x256/apps/app.lexivo.Lexivo.png',
  'usr/share/icons/hicolor/scalable/apps/app.lexivo.Lexivo.svg',
  'usr/share/man/man1/lexivo.1.gz',
  'usr/share/doc/lexivo/changelog.gz',
  'usr/share/doc/lexivo/copyright',
];

// A proxy that only counts who knocks.
async function countingProxy() {
  const seen = [];
  const server = net.createServer((socket) => {
    socket.once('data', (chunk) => seen.push(chunk.toString().split('\r\n')[0]));
    socket.on('error', () => {});
    setTimeout(() => socket.destroy(), 200);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;
  // WebDriver reaches the program over loopback, which stays off the proxy.
  const env = { http_proxy: url, https_proxy: url, HTTP_PROXY: url, HTTPS_PROXY: url, ALL_PROXY: url, all_proxy: url,
    no_proxy: '127.0.0.1,localhost', NO_PROXY: '127.0.0.1,localhost' };
  return { seen, env, close: () => new Promise((resolve) => server.close(resolve)) };
}

// The deck list is up, and the update check would have been asked for by now.
async function deckListThenQuiet(app) {
  await waitFor(async () => (await app.run('() => document.querySelectorAll(".deck-card").length')).value >= 7, 'the deck list');
  await sleep(3000);
}

test('the package holds the program and its files, and says what it needs', { skip: !DEB && 'LEXIVO_DEB names no package' }, () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-deb-'));
  execFileSync('dpkg-deb', ['-x', DEB, root]);
  for (const file of FILES) assert.ok(fs.statSync(path.join(root, file)).size > 0, file);
  assert.equal(execFileSync(path.join(root, 'usr/bin/lexivo'), ['--version'], { env: { PATH: process.env.PATH } }).toString(),
    `Lexivo ${VERSION}\n`);
  const field = (name) => execFileSync('dpkg-deb', ['-f', DEB, name]).toString().trim();
  assert.equal(field('Version'), VERSION);
  for (const need of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libarchive13', 'libsqlite3-0', 'libzstd1', 'libsodium23',
    'gstreamer1.0-plugins-base', 'gstreamer1.0-plugins-good', 'xdg-utils', 'espeak-ng']) {
    assert.match(field('Depends'), new RegExp(`(^|, )${need.replace(/[.+]/g, '\\$&')}\\b`), need);
  }
  // Conjugation wants the morphology; MBROLA's voice, outside Debian's main archive, is only suggested.
  assert.deepEqual(field('Recommends').split(', ').sort(), ['apertium-por-cat', 'lttoolbox', 'xdg-desktop-portal-gtk']);
  assert.deepEqual(field('Suggests').split(', ').sort(), ['mbrola', 'mbrola-pt1']);
  assert.match(fs.readFileSync(path.join(root, 'usr/share/doc/lexivo/copyright'), 'utf8'), /^Format: https:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\//);
  fs.rmSync(root, { recursive: true, force: true });
});

const asRoot = process.getuid && process.getuid() === 0;
test('installed with apt-get, started from its desktop entry, it asks for no update; removed, nothing is left',
  { skip: (!DEB && 'LEXIVO_DEB names no package') || (!asRoot && 'installing needs root') }, async (t) => {
    const apt = (...args) => execFileSync('apt-get', args, { env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' }, stdio: 'pipe' });
    t.after(() => {
      try {
        apt('remove', '--purge', '-y', '-q', 'lexivo');
      } catch (e) {
        // Not installed: nothing to remove.
      }
    });
    apt('install', '-y', '-q', '--no-install-recommends', path.resolve(DEB));
    const entry = fs.readFileSync('/usr/share/applications/app.lexivo.Lexivo.desktop', 'utf8');
    const [program] = /^Exec=(.*)$/m.exec(entry)[1].split(' ');
    const binary = execFileSync('sh', ['-c', `command -v ${program}`]).toString().trim();
    assert.equal(binary, '/usr/bin/lexivo');

    const display = await startDisplay();
    t.after(() => display.stop());
    const proxy = await countingProxy();
    t.after(() => proxy.close());
    const installed = await startApp(display.display, { binary, env: proxy.env });
    try {
      await deckListThenQuiet(installed);
    } finally {
      await installed.close();
    }
    assert.deepEqual(proxy.seen, [], 'the packaged program made no request');
    // The proxy does see the build that updates itself.
    const selfUpdating = await startApp(display.display, { binary: APP, env: proxy.env });
    try {
      await deckListThenQuiet(selfUpdating);
      await waitFor(() => proxy.seen.length > 0, 'the self-updating build\'s check through the proxy');
    } finally {
      await selfUpdating.close();
    }

    apt('remove', '--purge', '-y', '-q', 'lexivo');
    for (const file of FILES) assert.equal(fs.existsSync(path.join('/', file)), false, file);
    assert.equal(fs.existsSync('/usr/share/doc/lexivo'), false);
    assert.throws(() => execFileSync('dpkg', ['-s', 'lexivo'], { stdio: 'pipe' }));
  });
