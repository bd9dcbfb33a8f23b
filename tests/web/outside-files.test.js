'use strict';
// What comes in from a file is data, bounded, and taken in whole or not at all: an own deck's metadata
// never reaches the page as markup, a progress file's language is one of the four, a browser import
// that runs out of room changes nothing, a spreadsheet of any width or encoding previews in time and
// says how it was read, a word such as "__proto__" is a word; and the page's policy lets only its
// own fixed scripts run.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { FRONTEND, startServer, launchBrowser, openPage, handlerAllowed, handlerFaults } = require('./harness.js');
const { fakeHostScript } = require('../fixtures/web/fake-hosts.js');
const { policies } = require('../../tools/page-policy.js');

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

// Browser storage is seeded once per tab (an import reloads the page); `host: 'desktop'` puts the
// fake desktop host in with `files`.
async function open(t, { host = 'browser', files = {}, storage = {}, hash = '', initScript = '' } = {}) {
  const seed = `if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1');` +
    `for (const [k, v] of Object.entries(${JSON.stringify({ lx_lang: 'en', ...storage })})) localStorage.setItem(k, v); }`;
  const page = await openPage(browser, server.url + hash, {
    initScript: (host === 'desktop' ? fakeHostScript('desktop', files) : '') + seed + initScript,
  });
  t.after(() => page.context().close());
  await page.waitForLoadState('load');
  return page;
}

const HOSTILE_INFO = '<img src=x onerror="window.__ran = true">';
const hostileDeck = (title) => JSON.stringify({
  _metadata: { titles: { en: title }, created: '2026-01-02T00:00:00.000Z', info: { en: HOSTILE_INFO }, sort: -9 },
  items: { 'a faca': { en: 'the knife' } },
});

async function importFile(page, name, text) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-outside-')), name);
  fs.writeFileSync(file, text);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#import-progress')]);
  await chooser.setFiles(file);
}

const progressFile = (fields) => JSON.stringify({
  format: 'lexivo-progress', version: 1, exported: 1, progress: {}, personalList: [], reviews: [], preferences: {}, ...fields,
});

test('an own deck\'s info text from a file never shows: no ℹ️ on its row, and import and read drop it', async (t) => {
  const page = await open(t, {
    hash: '#settings',
    storage: { 'lx_app_own_decks.json': JSON.stringify({ decks: [{ id: 'own:stored01' }] }), 'lx_app_deck-stored01.json': hostileDeck('Stored') },
  });
  await page.waitForSelector('#import-progress');
  await importFile(page, 'hostile.json', progressFile({
    ownDecks: [{ id: 'own:stored01', deck: JSON.parse(hostileDeck('Stored')) }, { id: 'own:shared01', deck: JSON.parse(hostileDeck('Shared')) }],
    preferences: { lx_lang: 'xx-klingon', lx_theme: 'light' },
  }));
  await Promise.all([page.waitForEvent('load'), page.click('#confirm-ok')]);
  await page.evaluate(() => navigate(''));
  await page.waitForFunction(() => document.querySelectorAll('.deck-card[data-deck-id^="own:"]').length === 2);
  const rows = await page.$$eval('.deck-card[data-deck-id^="own:"]', (cards) => cards.map((c) => [c.dataset.deckId, Boolean(c.querySelector('.info-btn'))]));
  assert.deepEqual(rows, [['own:stored01', false], ['own:shared01', false]]);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('lx_app_deck-shared01.json'))._metadata);
  assert.deepEqual(stored, { titles: { en: 'Shared' }, created: '2026-01-02T00:00:00.000Z' });
  // A language the page does not speak is ignored; the rest of the file's preferences are taken.
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('lx_lang'), localStorage.getItem('lx_theme')]), ['en', 'light']);

  // A deck file that holds one already (a restored or synced copy) reads without it too.
  await page.evaluate((deck) => localStorage.setItem('lx_app_deck-stored01.json', deck), hostileDeck('Stored'));
  assert.deepEqual(await page.evaluate(async () => (await readOwnDeckFile('own:stored01'))._metadata),
    { titles: { en: 'Stored' }, created: '2026-01-02T00:00:00.000Z' });
  assert.equal(await page.evaluate(() => window.__ran), undefined);
});

test('a progress file naming one own deck twice is refused and changes nothing', async (t) => {
  const page = await open(t, { hash: '#settings', storage: { 'lx_app_app_data.json': '{"word_progress":{"Olá":{"lvl":2,"next":5}}}' } });
  await page.waitForSelector('#import-progress');
  const deck = JSON.parse(hostileDeck('Twice'));
  await importFile(page, 'twice.json', progressFile({ ownDecks: [{ id: 'own:twice01', deck }, { id: 'own:twice01', deck }] }));
  await page.waitForFunction(() => !document.getElementById('notice')?.classList.contains('hidden'));
  assert.match(await page.textContent('#notice'), /damaged\. Nothing was changed/);
  assert.equal(await page.evaluate(() => localStorage.getItem('lx_app_own_decks.json')), null);
});

test('a plain-browser import that runs out of room changes nothing and says so', async (t) => {
  const before = { progress: '{"word_progress":{"Olá":{"lvl":2,"next":5}}}', list: '["Olá"]' };
  // Browser storage refuses the list (the second file written), as a full quota would.
  const quota = "const set = Storage.prototype.setItem; Storage.prototype.setItem = function (k, v) {" +
    " if (window.__full && k === 'lx_app_user_custom.json' && v.includes('Sim')) throw new DOMException('full', 'QuotaExceededError');" +
    ' return set.call(this, k, v); };';
  const page = await open(t, { hash: '#settings', initScript: quota,
    storage: { 'lx_app_app_data.json': before.progress, 'lx_app_user_custom.json': before.list } });
  await page.waitForSelector('#import-progress');
  await page.evaluate(() => logReview({ at: 1765000000000, word: 'Olá', deck: 'a1', mode: 'flash', session: 's', correct: true,
    levelBefore: 0, dueBefore: 0, levelAfter: 1, dueAfter: 60, memory: null, tookMs: 900 }));
  await page.evaluate(() => { window.__full = true; });
  await importFile(page, 'new.json', progressFile({
    progress: { word_progress: { Sim: { lvl: 4, next: 9 } } }, personalList: ['Sim'],
    ownDecks: [{ id: 'own:new01', deck: { items: { x: { en: 'y' } } } }],
    reviews: [{ at: 1766000000000, word: 'Sim', deck: 'a1', mode: 'flash', session: 't', correct: true }],
  }));
  await page.click('#confirm-ok');
  await page.waitForFunction(() => /Nothing was changed/.test(document.getElementById('notice')?.textContent || ''));
  const after = await page.evaluate(async () => ({
    progress: localStorage.getItem('lx_app_app_data.json'),
    list: localStorage.getItem('lx_app_user_custom.json'),
    index: localStorage.getItem('lx_app_own_decks.json'),
    reviews: (await readReviews({ withUndone: true })).map((r) => r.word),
    stored: await loadAllWordProgress(),
  }));
  assert.deepEqual(after, { ...before, index: null, reviews: ['Olá'], stored: { Olá: { lvl: 2, next: 5 } } });
});

test('a word such as "__proto__" or "constructor" is a card and a progress entry like any other', async (t) => {
  const words = ['__proto__', 'constructor', 'toString', 'hasOwnProperty'];
  const page = await open(t, { storage: {
    'lx_app_own_decks.json': JSON.stringify({ decks: [{ id: 'own:proto01' }] }),
    'lx_app_deck-proto01.json': JSON.stringify({ _metadata: { titles: { en: 'Proto' } }, items: {} }),
  } });
  await page.evaluate(() => navigate('deck-edit?deck=own%3Aproto01'));
  await page.waitForSelector('#table-import-btn');
  await page.evaluate((ws) => importTableText(['pt;en', ...ws.map((w) => `${w};${w} card`)].join('\n')), words);
  await page.click('#table-import-go');
  await page.waitForFunction(() => document.querySelectorAll('.editor-card').length === 4);
  const result = await page.evaluate(async (ws) => {
    for (const w of ws) await saveWordProgress(w, 3, 77);
    await saveWordProgress('Olá', 1, 1);
    return {
      deck: Object.keys(JSON.parse(localStorage.getItem('lx_app_deck-proto01.json')).items),
      progress: Object.keys(JSON.parse(localStorage.getItem('lx_app_app_data.json')).word_progress),
      read: Object.keys(await loadAllWordProgress()),
      personal: Object.keys(await buildCustomItems(ws)),
      polluted: ({}).lvl !== undefined || Object.getPrototypeOf(JSON.parse(localStorage.getItem('lx_app_deck-proto01.json')).items) !== Object.prototype,
    };
  }, words);
  assert.deepEqual(result, { deck: words, progress: [...words, 'Olá'], read: [...words, 'Olá'], personal: words, polluted: false });
});

test('the statistics pages write numbers and dates in English under a language the page does not speak', async (t) => {
  for (const lang of ['xx-klingon!', '__proto__']) {
    const page = await open(t, { hash: '#stats?all=1&mode=flash', storage: { lx_lang: lang } });
    await page.waitForSelector('.history-forecast');
    await page.evaluate(() => logReview({ at: Date.now(), word: 'Olá', deck: 'a1', mode: 'flash', session: 's', correct: true,
      levelBefore: 0, dueBefore: 0, levelAfter: 1, dueAfter: 60, memory: null, tookMs: 900 }));
    await page.evaluate(() => navigate('stats?deck=a1&mode=flash'));
    await page.waitForSelector('#stats-content .history-forecast');
    assert.deepEqual(page.errors, [], lang);
    assert.equal(await page.evaluate(() => formatLocale()), 'en');
  }
});

// 20,000 columns made every redraw of the preview take seconds.
test('a wide spreadsheet previews its first 50 columns and says how many were left out', async (t) => {
  const page = await open(t, { storage: {
    'lx_app_own_decks.json': JSON.stringify({ decks: [{ id: 'own:wide01' }] }),
    'lx_app_deck-wide01.json': JSON.stringify({ _metadata: { titles: { en: 'Wide' } }, items: {} }),
  } });
  await page.evaluate(() => navigate('deck-edit?deck=own%3Awide01'));
  await page.waitForSelector('#table-import-btn');
  const row = (i) => Array.from({ length: 20000 }, (_, c) => `r${i}c${c}`).join(';');
  await page.evaluate((text) => importTableText(text), [row(1), row(2), row(3)].join('\n'));
  await page.waitForSelector('#table-column-word');
  const shown = await page.evaluate(() => ({
    cells: document.querySelectorAll('.table-preview tr:first-child td').length,
    options: document.getElementById('table-column-word').options.length,
    line: document.querySelector('#table-import .editor-status').textContent,
  }));
  assert.deepEqual(shown, { cells: 50, options: 50, line: '19,950 columns after the first 50 are left out.' });
  const texts = await page.evaluate(() => ['de', 'fr', 'it'].map((lang) => {
    localStorage.setItem('lx_lang', lang);
    return [1, 19950].map((n) => __plural('import.table.columns_left_out', n, { max: 50 }));
  }));
  assert.deepEqual(texts, [
    ['1 Spalte nach den ersten 50 bleibt außen vor.', '19.950 Spalten nach den ersten 50 bleiben außen vor.'],
    ['1 colonne après les 50 premières est laissée de côté.', '19\u202f950 colonnes après les 50 premières sont laissées de côté.'],
    ['1 colonna dopo le prime 50 è esclusa.', '19.950 colonne dopo le prime 50 sono escluse.'],
  ]);
});

// A spreadsheet's bytes, from the desktop host's dialog (as base64) and from a browser's file input.
const ENCODED = [
  ['UTF-16 with its byte-order mark', Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('pt;en\r\nolá;hello\r\ncoração;heart\r\n', 'utf16le')]), false],
  ['Windows-1252', Buffer.from('pt;en\r\nol\xe1;hello\r\ncora\xe7\xe3o;heart\r\n', 'latin1'), true],
  ['UTF-8', Buffer.from('pt;en\r\nolá;hello\r\ncoração;heart\r\n', 'utf8'), false],
];

test('a spreadsheet in UTF-16 or Windows-1252 is read as such, and the preview says when it guessed', async (t) => {
  const files = {
    'own_decks.json': JSON.stringify({ decks: [{ id: 'own:enc00001' }] }),
    'deck-enc00001.json': JSON.stringify({ _metadata: { titles: { en: 'Enc' } }, items: {} }),
  };
  for (const host of ['desktop', 'browser']) {
    const page = await open(t, { host, files, storage: host === 'browser' ? Object.fromEntries(Object.entries(files).map(([k, v]) => ['lx_app_' + k, v])) : {} });
    await page.evaluate(() => navigate('deck-edit?deck=own%3Aenc00001'));
    await page.waitForSelector('#table-import-btn');
    for (const [name, bytes, guessed] of ENCODED) {
      if (host === 'desktop') {
        await page.evaluate((b) => { window.__fake.chosen = b === null ? 'pt;en\r\nolá;hello\r\ncoração;heart\r\n' : { bytes: b }; },
          name === 'UTF-8' ? null : bytes.toString('base64'));
        await page.click('#table-import-btn');
      } else {
        const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#table-import-btn')]);
        await chooser.setFiles({ name: 'words.csv', mimeType: 'text/csv', buffer: bytes });
      }
      await page.waitForSelector('#table-import-go');
      const seen = await page.evaluate(() => ({
        note: document.querySelector('.table-encoding')?.textContent || null,
        status: document.querySelector('#table-import p[role="status"]').textContent,
        cards: _tableImport.cards.map((c) => c.word),
      }));
      assert.deepEqual(seen, {
        note: guessed ? 'This file is not UTF-8 text: it was read as Windows-1252 (Western European). Check the accents in the preview before importing.' : null,
        status: '2 cards can be imported; 0 rows cannot be used.',
        cards: ['olá', 'coração'],
      }, `${host}: ${name}`);
      await page.click('#table-import .editor-btn');
    }
  }
});

test('the page is served with its policy, which runs its own handlers and no other', async (t) => {
  const response = await fetch(server.url);
  assert.equal(response.headers.get('content-security-policy'), policies(FRONTEND).page);
  assert.match(response.headers.get('content-security-policy'), /^script-src 'self' 'unsafe-hashes' 'sha256-[^;]+; style-src 'self' 'unsafe-inline'; object-src 'none'; base-uri 'none'$/);
  assert.equal((await fetch(server.url + 'js/fs.js')).headers.get('content-security-policy'), null);

  const page = await open(t);
  await page.waitForSelector('.deck-card');
  // A fixed handler of the page runs; one built at run time does not, and the page tier would name it.
  const theme = await page.evaluate(() => document.documentElement.dataset.theme);
  await page.click('#theme-btn');
  assert.notEqual(await page.evaluate(() => document.documentElement.dataset.theme), theme);
  const refused = await page.evaluate(() => new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true });
    const button = document.createElement('button');
    button.setAttribute('onclick', 'window.__ran = 1');
    document.body.appendChild(button);
    button.click();
    setTimeout(() => resolve(null), 2000);
  }));
  assert.match(refused, /^script-src/);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.equal(handlerAllowed('toggleTheme()'), true);
  // The page tier saw it: taken off its list here, it would fail this file.
  while (!handlerFaults.includes('window.__ran = 1')) await new Promise((resolve) => setTimeout(resolve, 20));
  handlerFaults.splice(handlerFaults.indexOf('window.__ran = 1'), 1);
});
