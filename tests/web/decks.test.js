'use strict';
// Reading deck files (items or a bare map, metadata, title, sort value, info text) and building the
// personal deck's cards from the word list, on a small fixture catalogue.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { launchBrowser, openPage } = require('./harness.js');
const { startDeckSite } = require('./deck-site.js');

const READER = path.join(__dirname, '..', 'fixtures', 'decks', 'reader');

let site;
let browser;
before(async () => {
  site = await startDeckSite(READER);
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (site) await site.close();
});

// `list`: the personal word list the page finds in its (plain-browser) storage.
async function open(t, list) {
  const initScript = list ? `localStorage.setItem('lx_app_user_custom.json', ${JSON.stringify(JSON.stringify(list))});` : undefined;
  const page = await openPage(browser, site.url, { initScript });
  t.after(() => page.context().close());
  await page.waitForSelector('.deck-card');
  return page;
}

test('a deck reads the same way in every language: items, title, sort value and info', async (t) => {
  const page = await open(t);
  const read = (deckId, lang) => page.evaluate(async ([id, l]) => {
    const deck = readDeck(id, await fetchDeckFile(id), l);
    return { keys: Object.keys(deck.items), title: deck.title, sort: deck.sort, info: deck.info };
  }, [deckId, lang]);
  const cases = [
    // A bare map has no metadata: deck id as title, 999, no info, and the whole file is cards.
    ['bare', 'en', { keys: ['ser'], title: 'bare', sort: 999, info: '' }],
    // An empty `items` counts as present; sort null is 999; a string info serves every language.
    ['empty_items', 'it', { keys: [], title: 'Leer', sort: 999, info: '<p>Für alle</p>' }],
    ['no_titles', 'de', { keys: ['adeus'], title: 'no_titles', sort: 2, info: '' }],
    ['first', 'en', { keys: ['olá', 'obrigado'], title: 'First deck', sort: 0, info: '<p>Info EN</p>' }],
    // An empty title falls back to German; a missing info language gives no info at all.
    ['first', 'fr', { keys: ['olá', 'obrigado'], title: 'Erstes Deck', sort: 0, info: '' }],
    ['first', 'it', { keys: ['olá', 'obrigado'], title: 'Erstes Deck', sort: 0, info: '' }],
  ];
  for (const [deckId, lang, expected] of cases) {
    assert.deepEqual(await read(deckId, lang), expected, `${deckId} in ${lang}`);
  }
  const defaults = await page.evaluate(async () => {
    localStorage.setItem('lx_lang', 'en');
    const deck = readDeck('first', await fetchDeckFile('first'));
    return { title: deck.title, meta: Object.keys(deck.meta), bareMeta: readDeck('bare', { ser: {} }).meta };
  });
  assert.deepEqual(defaults, { title: 'First deck', meta: ['titles', 'sort', 'info', 'stats'], bareMeta: {} },
    'the UI language is the default; a bare map has empty metadata');
});

test('fetching a deck fails on a missing file and on a body that is not a JSON object', async (t) => {
  const page = await open(t);
  await page.route('**/data/flashcards/second.json', (route) => route.fulfill({ status: 200, body: '{"items": ' }));
  await page.route('**/data/flashcards/bare.json', (route) => route.fulfill({ status: 200, body: '["ser"]' }));
  const outcomes = await page.evaluate(async () => {
    const outcome = (p) => p.then(() => 'read', () => 'failed');
    return {
      missing: await outcome(fetchDeckFile('missing')),
      notJson: await outcome(fetchDeckFile('second')),
      array: await outcome(fetchDeckFile('bare')),
      loadMissing: await outcome(loadDeck('missing')),
      good: await outcome(fetchDeckFile('first')),
    };
  });
  assert.deepEqual(outcomes, { missing: 'failed', notJson: 'failed', array: 'failed', loadMissing: 'failed', good: 'read' });
});

test('the personal deck takes each word from the first deck holding it, in deck then list order', async (t) => {
  const list = ['bom dia', 'olá', 'nada', 'adeus'];
  const page = await open(t, list);
  const got = await page.evaluate(async (words) => {
    const built = await buildCustomItems(words);
    built['olá'].de = 'changed';
    const again = await buildCustomItems(words);
    const loaded = await loadDeck('user_custom');
    return { built: again, changedCopy: built['olá'].de, order: Object.keys(again), loaded: { title: loaded.title, keys: Object.keys(loaded.items) } };
  }, list);
  // first.json holds olá, no_titles.json (before second.json) holds adeus, only second.json holds
  // bom dia; "nada" is held by no content deck (the personal deck's own file items are ignored).
  assert.deepEqual(got.order, ['olá', 'adeus', 'bom dia']);
  assert.deepEqual(got.built, {
    'olá': { de: 'hallo (erstes)', en: 'hello (first)', lvl: 1, next: 0 },
    adeus: { de: 'tschüss (ohne Titel)' },
    'bom dia': { de: 'guten Morgen' },
  });
  assert.equal(got.changedCopy, 'changed');
  assert.deepEqual(got.loaded, { title: 'Meine Wörter', keys: ['olá', 'adeus', 'bom dia'] },
    'loadDeck builds the personal deck from the stored list');
});

test('building the personal deck: empty list reads nothing, a deck that is not JSON empties the result', async (t) => {
  const page = await open(t);
  const requests = [];
  page.on('request', (req) => requests.push(new URL(req.url()).pathname));
  const empty = await page.evaluate(() => buildCustomItems([]));
  assert.deepEqual(empty, {});
  assert.deepEqual(requests, [], 'an empty list fetches nothing');

  await page.route('**/data/flashcards/second.json', (route) => route.fulfill({ status: 200, body: 'not json' }));
  const broken = await page.evaluate(() => buildCustomItems(['olá']));
  assert.deepEqual(broken, {}, 'olá was found in first.json, yet the broken second.json discards everything');
  assert.ok(requests.includes('/data/flashcards/second.json'), 'every deck is read, also after all words were found');
  await page.unroute('**/data/flashcards/second.json');

  await page.route('**/data/flashcards/index.json', (route) => route.fulfill({ status: 404, body: '{"decks": [{"file": "bare.json"}]}' }));
  const statusIgnored = await page.evaluate(() => buildCustomItems(['ser']));
  assert.deepEqual(statusIgnored, { ser: { de: 'sein', en: 'to be', lvl: 2, next: 100 } }, "the catalogue's status is not looked at");
});
