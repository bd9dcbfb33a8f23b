'use strict';
// Sync of what is not progress, over a fake desktop host: each change the learner stores (a word on
// the personal list, an own deck and its cards, the deck order, the schedule's settings) is sent as the
// fields it changed; what another computer changed is stored through the same files and not sent back;
// an import or a restore here is told as a reset, then the baselines; one from elsewhere is said.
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

const OTHER = 'aaaaaaaaaaaaaaaa';
const DECK = 'own:abcd1234';
const DECK_FILE = 'deck-abcd1234.json';

async function open(t, files = {}) {
  const initScript = fakeHostScript('desktop', Object.assign({ 'app_data.json': JSON.stringify({ word_progress: { casa: { lvl: 2, next: 1767700000 } } }) }, files)) +
    `localStorage.setItem('lx_lang', 'en');`;
  const page = await openPage(browser, server.url + '#settings', { initScript });
  t.after(() => page.context().close());
  await page.waitForSelector('#sync-section:not([aria-busy])');
  await page.evaluate(() => Object.assign(window.__fake.sync, { enabled: true, folder: '/s' }));
  await page.evaluate(() => syncState());
  return page;
}

// The events of every append so far, and the sync queue settled first.
const sent = (page) => page.evaluate(async () => {
  await new Promise((resolve) => setTimeout(resolve, 0));
  await _syncRunning;
  return window.__fake.sync.calls.filter((c) => c.command === 'sync_append').flatMap((c) => c.args.events || []);
});
const bodies = (events) => events.map((e) => [e.type, e.key, e.body]);

test('each change is sent where it is stored, as the fields it changed', async (t) => {
  const page = await open(t);
  const cases = [
    ['a word on the list', () => changeCustomList((list) => list.concat('gato')), [['list', '["l","gato"]', { word: 'gato', listed: true }]]],
    ['and off it', () => changeCustomList((list) => list.filter((w) => w !== 'gato')), [['list', '["l","gato"]', { word: 'gato', listed: false }]]],
    ['a new deck', async () => { window.__deck = await createOwnDeck('Kitchen'); }, (id) => [
      ['deck', JSON.stringify(['d', id]), { deck: id, field: 'title', value: 'Kitchen' }],
      ['deck', JSON.stringify(['d', id]), { deck: id, field: 'deleted', value: false }]]],
    ['renamed', () => renameOwnDeck(window.__deck, 'Cozinha'), (id) => [['deck', JSON.stringify(['d', id]), { deck: id, field: 'title', value: 'Cozinha' }]]],
    ['a new card: every field', () => saveOwnCard(window.__deck, { word: 'faca', prompts: { de: 'Messer' } }), (id) =>
      ['de', 'en', 'fr', 'it', 'audio'].map((f) => ['card', JSON.stringify(['c', id, 'faca']), { deck: id, word: 'faca', field: f, value: f === 'de' ? 'Messer' : null }])
        .concat([['card', JSON.stringify(['c', id, 'faca']), { deck: id, word: 'faca', field: 'deleted', value: false }]])],
    ['one prompt changed: that field only', () => saveOwnCard(window.__deck, { word: 'faca', prompts: { de: 'Messer', en: 'knife' }, previousWord: 'faca' }), (id) =>
      [['card', JSON.stringify(['c', id, 'faca']), { deck: id, word: 'faca', field: 'en', value: 'knife' }]]],
    ['the card deleted', () => deleteOwnCard(window.__deck, 'faca'), (id) => [['card', JSON.stringify(['c', id, 'faca']), { deck: id, word: 'faca', field: 'deleted', value: true }]]],
    ['the deck deleted', () => deleteOwnDeck(window.__deck), (id) => [['deck', JSON.stringify(['d', id]), { deck: id, field: 'deleted', value: true }]]],
    ['the deck order', () => saveDeckOrder({ a1: 1, a2: 0 }), [['order', '["o"]', { order: { a1: 1, a2: 0 } }]]],
    ['the desired retention', () => chooseRetention(85), [['settings', '["s","retention"]', { name: 'retention', value: 0.85 }]]],
    ['a setting of this computer alone goes nowhere', () => { const s = loadSettings(); s.muted = true; saveSettings(s); }, []],
  ];
  let before = 0;
  for (const [name, change, expected] of cases) {
    await page.evaluate(`(${change.toString()})()`);
    const events = await sent(page);
    const deckId = await page.evaluate(() => window.__deck);
    assert.deepEqual(bodies(events.slice(before)), typeof expected === 'function' ? expected(deckId) : expected, name);
    before = events.length;
  }
});

const event = (seq, type, key, body, at = Date.UTC(2026, 0, 5, 10) + seq) => ({ id: `${OTHER}-${seq}`, dev: OTHER, seq, clock: [at, 0], type, key, body });

test('what another computer changed is stored here, field by field, and not sent back', async (t) => {
  const page = await open(t, {
    'user_custom.json': JSON.stringify(['mar']),
    'own_decks.json': JSON.stringify({ decks: [{ id: DECK }] }),
    [DECK_FILE]: JSON.stringify({ _metadata: { titles: { de: 'Alt', en: 'Alt', fr: 'Alt', it: 'Alt' } }, items: { faca: { de: 'Messer' }, copo: { de: 'Glas' } } }),
  });
  await page.evaluate(() => { const s = loadSettings(); s.muted = true; saveSettings(s); });
  const card = (seq, word, field, value) => event(seq, 'card', JSON.stringify(['c', DECK, word]), { deck: DECK, word, field, value });
  const groups = {
    '["l","gato"]': [event(1, 'list', '["l","gato"]', { word: 'gato', listed: true })],
    '["l","mar"]': [event(2, 'list', '["l","mar"]', { word: 'mar', listed: false })],
    [JSON.stringify(['d', DECK])]: [event(3, 'deck', JSON.stringify(['d', DECK]), { deck: DECK, field: 'title', value: 'Cozinha' })],
    [JSON.stringify(['c', DECK, 'faca'])]: [card(4, 'faca', 'en', 'knife')],
    [JSON.stringify(['c', DECK, 'copo'])]: [card(5, 'copo', 'deleted', true)],
    [JSON.stringify(['c', DECK, 'bola'])]: [card(6, 'bola', 'it', 'palla'), card(7, 'bola', 'deleted', false)],
    '["o"]': [event(8, 'order', '["o"]', { order: { [DECK]: 0, a1: 1 } })],
    '["s","retention"]': [event(9, 'settings', '["s","retention"]', { name: 'retention', value: 0.8 })],
    '["s","muted"]': [event(10, 'settings', '["s","muted"]', { name: 'muted', value: false })],
  };
  await page.evaluate((g) => { window.__fake.sync.groups = g; window.__fake.sync.calls.length = 0; }, groups);
  await page.evaluate(() => syncMergeNow());
  const files = await page.evaluate(() => window.__fake.files);
  assert.deepEqual(JSON.parse(files['user_custom.json']), ['gato']);
  const deck = JSON.parse(files[DECK_FILE]);
  assert.equal(deck._metadata.titles.en, 'Cozinha');
  assert.deepEqual(deck.items, { faca: { de: 'Messer', en: 'knife' }, bola: { it: 'palla' } });
  assert.deepEqual(JSON.parse(files['app_data.json']).lx_deck_order, { [DECK]: 0, a1: 1 });
  const settings = await page.evaluate(() => loadSettings());
  assert.equal(settings.retention, 0.8);
  assert.equal(settings.muted, true, 'a setting that does not travel is not taken');
  const calls = await page.evaluate(() => window.__fake.sync.calls);
  assert.deepEqual(calls.filter((c) => c.command === 'sync_append'), [], 'nothing is sent back');
  assert.deepEqual(calls.find((c) => c.command === 'sync_merge_done').args.keys.sort(), Object.keys(groups).sort());

  // A deck made elsewhere: its file first, then the index lists it.
  const NEW = 'own:zzzz9999';
  await page.evaluate((g) => { window.__fake.sync.groups = g; }, {
    [JSON.stringify(['d', NEW])]: [event(11, 'deck', JSON.stringify(['d', NEW]), { deck: NEW, field: 'title', value: 'Praia' }),
      event(12, 'deck', JSON.stringify(['d', NEW]), { deck: NEW, field: 'deleted', value: false })],
  });
  await page.evaluate(() => syncMergeNow());
  assert.deepEqual(await page.evaluate(() => loadOwnDeckIds()), [DECK, NEW]);
  assert.equal((await page.evaluate((id) => readOwnDeckFile(id), NEW))._metadata.titles.fr, 'Praia');
});

test('an import here is a reset, then the new log, then baselines and the rest; one from elsewhere is said', async (t) => {
  const page = await open(t, { 'user_custom.json': JSON.stringify(['mar', 'sol']) });
  const before = await page.evaluate(() => syncBeforeReplace());
  await page.evaluate(() => {
    window.__fake.files['app_data.json'] = JSON.stringify({ word_progress: { pao: { lvl: 4, next: 1767800000 } } });
    window.__fake.files['user_custom.json'] = JSON.stringify(['sol']);
  });
  await page.evaluate((b) => syncAfterReplace('import', b), before);
  const appends = await page.evaluate(() => window.__fake.sync.calls.filter((c) => c.command === 'sync_append').map((c) => c.args.events));
  assert.deepEqual(appends[0], [{ type: 'reset', key: '["reset"]', body: { cause: 'import' } }], 'the reset alone first: the host sends the new log after it');
  assert.deepEqual(bodies(appends.slice(1).flat()), [
    ['baseline', '["p","flash","pao"]', { word: 'pao', mode: 'flash', entry: { lvl: 4, next: 1767800000 } }],
    ['list', '["l","sol"]', { word: 'sol', listed: true }],
    ['list', '["l","mar"]', { word: 'mar', listed: false }],
  ]);

  // Another computer's restore arrives: the words it brought and the answers are said.
  await page.evaluate((reset) => Object.assign(window.__fake.sync, {
    reset, resetIsNew: true, arrived: [Date.UTC(2026, 0, 4)],
    groups: { '["p","flash","pao"]': [{ id: 'aaaaaaaaaaaaaaaa-2', dev: 'aaaaaaaaaaaaaaaa', seq: 2, clock: [Date.UTC(2026, 0, 5, 11), 0], type: 'baseline', key: '["p","flash","pao"]',
      body: { word: 'pao', mode: 'flash', entry: { lvl: 5, next: 1767900000 }, seen: {} } }] },
  }), event(1, 'reset', '["reset"]', { cause: 'restore' }));
  await page.evaluate(() => syncMergeNow());
  await page.waitForSelector('.notice-line');
  assert.deepEqual(await page.$$eval('.notice-line', (els) => els.map((el) => el.textContent)),
    ['Another computer restored a backup, and it now stands here too: 1 word with progress, 1 answer. A backup was made first.']);
  assert.deepEqual(JSON.parse(await page.evaluate(() => window.__fake.files['app_data.json'])).word_progress, { pao: { lvl: 5, next: 1767900000 } });
});
