'use strict';
// The update notice: one check per start in the desktop host only, the notice before the visible
// page, one installation however often the button is pressed, and a failed one put back.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, openPage } = require('./harness.js');

const SHOTS = process.env.SHOTS_DIR;

// A host whose update check and installation answer only when the test says so:
// window.__updates.check / .install are {resolve, reject} of the call in flight.
function installFakeUpdateHost(kind) {
  const state = { checks: 0, installs: 0, check: null, install: null };
  window.__updates = state;
  const deferred = () => {
    const d = {};
    d.promise = new Promise((resolve, reject) => { d.resolve = resolve; d.reject = reject; });
    return d;
  };
  state.update = (version) => ({
    available: true, version, currentVersion: '0.1.0', date: null, body: null, rawJson: {},
    downloadAndInstall() { state.installs++; state.install = deferred(); return state.install.promise; },
  });
  const api = {
    core: { invoke: () => Promise.reject('not here') },
    updater: { check() { state.checks++; state.check = deferred(); return state.check.promise; } },
  };
  window.__HOST_API__ = api;
  if (kind === 'desktop') {
    window.__HOST_BRIDGE__ = { invoke: () => Promise.reject('read: No such file or directory (os error 2)') };
  } else if (kind === 'capacitor') {
    window.Capacitor = { Plugins: { Directory: { Data: 'DATA' }, Filesystem: {
      readFile: () => Promise.reject(new Error('missing')), writeFile: () => Promise.resolve({}) } } };
  }
}

let server;
let browser;
test.before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
test.after(async () => {
  await browser?.close();
  await server?.close();
});

async function open(kind, fragment = '') {
  const page = await openPage(browser, server.url + fragment, { initScript: `(${installFakeUpdateHost})(${JSON.stringify(kind)});` });
  await page.waitForLoadState('load');
  return page;
}

const banner = (page) => page.evaluate(() => {
  const all = document.querySelectorAll('#update-banner');
  if (!all.length) return null;
  const el = all[0];
  const button = el.querySelector('.update-btn');
  return {
    count: all.length,
    className: el.className,
    before: el.nextElementSibling && el.nextElementSibling.id,
    children: [...el.querySelector('.update-banner-inner').children].map((c) => [c.tagName, c.className, c.textContent]),
    inner: el.querySelector('.update-banner-inner').innerHTML.replace(/<[^>]+>[^<]*<\/[^>]+>/g, '#'),
    button: button && [button.textContent, button.disabled],
  };
});
const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
const updateLines = (page) => page.consoleLines.filter((line) => /update/i.test(line));

test('no check and no notice outside the desktop host', async () => {
  for (const kind of ['browser', 'capacitor']) {
    const page = await open(kind);
    await page.evaluate(() => checkForUpdate());
    assert.equal(await page.evaluate(() => window.__updates.checks), 0, kind);
    assert.equal(await banner(page), null, kind);
    assert.deepEqual(updateLines(page), [], kind);
    await page.context().close();
  }
});

test('the desktop host checks once after loading and shows the offered version before the deck overview', async () => {
  const page = await open('desktop');
  await page.waitForFunction(() => window.__updates.check);
  assert.equal(await page.evaluate(() => window.__updates.checks), 1);
  await page.evaluate(() => window.__updates.check.resolve(window.__updates.update('0.2.0')));
  await page.waitForSelector('#update-banner');
  assert.deepEqual(await banner(page), {
    count: 1,
    className: 'update-banner',
    before: 'page-decks',
    children: [
      ['SPAN', 'update-icon', '\u{1F504}'],
      ['SPAN', 'update-text', 'Update 0.2.0 verfügbar!'],
      ['BUTTON', 'update-btn', 'Herunterladen & Installieren'],
      ['BUTTON', 'update-close', '\u00D7'],
    ],
    inner: '# # # #',
    button: ['Herunterladen & Installieren', false],
  });
  if (SHOTS) {
    fs.mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: path.join(SHOTS, 'update-notice.png') });
  }
  // A second notice replaces the first; the close button removes it.
  await page.evaluate(() => showUpdateBanner('<b>0.3.0</b>'));
  const again = await banner(page);
  assert.equal(again.count, 1);
  assert.equal(again.children[1][2], 'Update <b>0.3.0</b> verfügbar!');
  await page.click('.update-close');
  assert.equal(await banner(page), null);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the notice goes before the page shown when the check answers, and routing leaves it there', async () => {
  const page = await open('desktop');
  await page.waitForFunction(() => window.__updates.check);
  await page.evaluate(() => navigate('settings'));
  await page.waitForFunction(() => !document.getElementById('page-settings').classList.contains('hidden'));
  await page.evaluate(() => window.__updates.check.resolve(window.__updates.update('0.2.0')));
  await page.waitForSelector('#update-banner');
  assert.equal((await banner(page)).before, 'page-settings');
  await page.evaluate(() => navigate('decks'));
  await page.waitForFunction(() => !document.getElementById('page-decks').classList.contains('hidden'));
  assert.equal((await banner(page)).before, 'page-settings');
  await page.context().close();
});

test('no newer version shows and logs nothing; a failed check logs one line', async () => {
  const cases = [
    [(u) => u.check.resolve(null), []],
    [(u) => u.check.reject('error sending request for url (https://lexivo.app/api): timeout'),
      ['Update check failed (non-critical): error sending request for url (https://lexivo.app/api): timeout']],
  ];
  for (const [answer, lines] of cases) {
    const page = await open('desktop');
    await page.waitForFunction(() => window.__updates.check);
    await page.evaluate(`(${answer})(window.__updates)`);
    await settle(page);
    assert.equal(await banner(page), null);
    assert.deepEqual(updateLines(page), lines);
    await page.context().close();
  }
});

test('pressing the button twice starts one installation, which removes the notice', async () => {
  const page = await open('desktop');
  await page.waitForFunction(() => window.__updates.check);
  await page.evaluate(() => window.__updates.check.resolve(window.__updates.update('0.2.0')));
  await page.waitForSelector('#update-banner');
  await page.dblclick('.update-btn');
  await page.evaluate(() => { startUpdate(); startUpdate(); });
  assert.equal(await page.evaluate(() => window.__updates.installs), 1);
  assert.deepEqual((await banner(page)).button, ['\u23F3 Lade herunter…', true]);
  await page.evaluate(() => window.__updates.install.resolve(null));
  await page.waitForFunction(() => !document.getElementById('update-banner'));
  assert.equal(await page.evaluate(() => _updating), false);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a failed installation puts the button back in the language of that moment', async () => {
  const page = await open('desktop');
  await page.waitForFunction(() => window.__updates.check);
  await page.evaluate(() => window.__updates.check.resolve(window.__updates.update('0.2.0')));
  await page.waitForSelector('#update-banner');
  await page.click('.update-btn');
  await page.evaluate(() => setLang('en'));
  // Changing the language does not re-translate the notice.
  assert.equal((await banner(page)).children[1][2], 'Update 0.2.0 verfügbar!');
  await page.evaluate(() => window.__updates.install.reject('Failed to move the new app into place'));
  await page.waitForFunction(() => !document.querySelector('.update-btn').disabled);
  assert.deepEqual((await banner(page)).button, ['Download & Install', false]);
  assert.deepEqual(updateLines(page), ['Update failed: Failed to move the new app into place']);
  // The learner may try again.
  await page.click('.update-btn');
  assert.equal(await page.evaluate(() => window.__updates.installs), 2);
  await page.context().close();
});
