'use strict';
// The deck overview on the shipped catalogue: order with and without a stored order, mastery rings,
// reordering, the info pop-up, decks that fail to load, overlapping showings; and the fall-back to
// a served folder listing when there is no catalogue.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startServer, launchBrowser, openPage } = require('./harness.js');
const { startDeckSite } = require('./deck-site.js');

const LISTING = path.join(__dirname, '..', 'fixtures', 'decks', 'listing');
const SHIPPED_ORDER = ['user_custom', 'smalltalk', 'eu_pt_check', 'a1', 'test', 'compras', 'love'];

let server;
let site;
let browser;
before(async () => {
  server = await startServer();
  site = await startDeckSite(LISTING);
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (site) await site.close();
  if (server) await server.close();
});

// Opens the overview in the plain-browser host with the given language, progress document and
// personal list, and waits for its first rendering. `now` fixes the clock (in Berlin).
async function open(t, { lang = 'de', data, list, url = server.url, rows = SHIPPED_ORDER.length, now } = {}) {
  const seed = { lx_lang: lang };
  if (data) seed['lx_app_app_data.json'] = JSON.stringify(data);
  if (list) seed['lx_app_user_custom.json'] = JSON.stringify(list);
  const initScript = `for (const [k, v] of Object.entries(${JSON.stringify(seed)})) localStorage.setItem(k, v);`;
  const page = await openPage(browser, url, now === undefined ? { initScript } : { initScript, now, timezoneId: 'Europe/Berlin' });
  t.after(() => page.context().close());
  await page.waitForFunction((n) => document.querySelectorAll('#deck-list .deck-card').length === n, rows);
  return page;
}

// Stores a new progress document and personal list, then draws the list again.
const redraw = (page, { data = {}, list = [] } = {}) => page.evaluate(async ([d, l]) => {
  localStorage.setItem('lx_app_app_data.json', JSON.stringify(d));
  localStorage.setItem('lx_app_user_custom.json', JSON.stringify(l));
  await loadDeckList();
}, [data, list]);

const readRows = (page) => page.evaluate(() => [...document.querySelectorAll('#deck-list .deck-card')].map((row) => {
  const up = row.querySelector('.sort-up');
  const down = row.querySelector('.sort-down');
  return {
    id: row.dataset.deckId,
    title: row.querySelector('.deck-title').textContent,
    pct: row.querySelector('.progress-label').textContent,
    dash: row.querySelector('.progress-fg').getAttribute('stroke-dasharray'),
    custom: row.classList.contains('deck-card-custom'),
    arrows: up && down ? [up.style.opacity, down.style.opacity] : null,
    info: Boolean(row.querySelector('.info-btn')),
  };
}));
const ids = async (page) => (await readRows(page)).map((r) => r.id);
const storedDoc = (page) => page.evaluate(async () => {
  await loadDeckOrder(); // queued behind every store call started before
  return JSON.parse(localStorage.getItem('lx_app_app_data.json') || '{}');
});

test('the shipped catalogue: default order, the personal row, rings, arrows, buttons and their routes', async (t) => {
  const page = await open(t);
  const rows = await readRows(page);
  assert.deepEqual(rows.map((r) => r.id), SHIPPED_ORDER);
  assert.deepEqual(rows.map((r) => r.title),
    ['Meine Wörter', 'Smalltalk Phrasen', 'Eu/PT Test', 'A1 Wortschatz (Erweitert)', 'Test', 'Einkaufen in Portugal', 'Liebe & Beziehungen']);
  assert.deepEqual(rows[0], { id: 'user_custom', title: 'Meine Wörter', pct: '0%', dash: '0.0 97.4', custom: true, arrows: null, info: false });
  // The row under the personal deck cannot pass it; the last row cannot go down.
  assert.deepEqual(rows.slice(1).map((r) => r.arrows),
    [['0.3', '1'], ['1', '1'], ['1', '1'], ['1', '1'], ['1', '1'], ['1', '0.3']]);
  assert.deepEqual(rows.filter((r) => r.info).map((r) => r.id), ['compras', 'love']);
  assert.ok(rows.every((r) => r.pct === '0%' && r.dash === '0.0 97.4'));

  const compras = await page.evaluate(() => {
    const row = document.querySelector('.deck-card[data-deck-id="compras"]');
    const fg = row.querySelector('.progress-fg');
    return {
      parts: [...row.querySelector('.deck-card-inner').children].map((el) => el.className),
      tips: [...row.querySelectorAll('.sort-btn')].map((b) => b.title),
      ring: row.querySelector('svg.progress-ring').getAttribute('viewBox'),
      turn: fg.getAttribute('transform'),
    };
  });
  assert.deepEqual(compras, {
    parts: ['deck-sort-btns', 'deck-progress', 'deck-main', 'icon-btn info-btn', 'icon-btn stats-btn'],
    tips: ['Nach oben', 'Nach unten'], ring: '0 0 36 36', turn: 'rotate(-90 18 18)',
  });

  const routeAfterClick = async (selector) => {
    await page.click(selector);
    const hash = await page.evaluate(() => location.hash);
    await page.evaluate(() => navigate(''));
    await page.waitForFunction(() => !document.getElementById('page-decks').classList.contains('hidden'));
    await page.waitForSelector('.deck-card[data-deck-id="a1"] .deck-title');
    return hash;
  };
  assert.equal(await routeAfterClick('.deck-card[data-deck-id="a1"] .deck-title'), '#trainer?deck=a1');
  assert.equal(await routeAfterClick('.deck-card[data-deck-id="a1"] .stats-btn'), '#stats?deck=a1');
  assert.deepEqual(page.errors, []);
});

test('a stored order places the personal deck first and lets decks without a position compete by sort value', async (t) => {
  // a1 (sort 3) has no stored position: it ties with compras at 3 and wins by catalogue position.
  const order = { user_custom: 6, love: 1, smalltalk: 2, compras: 3, eu_pt_check: 4, test: 5 };
  const page = await open(t, { data: { lx_deck_order: order } });
  assert.deepEqual(await ids(page), ['user_custom', 'love', 'smalltalk', 'a1', 'compras', 'eu_pt_check', 'test']);
});

test('mastery counts flashcard levels of 5 and up, halves rounded up, over the words of each deck', async (t) => {
  const page = await open(t);
  const m = (lvl) => ({ lvl, next: 1 });
  const cases = [
    {
      name: '1 of 200; a word shared by two decks counts in both; writing progress never counts',
      data: {
        word_progress: { 'Bom dia': m(5), 'A conta, por favor.': m(6), ser: m(4) },
        word_progress_write: { 'Boa tarde': m(5), sou: m(9), ser: m(9) },
      },
      list: [],
      expect: { a1: ['1%', '1.0 97.4'], smalltalk: ['2%', '1.9 97.4'], compras: ['2%', '1.9 97.4'], test: ['0%', '0.0 97.4'], user_custom: ['0%', '0.0 97.4'] },
    },
    {
      name: 'personal list: 1 of 3, a listed word that no deck holds counts as not mastered',
      data: { word_progress: { 'Bom dia': m(5), 'Boa tarde': m(3) } },
      list: ['Bom dia', 'Boa tarde', 'palavra que não existe'],
      expect: { user_custom: ['33%', '32.1 97.4'], test: ['0%', '0.0 97.4'] },
    },
    {
      name: 'personal list: 2 of 3, a word no deck holds is mastered by its own progress; 1 of 2 is half',
      data: { word_progress: { 'Bom dia': m(7), 'palavra que não existe': m(5), sou: m(5) } },
      list: ['Bom dia', 'palavra que não existe', 'Boa noite'],
      expect: { user_custom: ['67%', '65.3 97.4'], test: ['50%', '48.7 97.4'] },
    },
  ];
  for (const c of cases) {
    await redraw(page, c);
    const rows = await readRows(page);
    const got = {};
    for (const id of Object.keys(c.expect)) {
      const row = rows.find((r) => r.id === id);
      got[id] = [row.pct, row.dash];
    }
    assert.deepEqual(got, c.expect, c.name);
  }
});

test('under each title, by the flashcard progress: the cards due today and the new ones, or when the next review is', async (t) => {
  // Thursday 2025-03-27, 10:00 in Berlin; the learner's day runs from 04:00.
  const now = Date.parse('2025-03-27T10:00:00+01:00');
  const at = (iso) => Date.parse(iso) / 1000;
  const page = await open(t, { now });
  const lines = () => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.deck-card')].map((row) => {
    const line = row.querySelector('.deck-due');
    const title = row.querySelector('.deck-title');
    // The title names its line for a screen reader.
    const described = line ? title.getAttribute('aria-describedby') === line.id : !title.hasAttribute('aria-describedby');
    return [row.dataset.deckId, line ? (described ? line.textContent : 'not described') : null];
  })));
  const m = (lvl, next) => ({ lvl, next });
  const cases = [
    {
      name: 'no progress: every card of a shipped deck is new; an empty personal list says nothing',
      data: {}, list: [], lang: 'de',
      expect: { test: '2 neu', user_custom: null, love: '58 neu' },
    },
    {
      name: 'a card overdue since yesterday and one in its minutes later today are due today; the other is new',
      data: { word_progress: { ser: m(3, at('2025-03-26T09:00:00+01:00')) }, word_progress_write: { sou: m(5, at('2025-03-30T09:00:00+02:00')) } },
      list: [], lang: 'de',
      expect: { test: '1 heute fällig · 1 neu' },
    },
    {
      name: 'a day-level card is due from 04:00 of its day; nothing due says the next review, tomorrow',
      data: { word_progress: { ser: m(3, at('2025-03-28T09:00:40+01:00')), sou: m(2, at('2025-03-27T10:05:00+01:00')) } },
      list: [], lang: 'en',
      expect: { test: '1 due today' },
    },
    {
      name: 'nothing due: the next review as a day, then as a date; the personal list counts its words',
      data: { word_progress: { ser: m(3, at('2025-03-28T09:00:40+01:00')), sou: m(4, at('2025-03-29T09:00:00+01:00')), 'Bom dia': m(5, at('2025-04-20T09:00:00+02:00')) } },
      list: ['Bom dia', 'palavra que não existe'], lang: 'en',
      expect: { test: 'Next review: tomorrow', user_custom: 'Next review: Sun, Apr 20 · 1 new' },
    },
    {
      name: 'in French and Italian, by their plural rules',
      data: { word_progress: { ser: m(4, at('2025-03-30T09:00:00+02:00')), sou: m(0, at('2025-03-27T09:00:00+01:00')) } },
      list: ['Bom dia', 'Boa tarde'], lang: 'fr',
      expect: { test: '1 à réviser aujourd’hui', user_custom: '2 nouvelles' },
    },
    {
      name: 'Italian, one new card and a review in three days',
      data: { word_progress: { ser: m(4, at('2025-03-30T09:00:00+02:00')) } },
      list: ['Bom dia'], lang: 'it',
      expect: { test: 'Prossimo ripasso: tra 3 giorni · 1 nuova', user_custom: '1 nuova' },
    },
  ];
  for (const c of cases) {
    await page.evaluate((lang) => setLang(lang), c.lang);
    await redraw(page, c);
    const got = await lines(page);
    assert.deepEqual(Object.fromEntries(Object.keys(c.expect).map((id) => [id, got[id]])), c.expect, c.name);
  }
  assert.deepEqual(page.errors, []);
});

test('reordering: the ends and the personal deck store nothing; a move is stored and drawn again', async (t) => {
  const page = await open(t);
  // Dimmed arrows stay clickable and do nothing.
  await page.click('.deck-card[data-deck-id="smalltalk"] .sort-up');
  await page.click('.deck-card[data-deck-id="love"] .sort-down');
  const noMoves = await page.evaluate(async () => {
    await moveDeck('user_custom', 1);
    await moveDeck('no-such-deck', -1);
  });
  assert.equal(noMoves, undefined);
  assert.deepEqual(await ids(page), SHIPPED_ORDER);
  assert.deepEqual(await storedDoc(page), {}, 'nothing was stored');

  await page.click('.deck-card[data-deck-id="a1"] .sort-up');
  await page.click('.deck-card[data-deck-id="compras"] .sort-down');
  const moved = ['user_custom', 'smalltalk', 'a1', 'eu_pt_check', 'test', 'love', 'compras'];
  assert.deepEqual(await ids(page), moved);
  assert.deepEqual((await readRows(page)).slice(5).map((r) => r.arrows), [['1', '1'], ['1', '0.3']]);
  const expected = Object.fromEntries(moved.map((id, i) => [id, i]));
  assert.deepEqual(await storedDoc(page), { lx_deck_order: expected });

  await page.evaluate(() => loadDeckList());
  assert.deepEqual(await ids(page), moved, 'the next showing draws the stored order');
});

test('a move made on the rows still on screen while the list is drawn again is never undone', async (t) => {
  const page = await open(t);
  await page.click('.deck-card[data-deck-id="love"] .sort-up');
  // The next drawing waits for its deck files; meanwhile the learner moves a row of the old list.
  let release;
  const gate = new Promise((resolve) => { release = resolve; });
  let heldOne;
  const held = new Promise((resolve) => { heldOne = resolve; });
  await page.route('**/data/flashcards/*.json', async (route) => {
    if (!route.request().url().endsWith('index.json')) {
      heldOne();
      await gate;
    }
    await route.continue();
  });
  await page.evaluate(() => { window.__redraw = loadDeckList(); });
  await held;
  await page.click('.deck-card[data-deck-id="a1"] .sort-up');
  const moved = ['user_custom', 'smalltalk', 'a1', 'eu_pt_check', 'test', 'love', 'compras'];
  release();
  await page.evaluate(() => window.__redraw);
  assert.deepEqual(await ids(page), moved, 'the redraw shows the move');
  // The next move starts from what is on screen: both moves stay.
  await page.click('.deck-card[data-deck-id="smalltalk"] .sort-down');
  const both = ['user_custom', 'a1', 'smalltalk', 'eu_pt_check', 'test', 'love', 'compras'];
  assert.deepEqual((await storedDoc(page)).lx_deck_order, Object.fromEntries(both.map((id, i) => [id, i])));
});

test('the info pop-up: Escape, backdrop and close button close it; a second one replaces the first', async (t) => {
  const page = await open(t, { lang: 'en' });
  const overlays = () => page.evaluate(() => [...document.querySelectorAll('.deck-info-overlay')]
    .map((o) => o.querySelector('.deck-info-content').innerHTML));
  const openCompras = async () => {
    await page.click('.deck-card[data-deck-id="compras"] .info-btn');
    const shown = await overlays();
    assert.equal(shown.length, 1);
    assert.match(shown[0], /^<p>These phrases help you get by/, 'the English info text, inserted as markup');
    assert.match(shown[0], /<strong>What you will learn:<\/strong>/);
  };

  await openCompras();
  assert.equal(await page.evaluate(() => location.hash), '', 'the info button does not open the trainer');
  await page.keyboard.press('Escape');
  assert.deepEqual(await overlays(), []);

  await openCompras();
  await page.click('.deck-info-content');
  assert.equal((await overlays()).length, 1, 'a click inside the box keeps it open');
  await page.mouse.click(5, 5);
  assert.deepEqual(await overlays(), [], 'a click on the backdrop closes it');

  await openCompras();
  await page.click('.deck-info-close');
  assert.deepEqual(await overlays(), []);

  await openCompras();
  await page.evaluate(() => showDeckInfoPopup('<p>second</p>'));
  assert.deepEqual(await overlays(), ['<p>second</p>']);
  await page.keyboard.press('Escape');
  assert.deepEqual(await overlays(), []);
  assert.deepEqual(page.errors, []);
});

test('decks that fail to load keep a row with the catalogue title; a catalogue that is not JSON shows the hint', async (t) => {
  const page = await open(t, { lang: 'en' });
  await page.route('**/data/flashcards/love.json', (route) => route.fulfill({ status: 500, body: 'oops' }));
  await page.route('**/data/flashcards/test.json', (route) => route.fulfill({ status: 200, body: '{"items": {' }));
  await page.route('**/data/flashcards/smalltalk.json', (route) => route.abort());
  await page.route('**/data/flashcards/user_custom.json', (route) => route.fulfill({ status: 404, body: '' }));
  await redraw(page, { list: ['Bom dia'], data: { word_progress: { 'Bom dia': { lvl: 5, next: 1 } } } });
  const rows = await readRows(page);
  const failed = { pct: '0%', dash: '0.0 97.4', custom: false, info: false };
  // Failed decks sort as 999, in catalogue order; the personal deck's row becomes an ordinary one.
  assert.deepEqual(rows.map((r) => [r.id, r.title]), [
    ['eu_pt_check', 'EU/PT Check'], ['a1', 'A1 Vocabulary (Extended)'], ['compras', 'Shopping in Portugal'],
    ['smalltalk', 'Smalltalk Phrasen'], ['test', 'test'], ['love', 'Liebe & Beziehungen'], ['user_custom', 'My Words'],
  ]);
  assert.deepEqual(rows.slice(3).map(({ pct, dash, custom, info }) => ({ pct, dash, custom, info })), Array(4).fill(failed));
  assert.deepEqual(rows[6].arrows, ['1', '0.3']);

  // With a stored order the personal deck is still drawn first, and then nothing may pass it.
  await redraw(page, { data: { lx_deck_order: { user_custom: 9, love: 0 } } });
  const pinned = await readRows(page);
  assert.deepEqual(pinned.slice(0, 2).map((r) => [r.id, r.arrows]), [['user_custom', ['0.3', '0.3']], ['love', ['0.3', '1']]]);
  await page.evaluate(async () => {
    await moveDeck('user_custom', 1);
    await moveDeck('love', -1);
  });
  assert.deepEqual((await ids(page)).slice(0, 2), ['user_custom', 'love']);
  assert.deepEqual((await storedDoc(page)).lx_deck_order, { user_custom: 9, love: 0 });

  await page.route('**/data/flashcards/index.json', (route) => route.fulfill({ status: 200, body: '<html>not json</html>' }));
  await page.evaluate(() => loadDeckList());
  const hint = await page.evaluate(() => document.getElementById('deck-list').innerHTML);
  assert.equal(hint, '<div class="no-decks">No decks found. Add JSON files to <code>data/flashcards/</code>.</div>');
});

test('a quick language switch leaves only the newest showing\'s rows', async (t) => {
  const page = await open(t);
  // The deck files of the next showing are held back until a later showing has drawn its rows.
  let release;
  const gate = new Promise((resolve) => { release = resolve; });
  let allHeld;
  const heldAll = new Promise((resolve) => { allHeld = resolve; });
  let held = 0;
  await page.route('**/data/flashcards/*.json', async (route) => {
    if (!route.request().url().endsWith('index.json') && held < SHIPPED_ORDER.length) {
      if (++held === SHIPPED_ORDER.length) allHeld();
      await gate;
    }
    await route.continue();
  });
  await page.evaluate(() => { window.__older = loadDeckList(); });
  await heldAll;
  // The newer showing also sees newer progress, so a late draw of the older one would show.
  await page.evaluate(() => {
    localStorage.setItem('lx_app_app_data.json', JSON.stringify({ word_progress: { 'Bom dia': { lvl: 5, next: 1 } } }));
    setLang('fr');
    reRenderCurrentPage();
  });
  await page.waitForFunction(() => document.querySelector('#deck-list .deck-title').textContent === 'Mes Mots');
  release();
  await page.evaluate(() => window.__older);
  const rows = await readRows(page);
  assert.equal(rows.length, SHIPPED_ORDER.length);
  assert.deepEqual(rows.map((r) => r.title).slice(0, 2), ['Mes Mots', 'Phrases de conversation']);
  assert.equal(rows.find((r) => r.id === 'a1').pct, '1%');
  assert.equal(await page.evaluate(() => document.getElementById('decks-title').textContent), 'Mes Paquets');
});

test('without a catalogue the decks come from the served folder listing', async (t) => {
  const page = await open(t, { url: site.url, lang: 'en', rows: 5, list: ['dois'], data: { word_progress: { dois: { lvl: 5, next: 1 } } } });
  const rows = await readRows(page);
  // Listing order is alphabetical: alpha, beta, broken, user_custom, zeta. user_custom is an ordinary
  // deck here (its own empty items, sort -1); equal sort values keep listing order. alpha's "um" is
  // mastered by its level in the file, "dois" by stored progress.
  assert.deepEqual(rows.map((r) => [r.id, r.title, r.pct]), [
    ['user_custom', 'My Words', '0%'], ['beta', 'Beta (en)', '0%'], ['zeta', 'Zeta', '0%'],
    ['alpha', 'alpha', '100%'], ['broken', 'broken', '0%'],
  ]);
  assert.ok(rows.every((r) => r.arrows && !r.info && !r.custom), 'every row has arrows, none an info button or the personal style');

  // A stored order does not pin the personal deck in the listing.
  await redraw(page, { data: { lx_deck_order: { alpha: 0, beta: 1, user_custom: 4 } } });
  assert.deepEqual(await ids(page), ['alpha', 'beta', 'zeta', 'user_custom', 'broken']);
  await page.evaluate(() => moveDeck('user_custom', -1));
  assert.deepEqual((await ids(page)).slice(2, 4), ['user_custom', 'zeta'], 'the personal deck moves like any deck');

  const listed = (body) => (route) => route.fulfill({ status: 200, contentType: 'text/html', body });
  const isListing = (url) => url.pathname === '/data/flashcards/';
  await page.route(isListing, listed('<ul><li><a href="index.json">index.json</a></li><li><a href="notes.txt">notes.txt</a></li></ul>'));
  await page.evaluate(() => loadDeckList());
  assert.equal(await page.evaluate(() => document.getElementById('deck-list').innerHTML), '<div class="no-decks">No decks found.</div>');
  await page.unroute(isListing);
  await page.route(isListing, (route) => route.abort());
  await page.evaluate(() => loadDeckList());
  assert.match(await page.evaluate(() => document.getElementById('deck-list').innerHTML), /<code>data\/flashcards\/<\/code>/);
});
