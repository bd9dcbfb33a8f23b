'use strict';
// Export, import, backups and the notices that say a change was not stored, through the real page:
// in a plain browser (a download and a file input, the log in IndexedDB) and over a fake desktop host.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, launchBrowser, openPage } = require('./harness.js');
const { fakeHostScript } = require('../fixtures/web/fake-hosts.js');

let server;
let browser;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

const PROGRESS = { word_progress: { Olá: { lvl: 3, next: 1765800000 }, Sim: { lvl: 0, next: 0 } }, lx_deck_order: { a1: 1 } };

// Browser storage is filled once per tab (the page reloads after an import).
async function open(t, { host = 'browser', files = {}, storage = {} } = {}) {
  const seed = `if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1');` +
    `for (const [k, v] of Object.entries(${JSON.stringify({ lx_lang: 'de', ...storage })})) localStorage.setItem(k, v); }`;
  const page = await openPage(browser, server.url + '#settings', { initScript: (host === 'desktop' ? fakeHostScript('desktop', files) : '') + seed });
  t.after(() => page.context().close());
  await page.waitForSelector('#export-progress');
  return page;
}

const noticeText = (page) => page.locator('#notice:not(.hidden)').textContent();

test('in a plain browser, an export read back after a reset brings back progress, list, log and preferences', async (t) => {
  const page = await open(t, {
    storage: { 'lx_app_app_data.json': JSON.stringify(PROGRESS), 'lx_app_user_custom.json': '["Olá"]', lx_theme: 'dark' },
  });
  await page.evaluate(async () => {
    for (const at of [1765000000000, 1765100000000]) {
      await logReview({ at, word: 'Olá', deck: 'a1', mode: 'flash', session: 's', correct: true, levelBefore: 0, dueBefore: 0, levelAfter: 1, dueAfter: 60, memory: null, tookMs: 900 });
    }
  });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-progress')]);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-export-')), download.suggestedFilename());
  await download.saveAs(file);
  assert.match(download.suggestedFilename(), /^lexivo-progress-\d{4}-\d\d-\d\d\.json$/);
  assert.match(await noticeText(page), /exportiert/);

  await page.evaluate(async () => {
    await resetAllProgress();
    await clearReviews();
    localStorage.setItem('lx_theme', 'light');
  });
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#import-progress')]);
  await chooser.setFiles(file);
  const question = page.locator('.confirm-popup .confirm-message');
  await question.waitFor();
  assert.match(await question.textContent(), /1 gelernte Wörter, 1 Wörter in Meine Wörter und 2 Antworten/);
  await Promise.all([page.waitForEvent('load'), page.click('#confirm-ok')]);

  const after = await page.evaluate(async () => ({
    progress: JSON.parse(localStorage.getItem('lx_app_app_data.json')),
    list: JSON.parse(localStorage.getItem('lx_app_user_custom.json')),
    theme: localStorage.getItem('lx_theme'),
    reviews: (await readReviews({ withUndone: true })).map((r) => r.at),
  }));
  assert.deepEqual(after, { progress: PROGRESS, list: ['Olá'], theme: 'dark', reviews: [1765000000000, 1765100000000] });
});

test('a cut-off, foreign or newer file is refused with its own message and changes nothing', async (t) => {
  const page = await open(t, { storage: { 'lx_app_app_data.json': JSON.stringify(PROGRESS) } });
  const good = JSON.stringify({ format: 'lexivo-progress', version: 1, progress: {}, personalList: [], reviews: [], preferences: {} });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-import-'));
  const cases = [
    ['cut.json', good.slice(0, 40), /unvollständig/],
    ['foreign.json', '{"cards": []}', /keine Fortschrittsdatei/],
    ['newer.json', good.replace('"version":1', '"version":7'), /neueren Lexivo-Version/],
    ['damaged.json', good.replace('"reviews":[]', '"reviews":[1]'), /beschädigt/],
  ];
  for (const [name, text, message] of cases) {
    fs.writeFileSync(path.join(dir, name), text);
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#import-progress')]);
    await chooser.setFiles(path.join(dir, name));
    await page.waitForFunction(() => !document.getElementById('notice')?.classList.contains('hidden'));
    assert.match(await noticeText(page), message, name);
    // Under the import button's section, taking its own room, never over the buttons.
    assert.deepEqual(await page.evaluate(() => {
      const notice = document.getElementById('notice');
      return [notice.previousElementSibling.contains(document.getElementById('import-progress')), getComputedStyle(notice).position];
    }), [true, 'static'], name);
    await page.evaluate(() => document.getElementById('notice').classList.add('hidden'));
  }
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('lx_app_app_data.json'))), PROGRESS);
  assert.equal(await page.locator('.confirm-popup').count(), 0, 'no question was asked');
});

test('on the desktop: backups are listed, and a reset without its backup resets nothing', async (t) => {
  const page = await open(t, { host: 'desktop', files: { 'app_data.json': JSON.stringify(PROGRESS) } });
  await page.evaluate(() => {
    window.__fake.backups.push({ name: '20261214-080000', made: Date.UTC(2026, 11, 14, 8), reason: 'daily', words: 12, reviews: 340 });
  });
  await page.evaluate(() => showSettings());
  await page.waitForSelector('#backup-list[aria-busy="false"]');
  assert.match(await page.locator('.backup-row').textContent(), /täglich · 12 Wörter gelernt · 340 Antworten/);

  await page.evaluate(() => window.__fake.backupErrors.push('backup: No space left on device'));
  await page.click('.reset-link');
  await page.click('#confirm-ok');
  await page.waitForFunction(() => !document.getElementById('notice')?.classList.contains('hidden'));
  assert.match(await noticeText(page), /Nicht gespeichert/);
  assert.deepEqual(await page.evaluate(() => JSON.parse(window.__fake.files['app_data.json'])), PROGRESS);
});

test('on the desktop: the streak and the settings with the fitted parameters are mirrored for the backups, gone after the reset, back after a restore', async (t) => {
  const settings = JSON.stringify({ schedule: 'adaptive', parameters: { flash: Array.from({ length: 21 }, (_, i) => 0.1 + i / 10) } });
  const streak = JSON.stringify({ count: 12, lastDate: '2026-12-13' });
  const kept = { lx_settings: settings, lx_streak: streak };
  const page = await open(t, { host: 'desktop', files: { 'app_data.json': JSON.stringify(PROGRESS) }, storage: kept });
  const mirrored = () => page.evaluate(() => window.__fake.files['preferences.json'] && JSON.parse(window.__fake.files['preferences.json']));
  await page.waitForFunction(() => Boolean(window.__fake.files['preferences.json']));
  assert.deepEqual(await mirrored(), kept, 'written at start, before the day\'s backup');
  const daily = await page.evaluate(() => window.__fake.calls.filter((c) => c.command === 'backup_daily' || c.args?.filename === 'preferences.json').map((c) => c.command));
  assert.ok(daily.indexOf('write_data_file') < daily.indexOf('backup_daily'), 'the day\'s set holds them');
  await page.click('#settings-content .toggle-switch:has(#mute-toggle)');
  await page.waitForFunction(() => JSON.parse(JSON.parse(window.__fake.files['preferences.json']).lx_settings).muted === true);

  await page.click('.reset-link');
  await page.click('#confirm-ok');
  await page.waitForFunction(() => localStorage.getItem('lx_settings') === null);
  await page.waitForFunction(() => window.__fake.files['preferences.json'] === '{}');
  const before = await page.evaluate(() => window.__fake.calls.filter((c) => c.command === 'backup_make' || c.args?.filename === 'preferences.json').map((c) => c.command));
  assert.deepEqual(before.slice(-2), ['backup_make', 'write_data_file'], 'the backup holds them; the reset takes them after it');

  await page.evaluate((kept) => {
    window.__fake.backups.push({ name: '20261214-080000', made: Date.UTC(2026, 11, 14, 8), reason: 'reset', words: 1, reviews: 0 });
    window.__fake.backupFiles = { '20261214-080000': { 'preferences.json': JSON.stringify(kept) } };
    navigate('settings');
  }, kept);
  await page.waitForSelector('.backup-restore');
  await page.click('.backup-restore');
  // The restore reloads the page: wait for the new document, whose context a waiting function survives.
  const reloaded = page.waitForEvent('framenavigated');
  await page.click('#confirm-ok');
  await reloaded;
  await page.waitForFunction(() => document.readyState === 'complete' && localStorage.getItem('lx_settings') !== null);
  assert.deepEqual(await page.evaluate(() => ({ lx_settings: localStorage.getItem('lx_settings'), lx_streak: localStorage.getItem('lx_streak') })), kept);
});

test('a damaged data file found at start is kept aside at once, with a way to the data folder', async (t) => {
  const page = await open(t, { host: 'desktop', files: { 'app_data.json': '{"word_progress": {"Ol' } });
  await page.waitForFunction(() => !document.getElementById('notice')?.classList.contains('hidden'));
  assert.match(await noticeText(page), /Kopie wurde als app_data\.corrupt-[\d-]+\.json aufbewahrt/);
  await page.click('#notice .notice-action');
  const asked = await page.evaluate(() => window.__fake.calls.map((c) => c.command));
  assert.ok(asked.includes('open_data_folder'));
});

test('a deck move that could not be stored goes back and says so', async (t) => {
  const page = await open(t, { host: 'desktop', files: { 'app_data.json': '{}' } });
  await page.evaluate(() => navigate(''));
  await page.waitForSelector('.deck-card .sort-down');
  const order = () => page.$$eval('.deck-card', (rows) => rows.map((r) => r.dataset.deckId));
  const before = await order();
  await page.evaluate(() => window.__fake.writeErrors.push('write: No space left on device'));
  await page.locator('.deck-card .sort-down').first().click();
  await page.waitForFunction(() => !document.getElementById('notice')?.classList.contains('hidden'));
  assert.match(await noticeText(page), /Nicht gespeichert/);
  assert.deepEqual(await order(), before);
});

test('the questions name their action; the reset question says what stays and that a backup comes first', async (t) => {
  const expected = {
    de: ['Zurücksetzen', /Deine eigenen Decks, die Sprache und das Design bleiben\. Vorher wird eine Sicherung angelegt/, 'Wiederherstellen'],
    en: ['Reset', /Your own decks, the language and the theme stay\. A backup is made first/, 'Restore'],
    fr: ['Réinitialiser', /Vos propres paquets, la langue et le thème restent\. Une sauvegarde est faite d’abord/, 'Restaurer'],
    it: ['Azzera', /I tuoi mazzi, la lingua e il tema restano\. Prima viene fatto un backup/, 'Ripristina'],
  };
  const asked = (page) => page.evaluate(() => ({
    message: document.querySelector('.confirm-popup .confirm-message').textContent,
    buttons: [...document.querySelectorAll('.confirm-popup button')].map((b) => b.textContent),
  }));
  for (const [lang, [reset, text, restore]] of Object.entries(expected)) {
    const page = await open(t, { host: 'desktop', files: { 'app_data.json': JSON.stringify(PROGRESS) }, storage: { lx_lang: lang } });
    await page.evaluate(() => {
      window.__fake.backups.push({ name: '20261214-080000', made: Date.UTC(2026, 11, 14, 8), reason: 'daily', words: 12, reviews: 340 });
    });
    await page.evaluate(() => showSettings());
    await page.waitForSelector('#backup-list[aria-busy="false"]');
    await page.click('.reset-link');
    const question = await asked(page);
    assert.match(question.message, text, lang);
    assert.equal(question.buttons[1], reset, lang);
    const cancel = question.buttons[0];
    await page.click('#confirm-cancel');
    await page.click('.backup-restore');
    assert.deepEqual((await asked(page)).buttons, [cancel, restore], lang);
    await page.click('#confirm-cancel');
    assert.deepEqual(await page.evaluate(() => JSON.parse(window.__fake.files['app_data.json'])), PROGRESS, 'nothing answered yes');
  }
  // A plain browser keeps no backups, and its question says that instead.
  const page = await open(t, { storage: { lx_lang: 'en' } });
  await page.click('.reset-link');
  const question = await asked(page);
  assert.match(question.message, /This browser keeps no backups: this cannot be undone\.$/);
  assert.equal(question.buttons[1], 'Reset');
});

test('a finished session asks the host for the day\'s backup again, so a first day has one', async (t) => {
  const page = await open(t, { host: 'desktop' });
  const dailyAsks = () => page.evaluate(() => window.__fake.calls.filter((c) => c.command === 'backup_daily').length);
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'backup_daily'));
  assert.equal(await dailyAsks(), 1, 'at start');
  await page.evaluate(() => startSession('smalltalk', 10, 'flash'));
  await page.waitForFunction(() => cardOnScreen !== null && Boolean(document.getElementById('flashcard')));
  await page.evaluate(() => finishSession(trainerContainer()));
  await page.waitForSelector('.finished-box');
  assert.equal(await dailyAsks(), 2, 'after the session');
});
