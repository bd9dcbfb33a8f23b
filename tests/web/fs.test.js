'use strict';
// The file layer in its three hosts: which storage each call reaches, with which arguments, what a
// read gives back for missing, broken and odd files, and how write failures surface.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startServer, launchBrowser, openPage } = require('./harness.js');
const { fakeHostScript, FIXTURE_PAGE } = require('../fixtures/web/fake-hosts.js');

const REPO = path.join(__dirname, '..', '..');
const DETECTION = {
  desktop: 'fs: detected Desktop runtime',
  capacitor: 'fs: detected Capacitor runtime',
  browser: 'fs: detected Browser runtime',
};

let server;
let browser;
before(async () => {
  server = await startServer(REPO);
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

// kind: 'desktop', 'capacitor', 'both' (bridge and Capacitor present) or 'browser'; files are
// seeded into the fake host, or into localStorage for the browser.
async function openHost(t, kind, files = {}) {
  const initScript = kind === 'browser'
    ? `for (const [n, v] of Object.entries(${JSON.stringify(files)})) localStorage.setItem('lx_app_' + n, v);`
    : fakeHostScript(kind, files);
  const page = await openPage(browser, server.url + FIXTURE_PAGE, { initScript });
  t.after(() => page.context().close());
  assert.deepEqual(page.errors, []);
  page.consoleLines.length = 0;
  return page;
}

const detectionLines = (page) => page.consoleLines.filter((line) => line.startsWith('fs: detected'));

test('each host routes reads and writes to its own storage, one detection line per call', async (t) => {
  const value = { a: [1, 'olá'], b: null };
  const text = JSON.stringify(value);
  const calls = {
    desktop: [
      { host: 'desktop', command: 'read_data_file', args: { filename: 'user_custom.json' } },
      { host: 'desktop', command: 'write_data_file', args: { filename: 'user_custom.json', contents: text } },
      { host: 'desktop', command: 'read_data_file', args: { filename: 'user_custom.json' } },
      { host: 'desktop', command: 'read_data_file', args: { filename: 'app_data.json' } },
      { host: 'desktop', command: 'write_data_file', args: { filename: 'app_data.json', contents: '{"k":1}' } },
      { host: 'desktop', command: 'read_data_file', args: { filename: 'app_data.json' } },
      { host: 'desktop', command: 'data_file_write', args: { filename: 'raw.txt', contents: 'not json {', keepAside: false } },
      { host: 'desktop', command: 'data_file_read', args: { filename: 'raw.txt' } },
      { host: 'desktop', command: 'data_file_read', args: { filename: 'never.txt' } },
    ],
    capacitor: [
      { host: 'capacitor', command: 'readFile', args: { path: 'user_custom.json', directory: 'DATA', encoding: 'utf8' } },
      { host: 'capacitor', command: 'writeFile', args: { path: 'user_custom.json', data: text, directory: 'DATA', encoding: 'utf8' } },
      { host: 'capacitor', command: 'readFile', args: { path: 'user_custom.json', directory: 'DATA', encoding: 'utf8' } },
      { host: 'capacitor', command: 'readFile', args: { path: 'app_data.json', directory: 'DATA', encoding: 'utf8' } },
      { host: 'capacitor', command: 'writeFile', args: { path: 'app_data.json', data: '{"k":1}', directory: 'DATA', encoding: 'utf8' } },
      { host: 'capacitor', command: 'readFile', args: { path: 'app_data.json', directory: 'DATA', encoding: 'utf8' } },
      { host: 'capacitor', command: 'writeFile', args: { path: 'raw.txt', data: 'not json {', directory: 'DATA', encoding: 'utf8' } },
      { host: 'capacitor', command: 'readFile', args: { path: 'raw.txt', directory: 'DATA', encoding: 'utf8' } },
      { host: 'capacitor', command: 'readFile', args: { path: 'never.txt', directory: 'DATA', encoding: 'utf8' } },
      { host: 'capacitor', command: 'stat', args: { path: 'never.txt', directory: 'DATA' } },
    ],
  };
  const cases = [
    { kind: 'desktop', runtime: 'desktop', calls: calls.desktop },
    { kind: 'capacitor', runtime: 'capacitor', calls: calls.capacitor },
    { kind: 'both', runtime: 'desktop', calls: calls.desktop },
    { kind: 'browser', runtime: 'browser', calls: undefined },
  ];
  for (const c of cases) {
    const page = await openHost(t, c.kind);
    const got = await page.evaluate(async (v) => {
      const runtime = getRuntime();
      const missingList = await fsReadJSON('user_custom.json', []);
      await fsWriteJSON('user_custom.json', v);
      const list = await fsReadJSON('user_custom.json', []);
      const emptyDoc = await loadData();
      await saveData({ k: 1 });
      const doc = await loadData();
      await fsReplaceFile('raw.txt', 'not json {');
      const raw = await fsReadFileState('raw.txt');
      const never = await fsReadFileState('never.txt');
      const stored = {
        list: localStorage.getItem('lx_app_user_custom.json'),
        doc: localStorage.getItem('lx_app_app_data.json'),
        raw: localStorage.getItem('lx_app_raw.txt'),
      };
      return { DATA_FILE, runtime, missingList, list, emptyDoc, doc, raw, never, stored,
        calls: window.__fake ? window.__fake.calls : undefined };
    }, value);
    const where = `host ${c.kind}`;
    assert.equal(got.DATA_FILE, 'app_data.json', where);
    assert.equal(got.runtime, c.runtime, where);
    assert.deepEqual(got.missingList, [], where);
    assert.deepEqual(got.list, value, where);
    assert.deepEqual(got.emptyDoc, {}, where);
    assert.deepEqual(got.doc, { k: 1 }, where);
    assert.deepEqual({ state: got.raw.state, text: got.raw.text }, { state: 'ok', text: 'not json {' }, where);
    assert.deepEqual(got.never, { state: 'missing', version: null }, where);
    assert.deepEqual(got.calls, c.calls, where);
    if (c.kind === 'browser') {
      assert.deepEqual(got.stored, { list: text, doc: '{"k":1}', raw: 'not json {' }, where);
    } else {
      assert.deepEqual(got.stored, { list: null, doc: null, raw: null }, where);
    }
    // getRuntime once, then nine file operations.
    assert.deepEqual(detectionLines(page), Array(10).fill(DETECTION[c.runtime]), where);
  }
});

test('reads fall back to the default for missing, empty and broken files, but keep any parsed value', async (t) => {
  const files = { 'broken.json': '{"word_progress": {"olá": {"lvl": 2', 'null.json': 'null',
    'list.json': '[1,2]', 'text.json': '"s"', 'empty.json': '' };
  const expected = { never: 'DEFAULT', broken: 'DEFAULT', null: null, list: [1, 2], text: 's', empty: 'DEFAULT' };
  for (const kind of ['desktop', 'capacitor', 'browser']) {
    const page = await openHost(t, kind, files);
    const got = await page.evaluate(async (names) => {
      const out = {};
      for (const name of names) out[name] = await fsReadJSON(name + '.json', 'DEFAULT');
      return out;
    }, Object.keys(expected));
    assert.deepEqual(got, expected, `host ${kind}`);
    assert.equal(page.errors.length, 0, `host ${kind}`);
  }
});

test('write failures reach the caller unchanged', async (t) => {
  for (const kind of ['desktop', 'capacitor', 'browser']) {
    const page = await openHost(t, kind);
    const got = await page.evaluate(async (k) => {
      const out = [];
      for (const write of [fsWriteJSON, fsReplaceFile]) {
        const reason = k === 'desktop' ? 'write: Permission denied (os error 13)'
          : k === 'capacitor' ? new Error('disk full') : new DOMException('quota', 'QuotaExceededError');
        if (k === 'browser') Storage.prototype.setItem = () => { throw reason; };
        else window.__fake.writeErrors.push(reason);
        try {
          await write('app_data.json', '{}');
          out.push('resolved');
        } catch (e) {
          out.push(e === reason ? 'same reason' : `other reason: ${e}`);
        }
      }
      return out;
    }, kind);
    assert.deepEqual(got, ['same reason', 'same reason'], `host ${kind}`);
  }
});

test('a file that cannot be read is told apart from a missing one, and kept aside before it is replaced', async (t) => {
  const files = { 'app_data.json': { damaged: true }, 'locked.json': { unreadable: 'read: Permission denied (os error 13)' } };
  for (const kind of ['desktop', 'capacitor']) {
    const page = await openHost(t, kind, files);
    const got = await page.evaluate(async () => ({
      damaged: await fsReadFileState('app_data.json'),
      locked: await fsReadFileState('locked.json'),
      replaced: await fsReplaceFile('app_data.json', '{}', { keepAside: true }),
      kept: window.__fake.files[Object.keys(window.__fake.files).find((n) => n.includes('.corrupt-'))],
      now: window.__fake.files['app_data.json'],
      fresh: await fsReplaceFile('new.json', '[]', { keepAside: true }),
    }));
    const where = `host ${kind}`;
    // The Capacitor plugin cannot tell damaged bytes from a refusal; either way nothing is replaced blindly.
    const { version, ...damaged } = got.damaged;
    assert.deepEqual(damaged, kind === 'desktop' ? { state: 'damaged' }
      : { state: 'unreadable', error: 'read: stream did not contain valid UTF-8' }, where);
    assert.equal(got.locked.state, 'unreadable', where);
    assert.match(got.replaced.kept.name, /^app_data\.corrupt-[-0-9]+\.json$/, where);
    assert.deepEqual([got.kept, got.now, got.fresh.kept], [{ damaged: true }, '{}', null], where);
  }
});

test('kept copies are named after the file and the time, apart from every earlier one', async (t) => {
  const page = await openHost(t, 'browser', { 'user_custom.json': '["Olá", ' });
  const got = await page.evaluate(async () => {
    const at = new Date(Date.UTC(2026, 11, 15, 13, 52, 34));
    const names = [keptFileName('app_data.json', at, 1), keptFileName('user_custom.json', at, 2), keptFileName('notes', at, 1)];
    const first = (await fsReplaceFile('user_custom.json', '[]', { keepAside: true })).kept;
    localStorage.setItem('lx_app_user_custom.json', '{');
    const second = (await fsReplaceFile('user_custom.json', '[]', { keepAside: true })).kept;
    return { names, first: first.name, second: second.name, texts: [localStorage.getItem('lx_app_' + first.name),
      localStorage.getItem('lx_app_' + second.name)] };
  });
  assert.deepEqual(got.names, ['app_data.corrupt-20261215-135234.json', 'user_custom.corrupt-20261215-135234-2.json',
    'notes.corrupt-20261215-135234']);
  assert.notEqual(got.first, got.second);
  assert.deepEqual(got.texts, ['["Olá", ', '{']);
});
