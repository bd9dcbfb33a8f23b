'use strict';
// The settings page's sync folder over a fake desktop host: off at first, a cancelled and a chosen
// folder, the baselines sent on turning on, the state shown (name, other computers, last merge, a
// problem), renaming, turning off, a merge writing the replayed entries and the list, an answer's append; and a
// plain browser saying that sync is a desktop feature.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, openPage } = require('./harness.js');
const { fakeHostScript } = require('../fixtures/web/fake-hosts.js');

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

const PROGRESS = { word_progress: { casa: { lvl: 3, next: 1767700000 } }, word_progress_write: { gato: { lvl: 1, next: 1767600000 } } };

async function open(t, { host = 'desktop', lang = 'en' } = {}) {
  const initScript = (host === 'desktop' ? fakeHostScript('desktop', { 'app_data.json': JSON.stringify(PROGRESS) }) : '') +
    `localStorage.setItem('lx_lang', ${JSON.stringify(lang)});`;
  const page = await openPage(browser, server.url + '#settings', { initScript });
  t.after(() => page.context().close());
  await page.waitForSelector('#sync-section:not([aria-busy])');
  return page;
}

const syncCalls = (page, command) =>
  page.evaluate((c) => window.__fake.sync.calls.filter((call) => call.command === c).map((call) => call.args), command);
const text = (page, selector) => page.$eval(selector, (el) => el.textContent);

test('a plain browser says that sync is a desktop feature and offers nothing', async (t) => {
  const page = await open(t, { host: 'browser' });
  assert.equal(await text(page, '#sync-desc'), 'Syncing through a folder is a feature of the desktop program.');
  assert.equal(await page.$('#sync-choose'), null);
});

test('choosing a folder turns sync on with a baseline per entry; the state shows; renaming and turning off', async (t) => {
  const page = await open(t);
  assert.equal(await text(page, '#sync-off'), 'Off: your progress stays on this computer only.');

  await page.click('#sync-choose');
  await page.waitForFunction(() => window.__fake.sync.calls.some((c) => c.command === 'sync_choose_folder'));
  assert.deepEqual(await syncCalls(page, 'sync_choose_folder'), [{ title: 'Choose the sync folder' }]);
  assert.deepEqual(await syncCalls(page, 'sync_configure'), [], 'a cancelled dialog changes nothing');

  await page.evaluate(() => {
    Object.assign(window.__fake.sync, {
      chosen: '/home/ana/Sync',
      devices: [
        { id: 'aaaaaaaaaaaaaaaa', name: 'laptop', lastEvent: Date.UTC(2026, 0, 5, 8, 0), problem: null },
        { id: 'bbbbbbbbbbbbbbbb', name: null, lastEvent: null, problem: 'damaged' },
      ],
    });
  });
  await page.click('#sync-choose');
  await page.waitForSelector('#sync-last-merge');
  await page.waitForFunction(() => !document.getElementById('sync-last-merge').textContent.startsWith('Not'));
  assert.deepEqual(await syncCalls(page, 'sync_configure'), [{ folder: '/home/ana/Sync', enabled: true }]);
  const baselines = (await syncCalls(page, 'sync_append')).flatMap((args) => args.events || []);
  assert.deepEqual(baselines, [
    { type: 'baseline', key: '["p","flash","casa"]', body: { word: 'casa', mode: 'flash', entry: { lvl: 3, next: 1767700000 } } },
    { type: 'baseline', key: '["p","write","gato"]', body: { word: 'gato', mode: 'write', entry: { lvl: 1, next: 1767600000 } } },
  ]);
  assert.equal(await text(page, '#sync-folder'), 'Folder: /home/ana/Sync');
  assert.equal(await page.inputValue('#sync-device-name'), 'desk');
  assert.equal(await text(page, '#sync-device-count'), '2 other computers seen');
  const rows = await page.$$eval('.sync-device', (els) => els.map((el) => el.textContent));
  assert.equal(rows.length, 2);
  assert.match(rows[0], /^laptop last answer .*2026/);
  assert.equal(rows[1], 'bbbbbbbbbbbbbbbb no answer yet · its file is damaged');
  assert.match(await text(page, '#sync-last-merge'), /^Last brought up to date: .*2026/);

  await page.fill('#sync-device-name', '  train laptop ');
  await page.press('#sync-device-name', 'Enter');
  await page.waitForFunction(() => window.__fake.sync.deviceName === 'train laptop');

  await page.evaluate(() => { window.__fake.sync.problem = 'missing'; });
  await page.evaluate(() => fillSyncSection());
  await page.waitForSelector('#sync-problem');
  assert.equal(await text(page, '#sync-problem'), 'The sync folder cannot be found. Is the drive connected? Choose it again if it moved.');

  await page.click('#sync-off-btn');
  await page.waitForSelector('#sync-off');
  assert.deepEqual((await syncCalls(page, 'sync_configure')).slice(1), [{ deviceName: 'train laptop' }, { enabled: false }]);
});

test('a merge writes each replayed word whole and marks its keys done; an answer appends', async (t) => {
  const page = await open(t);
  await page.evaluate(() => Object.assign(window.__fake.sync, { enabled: true, folder: '/s' }));
  const review = (seq, at, correct) => ({
    dev: 'aaaaaaaaaaaaaaaa', seq, clock: [at, 0], type: 'review', key: '["p","flash","casa"]',
    body: { word: 'casa', mode: 'flash', at, correct, levelBefore: 3, dueBefore: 0, levelAfter: 4, dueAfter: 0 },
  });
  await page.evaluate((groups) => { window.__fake.sync.groups = groups; }, {
    '["p","flash","casa"]': [review(2, Date.UTC(2026, 0, 5, 10), true)],
    '["l","casa"]': [{ dev: 'aaaaaaaaaaaaaaaa', seq: 3, clock: [1, 0], type: 'list', key: '["l","casa"]', body: { word: 'casa', listed: true } }],
  });
  await page.evaluate(() => syncMergeNow());
  const doc = await page.evaluate(() => JSON.parse(window.__fake.files['app_data.json']));
  assert.deepEqual(doc.word_progress.casa, { lvl: 4, next: Date.UTC(2026, 0, 5, 10) / 1000 + 4 * 86400 }, 'replayed from the review: no baseline, so its levelBefore');
  assert.deepEqual(doc.word_progress_write, PROGRESS.word_progress_write);
  assert.deepEqual(await syncCalls(page, 'sync_merge_done'), [{ keys: ['["p","flash","casa"]', '["l","casa"]'], reset: null }]);
  assert.deepEqual(await page.evaluate(() => JSON.parse(window.__fake.files['user_custom.json'])), ['casa']);

  await page.evaluate(() => syncSoon());
  await page.waitForFunction(() => window.__fake.sync.calls.some((c) => c.command === 'sync_append'));
  assert.deepEqual(await syncCalls(page, 'sync_append'), [{ retention: 0.9 }]);

  // With a fitted set for flashcards, the answers' events take it along.
  const fitted = await page.evaluate(() => {
    const set = memoryModel().parameters.map((w, i) => (i < 4 ? w * 2 : w));
    saveSettings(Object.assign(loadSettings(), { parameters: { flash: set } }));
    syncSoon();
    return set;
  });
  await page.waitForFunction(() => window.__fake.sync.calls.filter((c) => c.command === 'sync_append' && !c.args.events).length === 2);
  const answersSent = (await syncCalls(page, 'sync_append')).filter((args) => !args.events);
  assert.deepEqual(answersSent[1], { retention: 0.9, parameters: { flash: fitted } });
});

test('the texts in German, with the count of computers', async (t) => {
  const page = await open(t, { lang: 'de' });
  await page.evaluate(() => Object.assign(window.__fake.sync, {
    enabled: true, folder: '/s', devices: [{ id: 'aaaaaaaaaaaaaaaa', name: 'Laptop', lastEvent: null, problem: null }],
  }));
  await page.evaluate(() => fillSyncSection());
  await page.waitForSelector('#sync-device-count');
  assert.equal(await text(page, '#sync-device-count'), '1 anderer Computer gesehen');
  assert.equal(await text(page, '#sync-off-btn'), 'Ausschalten');
});
