'use strict';
// Getting back: the back control of the set-up screens, Escape that first closes what is open and
// only then goes up one level, Alt+Left that goes up the same level (never the history's Back), the
// header menus that close once an entry is chosen or on Escape, and the card front's word on Space.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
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

async function open(t, lang = 'en') {
  const page = await openPage(browser, server.url, {
    initScript: fakeHostScript('desktop') + `localStorage.setItem('lx_lang', '${lang}'); Math.random = () => 0;`,
  });
  t.after(() => page.context().close());
  await page.waitForLoadState('load');
  await page.waitForFunction(() => document.querySelectorAll('.deck-card').length >= 7);
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  return page;
}

// Where the learner is: the page on screen, and on the trainer which screen of it.
const where = (page) => page.evaluate(() => {
  const shown = document.querySelector('#app > .page:not(.hidden)').id.replace('page-', '');
  if (shown !== 'trainer') return shown;
  const setup = document.querySelector('#trainer-content .setup-box');
  return setup ? `trainer:${setup.dataset.setup}` : trainerState ? 'trainer:session' : 'trainer';
});
const arrive = (page, place) => page.waitForFunction((p) => {
  const shown = document.querySelector('#app > .page:not(.hidden)');
  if (!shown) return false;
  const name = shown.id.replace('page-', '');
  // The other pages draw their content after they show: arrived once the back control is there.
  if (name === 'decks') return p === 'decks';
  if (name !== 'trainer') return name === p && Boolean(shown.querySelector('.back-btn'));
  const setup = document.querySelector('#trainer-content .setup-box');
  return p === (setup ? `trainer:${setup.dataset.setup}` : trainerState && document.getElementById('flashcard') ? 'trainer:session' : '');
}, place);

// The focus away from any field, as after a click on the page's background.
const leaveFields = (page) => page.evaluate(() => {
  if (document.activeElement) document.activeElement.blur();
});

test('the set-up screens\' back controls, and Escape and Alt+Left going up the same levels', async (t) => {
  const page = await open(t);
  // The back controls by pointer: count screen to the mode choice, the mode choice to the overview.
  await page.click('.deck-card[data-deck-id="smalltalk"] .deck-title');
  await arrive(page, 'trainer:mode');
  assert.equal(await page.getAttribute('.setup-box .back-btn', 'aria-label'), 'Back to overview');
  await page.click('.setup-box .session-btn[data-mode="write"]');
  await arrive(page, 'trainer:count');
  assert.equal(await page.getAttribute('.setup-box .back-btn', 'aria-label'), 'Back to the training modes');
  await page.click('.setup-box .back-btn');
  await arrive(page, 'trainer:mode');
  await page.click('.setup-box .back-btn');
  await arrive(page, 'decks');

  // The same levels by key, from each page that has one.
  const steps = [
    // [how to get there, where that is, key, where the key leads]
    [() => page.click('.deck-card[data-deck-id="smalltalk"] .deck-title'), 'trainer:mode', 'Escape', 'decks'],
    [() => page.click('.deck-card[data-deck-id="smalltalk"] .deck-title'), 'trainer:mode', 'Alt+ArrowLeft', 'decks'],
    [() => page.click('.deck-card[data-deck-id="smalltalk"] .deck-title').then(() => page.click('.setup-box .session-btn[data-mode="flash"]')),
      'trainer:count', 'Escape', 'trainer:mode'],
    [() => page.click('.setup-box .session-btn[data-mode="flash"]'), 'trainer:count', 'Alt+ArrowLeft', 'trainer:mode'],
    [async () => {}, 'trainer:mode', 'Escape', 'decks'],
    [() => page.click('#overall-stats'), 'stats', 'Escape', 'decks'],
    [() => page.evaluate(() => navigate('settings')), 'settings', 'Escape', 'decks'],
    [() => page.evaluate(() => navigate('settings')), 'settings', 'Alt+ArrowLeft', 'decks'],
  ];
  for (const [go, there, key, up] of steps) {
    await go();
    await arrive(page, there);
    await leaveFields(page);
    await page.keyboard.press(key);
    await arrive(page, up).catch(async (e) => {
      throw new Error(`${key} on ${there} leads to ${await where(page)}, not ${up}: ${e.message}`);
    });
  }
  // Alt+Left is not the history's Back: statistics, then settings, then up goes to the overview.
  await page.click('#overall-stats');
  await arrive(page, 'stats');
  await page.evaluate(() => navigate('settings'));
  await arrive(page, 'settings');
  await page.keyboard.press('Alt+ArrowLeft');
  await arrive(page, 'decks');
  assert.equal(await page.evaluate(() => location.hash), '');

  // The editor; a field keeps its own keys.
  await page.click('#new-deck');
  await page.click('#confirm-ok');
  await arrive(page, 'deck-edit');
  await page.focus('#deck-name');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Alt+ArrowLeft');
  assert.equal(await where(page), 'deck-edit', 'not from inside a text field');
  await leaveFields(page);
  await page.keyboard.press('Escape');
  await arrive(page, 'decks');

  // The overview and a running session have no level above: the session's way out is Abort.
  await page.keyboard.press('Escape');
  assert.equal(await where(page), 'decks');
  await page.evaluate(() => startSession('smalltalk', 10, 'flash'));
  await arrive(page, 'trainer:session');
  for (const key of ['Escape', 'Alt+ArrowLeft']) await page.keyboard.press(key);
  await page.waitForTimeout(200);
  assert.equal(await where(page), 'trainer:session');
  assert.deepEqual(page.errors, []);
});

test('Escape first closes what is open: a question, a pop-up, a menu; only then it goes up', async (t) => {
  const page = await open(t);
  await page.evaluate(() => navigate('settings'));
  await arrive(page, 'settings');
  // A question: Escape answers it, and the page stays.
  await page.click('.reset-link');
  await page.waitForSelector('body > .confirm-overlay');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('body > .confirm-overlay'), null);
  assert.equal(await where(page), 'settings');
  // Alt+Left with a question open does nothing either.
  await page.click('.reset-link');
  await page.waitForSelector('body > .confirm-overlay');
  await page.keyboard.press('Alt+ArrowLeft');
  assert.notEqual(await page.$('body > .confirm-overlay'), null);
  assert.equal(await where(page), 'settings');
  await page.keyboard.press('Escape');

  // The language menu opened by its button.
  await page.click('#lang-trigger');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.querySelector('.lang-dropdown').classList.contains('active')), false);
  assert.equal(await where(page), 'settings');

  // The account menu under the pointer: Escape closes it although the pointer stays.
  const accountShown = () => page.evaluate(() => getComputedStyle(document.getElementById('account-menu')).visibility);
  await page.hover('#account-trigger');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('account-menu')).visibility === 'visible');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('account-menu')).visibility === 'hidden');
  assert.equal(await where(page), 'settings');
  // Away and back: it opens again.
  await page.mouse.move(5, 400);
  await page.hover('#account-trigger');
  assert.equal(await accountShown(), 'visible');
  // With nothing open, the page goes up.
  await page.mouse.move(5, 400);
  await page.keyboard.press('Escape');
  await arrive(page, 'decks');

  // A pop-up on the overview: Escape closes it and nothing else.
  await page.click('.deck-card[data-deck-id="compras"] .info-btn');
  await page.waitForSelector('.deck-info-overlay');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.deck-info-overlay'), null);
  assert.equal(await where(page), 'decks');
  assert.deepEqual(page.errors, []);
});

test('the account menu closes once an entry is chosen, by pointer or keyboard, and on Escape goes back to its button', async (t) => {
  const page = await open(t);
  const shown = () => page.evaluate(() => getComputedStyle(document.getElementById('account-menu')).visibility === 'visible');
  await page.hover('#account-trigger');
  const entry = await page.locator('#account-menu .dropdown-item:nth-child(2)').boundingBox();
  await page.mouse.click(entry.x + 20, entry.y + 10);
  await arrive(page, 'settings');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('account-menu')).visibility === 'hidden');
  await page.mouse.move(entry.x + 22, entry.y + 11);
  assert.equal(await shown(), false, 'the pointer still where the entry was');

  // The keyboard, coming in anew, opens it.
  await page.mouse.move(5, 400);
  await page.evaluate(() => document.activeElement.blur());
  await page.focus('#account-trigger');
  assert.equal(await shown(), true, 'the keyboard in the menu opens it');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Escape');
  assert.equal(await shown(), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'account-trigger');
  await page.keyboard.press('Enter');
  assert.equal(await shown(), true, 'its button opens it again');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await arrive(page, 'settings');
  assert.equal(await shown(), false, 'chosen by the keyboard');
});

test('the card front says in words that Space shows the answer, in each language, until the card is turned', async (t) => {
  for (const [lang, hint] of [['en', 'Space or a click shows the answer'], ['de', 'Leertaste oder Klick zeigt die Antwort'],
    ['fr', 'Espace ou un clic affiche la réponse'], ['it', 'Spazio o un clic mostra la risposta']]) {
    const page = await open(t, lang);
    await page.evaluate(() => startSession('smalltalk', 10, 'flash'));
    await arrive(page, 'trainer:session');
    assert.equal(await page.isVisible('#flashcard .card-hint'), true, lang);
    assert.equal(await page.textContent('#flashcard .card-hint'), hint);
    await page.keyboard.press('Space');
    await page.waitForSelector('#controls:not(.hidden)');
    assert.equal(await page.isVisible('#flashcard .card-hint'), false, `${lang}: gone once turned`);
  }
});
