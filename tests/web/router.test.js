'use strict';
// Routing by fragment, the language menu and the links to the maker's web pages.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, openPage } = require('./harness.js');

const LANG_FLAG_FR = '\u{1F1EB}\u{1F1F7}';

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

async function open(fragment = '', initScript) {
  const page = await openPage(browser, server.url + fragment, { initScript });
  await page.waitForLoadState('load');
  return page;
}

const visiblePage = (page) => page.evaluate(() =>
  [...document.querySelectorAll('.page')].filter((el) => !el.classList.contains('hidden')).map((el) => el.id));

// Replaces the four show functions with counters, so routing is seen apart from what the pages draw.
const installSpies = (page) => page.evaluate(() => {
  window.__shown = [];
  for (const name of ['showDecks', 'showTrainer', 'showStats', 'showSettings']) {
    window[name] = () => window.__shown.push(name);
  }
});
const shown = (page) => page.evaluate(() => window.__shown);

test('opening the document routes by its fragment and shows the header icons', async () => {
  const cases = [
    ['', 'page-decks'],
    ['#decks', 'page-decks'],
    ['#no-such-page', 'page-decks'],
    ['#settings', 'page-settings'],
  ];
  for (const [fragment, expected] of cases) {
    const page = await open(fragment);
    assert.deepEqual(await visiblePage(page), [expected], `fragment "${fragment}"`);
    const header = await page.evaluate(() => ({
      badge: document.getElementById('streak-badge').style.display,
      account: document.querySelector('.account-dropdown').style.display,
    }));
    assert.deepEqual(header, { badge: '', account: '' }, `header icons for "${fragment}"`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('fragment changes call the matching show function; the current fragment again calls nothing', async () => {
  const page = await open();
  await installSpies(page);
  const routes = [
    ['trainer?deck=a1&limit=10&mode=flash&t=1', 'showTrainer'],
    ['stats?deck=a1&mode=write', 'showStats'],
    ['settings', 'showSettings'],
    ['decks', 'showDecks'],
    ['elsewhere?deck=a1', 'showDecks'],
    ['', 'showDecks'],
  ];
  for (const [path, fn] of routes) {
    await page.evaluate(() => { window.__shown = []; });
    await page.evaluate((p) => navigate(p), path);
    await page.waitForFunction(() => window.__shown.length > 0);
    assert.deepEqual(await shown(page), [fn], `route "${path}"`);
  }

  // Hash changes arrive in order: once the stats route has been shown, a second settings event would have come first.
  await page.evaluate(() => { window.__shown = []; navigate('settings'); });
  await page.waitForFunction(() => window.__shown.length === 1);
  await page.evaluate(() => { navigate('settings'); navigate('stats?deck=a1'); });
  await page.waitForFunction(() => window.__shown.includes('showStats'));
  assert.deepEqual(await shown(page), ['showSettings', 'showStats']);
  await page.context().close();
});

test('language menu: the current language keeps it open, another one rebuilds only the visible page', async () => {
  const page = await open('#settings');
  await installSpies(page);
  const state = () => page.evaluate(() => ({
    open: document.querySelector('.lang-dropdown').classList.contains('active'),
    lang: getLang(),
    flag: document.getElementById('current-flag').textContent,
    marked: [...document.querySelectorAll('#lang-menu .dropdown-item.active')].map((b) => b.dataset.lang),
    help: document.querySelector('#account-menu .dropdown-item span').textContent,
  }));

  await page.click('#lang-trigger');
  assert.equal((await state()).open, true);

  await page.click('#lang-menu [data-lang="de"]');
  const unchanged = await state();
  assert.equal(unchanged.open, true, 'menu stays open');
  assert.equal(unchanged.lang, 'de');
  assert.deepEqual(unchanged.marked, ['de']);
  assert.deepEqual(await shown(page), []);

  await page.click('#lang-menu [data-lang="fr"]');
  const changed = await state();
  assert.equal(changed.open, false, 'menu closes');
  assert.equal(changed.lang, 'fr');
  assert.equal(changed.flag, LANG_FLAG_FR);
  assert.deepEqual(changed.marked, ['fr']);
  assert.equal(changed.help, await page.evaluate(() => __('account.help')));
  assert.deepEqual(await shown(page), ['showSettings'], 'only the visible page is rebuilt');

  // A click anywhere else closes a menu that was opened by click.
  await page.click('#lang-trigger');
  assert.equal((await state()).open, true);
  await page.mouse.click(5, 400);
  assert.equal((await state()).open, false);
  await page.context().close();
});

test('openLegalUrl in the desktop host sends open_url and stays silent when the host fails', async () => {
  const page = await open('', () => {
    window.__calls = [];
    window.__HOST_BRIDGE__ = {
      invoke: (command, args) => {
        window.__calls.push({ command, args });
        return Promise.reject(`${command}: refused`);
      },
    };
    localStorage.setItem('lx_lang', 'it');
  });
  const result = await page.evaluate(async () => {
    window.__calls = [];
    openLegalUrl('faq');
    openLegalUrl('https://example.test/page.php?x=1');
    await new Promise((r) => setTimeout(r, 0));
    // The deck list reads its files meanwhile; only the opens matter here.
    return { calls: window.__calls.filter((c) => c.command === 'open_url'), faq: LEGAL_URLS.faq };
  });
  assert.match(result.faq, /^https:\/\/[^/]+\/faq\.php$/);
  assert.deepEqual(result.calls, [
    { command: 'open_url', args: { url: `${result.faq}?lang=it` } },
    { command: 'open_url', args: { url: 'https://example.test/page.php?x=1&lang=it' } },
  ]);
  assert.deepEqual(page.errors, []);
  assert.ok(!page.consoleLines.some((l) => l.includes('open_url: refused')), 'the failed open is not reported');
  await page.context().close();
});

test('openLegalUrl in the browser opens a new tab; footer links also show the deck list, "Hilfe" does not', async () => {
  const page = await open('#settings', () => {
    window.__opened = [];
    window.open = (...args) => { window.__opened.push(args); return null; };
  });
  const urls = await page.evaluate(() => LEGAL_URLS);
  assert.deepEqual(Object.keys(urls), ['imprint', 'terms', 'privacy', 'faq']);
  const paths = Object.values(urls).map((u) => new URL(u).pathname);
  assert.deepEqual(paths, ['/impressum.php', '/agb.php', '/datenschutz.php', '/faq.php']);

  await page.hover('#account-trigger');
  await page.click('#account-menu .dropdown-item >> nth=0');
  assert.deepEqual(await page.evaluate(() => window.__opened), [[`${urls.faq}?lang=de`, '_blank']]);
  assert.deepEqual(await visiblePage(page), ['page-settings']);
  assert.equal(await page.evaluate(() => location.hash), '#settings');

  await page.click('#app-footer >> text=Impressum');
  await page.waitForFunction(() => !document.getElementById('page-decks').classList.contains('hidden'));
  assert.deepEqual((await page.evaluate(() => window.__opened))[1], [`${urls.imprint}?lang=de`, '_blank']);
  assert.deepEqual(await visiblePage(page), ['page-decks']);
  await page.context().close();
});
