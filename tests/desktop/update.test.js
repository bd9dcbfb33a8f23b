'use strict';
// A self-update end to end: the update-test build of the program (the real host, asking a loopback
// HTTPS server whose CA this test makes) is installed into a temporary folder, finds version 0.2.0,
// shows the notice, and "Download & Install" replaces the installed program with the signed release
// that tools/make-release produced.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const https = require('node:https');
const { execFileSync } = require('node:child_process');

const ROOT = path.join(__dirname, '..', '..');
const BUILD = path.dirname(process.env.LEXIVO_APP || path.join(ROOT, 'build', 'lexivo'));
const TEST_BUILD = path.join(BUILD, 'lexivo-update-test');
const SETTINGS_FILE = path.join(BUILD, 'lexivo-update-test.json');
const FIXTURES = path.join(ROOT, 'tests', 'fixtures', 'update');
const ARCH = { x64: 'x86_64', arm64: 'aarch64' }[process.arch] || process.arch;
const SHOTS = process.env.SHOTS_DIR;

for (const needed of [TEST_BUILD, SETTINGS_FILE]) {
  if (!fs.existsSync(needed)) throw new Error(`${needed} is missing: build the tests (make build)`);
}
const settings = JSON.parse(fs.readFileSync(SETTINGS_FILE, 'utf8'));
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-update-'));
const installDir = path.join(home, 'opt', 'lexivo');
const installed = path.join(installDir, 'lexivo');
fs.mkdirSync(installDir, { recursive: true });
fs.copyFileSync(TEST_BUILD, installed);
fs.chmodSync(installed, 0o755);
// The harness starts whatever LEXIVO_APP names: here the test installation, which the update replaces.
process.env.LEXIVO_APP = installed;
const { startDisplay, startApp, waitFor } = require('./harness.js');

function openssl(...args) {
  execFileSync('openssl', args, { stdio: 'ignore' });
}

// A CA made now, at the path the update-test build trusts, and a server certificate for 127.0.0.1.
function makeCertificates(dir) {
  fs.mkdirSync(path.dirname(settings.caFile), { recursive: true });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl('req', '-x509', ...ec, '-days', '2', '-subj', '/CN=Lexivo update-test CA', '-addext',
    'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign',
    '-keyout', path.join(dir, 'ca.key'), '-out', settings.caFile);
  openssl('req', ...ec, '-subj', '/CN=127.0.0.1', '-keyout', path.join(dir, 'server.key'), '-out', path.join(dir, 'server.csr'));
  fs.writeFileSync(path.join(dir, 'server.ext'), 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n');
  openssl('x509', '-req', '-days', '2', '-in', path.join(dir, 'server.csr'), '-CA', settings.caFile,
    '-CAkey', path.join(dir, 'ca.key'), '-CAcreateserial', '-CAserial', path.join(dir, 'ca.srl'),
    '-extfile', path.join(dir, 'server.ext'), '-out', path.join(dir, 'server.pem'));
  return { key: fs.readFileSync(path.join(dir, 'server.key')), cert: fs.readFileSync(path.join(dir, 'server.pem')) };
}

// The release the maker would publish, made by the release script with the test key.
function makeRelease(dir, program, baseUrl) {
  fs.writeFileSync(path.join(dir, 'lexivo-0.2.0'), program, { mode: 0o755 });
  execFileSync(path.join(ROOT, 'tools', 'make-release'), ['--key', path.join(FIXTURES, 'test-key.sec'),
    '--pubkey', path.join(FIXTURES, 'test-key.pub'), '--base-url', baseUrl, '--binary', path.join(dir, 'lexivo-0.2.0'),
    '--version', '0.2.0', '--notes', 'Neue Decks', '--out', path.join(dir, 'release'), '--arch', ARCH], { stdio: 'ignore' });
  const description = fs.readFileSync(path.join(dir, 'release', 'latest.json'), 'utf8');
  const archiveName = `lexivo-0.2.0-linux-${ARCH}.tar.gz`;
  return { description, archiveName, archive: fs.readFileSync(path.join(dir, 'release', archiveName)) };
}

test('a self-update through the notice', async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-update-server-'));
  const newProgram = "#!/bin/sh\necho 'Lexivo 0.2.0'\n";
  const release = makeRelease(work, newProgram, `https://127.0.0.1:${settings.port}/releases`);
  const requests = [];
  const files = new Map([
    [`/api/updates/linux-${ARCH}/${settings.version}`, ['application/json', Buffer.from(release.description)]],
    [`/releases/${release.archiveName}`, ['application/octet-stream', release.archive]],
  ]);
  const server = https.createServer(makeCertificates(work), (req, res) => {
    requests.push({ path: req.url, accept: req.headers.accept, agent: req.headers['user-agent'] });
    const file = files.get(req.url);
    if (!file) return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': file[0], 'Content-Length': file[1].length }).end(file[1]);
  });
  // The port is compiled into the update-test build; two update tests at once cannot share it.
  await new Promise((resolve, reject) => server.once('error', (e) => reject(e.code === 'EADDRINUSE'
    ? new Error(`port ${settings.port} is taken: is another update test running? (LEXIVO_TEST_UPDATE_PORT)`) : e))
    .listen(settings.port, '127.0.0.1', resolve));
  const display = await startDisplay();
  let app = await startApp(display.display, { home });
  t.after(async () => {
    await app.close();
    await display.stop();
    await new Promise((resolve) => server.close(resolve));
    fs.rmSync(work, { recursive: true, force: true });
    fs.rmSync(home, { recursive: true, force: true });
  });
  const original = fs.readFileSync(installed);

  await t.test('the page finds 0.2.0 and shows the notice', async () => {
    const text = await waitFor(async () => (await app.run(
      "() => document.querySelector('#update-banner .update-text')?.textContent")).value, 'the update notice', 30000);
    assert.equal(text, 'Update 0.2.0 verfügbar!');
    assert.deepEqual(requests, [{ path: `/api/updates/linux-${ARCH}/0.1.0`, accept: 'application/json',
      agent: 'lexivo-updater/0.1.0' }]);
    if (SHOTS) {
      fs.mkdirSync(SHOTS, { recursive: true });
      await app.screenshot(path.join(SHOTS, 'desktop-update-notice.png'));
    }
  });

  await t.test('"Download & Install" replaces the installed program and the notice goes away', async () => {
    await app.click('#update-banner .update-btn');
    await waitFor(async () => (await app.run("() => !document.getElementById('update-banner')")).value,
      'the notice to go', 30000);
    assert.deepEqual(fs.readFileSync(installed, 'utf8'), newProgram);
    assert.equal(execFileSync(installed).toString(), 'Lexivo 0.2.0\n');
    assert.deepEqual(fs.readdirSync(installDir), ['lexivo'], 'nothing left beside it');
    assert.deepEqual(requests.at(-1), { path: `/releases/${release.archiveName}`, accept: 'application/octet-stream',
      agent: 'lexivo-updater/0.1.0' });
    // The running program is the old one until the next start.
    assert.equal((await app.run('() => document.title')).value, 'Lexivo');
  });

  await t.test('the public API reports the download in order, before it resolves', async () => {
    // Put the first version back; a rename, as the running program's file cannot be written to.
    fs.writeFileSync(`${installed}.old`, original, { mode: 0o755 });
    fs.renameSync(`${installed}.old`, installed);
    const result = await app.run(`async () => {
      const update = await __HOST_API__.updater.check();
      const events = [];
      await update.downloadAndInstall((event) => events.push(event));
      events.push('resolved');
      return { available: update.available, version: update.version, currentVersion: update.currentVersion,
        body: update.body, rid: typeof update.rid, events };
    }`);
    assert.equal(result.ok, true, result.error);
    const { events, ...update } = result.value;
    assert.deepEqual(update, { available: true, version: '0.2.0', currentVersion: '0.1.0', body: 'Neue Decks', rid: 'number' });
    assert.deepEqual(events[0], { event: 'Started', data: { contentLength: release.archive.length } });
    assert.deepEqual(events.slice(-2), [{ event: 'Finished' }, 'resolved']);
    const pieces = events.slice(1, -2);
    assert.ok(pieces.every((e) => e.event === 'Progress'), JSON.stringify(pieces));
    assert.equal(pieces.reduce((sum, e) => sum + e.data.chunkLength, 0), release.archive.length);
    assert.equal(fs.readFileSync(installed, 'utf8'), newProgram);
  });

  await t.test('an archive that does not match its signature installs nothing', async () => {
    const before = fs.readFileSync(installed);
    const other = makeRelease(fs.mkdtempSync(path.join(work, 'other-')), "#!/bin/sh\necho 'not signed'\n",
      `https://127.0.0.1:${settings.port}/releases`);
    files.set(`/releases/${release.archiveName}`, ['application/octet-stream', other.archive]);
    const result = await app.run(`async () => (await __HOST_API__.updater.check()).downloadAndInstall()`);
    assert.deepEqual(result, { ok: false, error: "the update's signature does not match the downloaded file" });
    assert.deepEqual(fs.readFileSync(installed), before);
  });

  await t.test('hostile answers reject the check and never take the program down', async () => {
    const checkPath = `/api/updates/linux-${ARCH}/${settings.version}`;
    const serveCheck = (body) => files.set(checkPath, ['application/json', Buffer.from(body)]);
    // Far below the size limit, and far deeper than any stack survives one call per level.
    serveCheck('{"version":"0.3.0","x":' + '['.repeat(400000) + ']'.repeat(400000) + '}');
    const deep = await app.run('() => __HOST_API__.updater.check()');
    assert.deepEqual(deep, { ok: false, error: "the update server's answer nests deeper than 32 levels" });

    const longDate = '2025-05-01T08:00:00.' + '1'.repeat(40000) + 'Z';
    serveCheck(JSON.stringify({ ...JSON.parse(release.description), pub_date: longDate }));
    const dated = await app.run('async () => (await __HOST_API__.updater.check()).date.length');
    assert.deepEqual(dated, { ok: true, value: longDate.length });

    // The check of every start meets the deep answer too: the program is still there to be asked.
    serveCheck('{"version":"0.3.0","x":' + '['.repeat(400000) + ']'.repeat(400000) + '}');
    await app.close();
    fs.writeFileSync(`${installed}.old`, original, { mode: 0o755 }); // the program, not the installed stand-in
    fs.renameSync(`${installed}.old`, installed);
    const served = requests.length;
    app = await startApp(display.display, { home });
    await waitFor(() => requests.length > served, 'the check of the start', 30000);
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.equal((await app.run('() => document.querySelectorAll(".deck-card").length')).value, 7);
  });
});
