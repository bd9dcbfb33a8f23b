'use strict';
// A learner switches the language and the theme on every page: the deck list, a running flashcard
// session, a deck's statistics and the settings. Each switch redraws the page in place, leaves no text
// of the former language behind, keeps the running session, and is remembered.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  startJourney, value, until, shot, deckListShown, chooseLanguage, startSession, storedProgress, flashcardReady,
  waitFor,
} = require('./steps.js');

const BACKGROUND = { dark: 'rgb(18, 18, 18)', light: 'rgb(244, 247, 246)' };
const ICON = { dark: '\u{1F319}', light: '\u2600\uFE0F' };

// Texts of the visible page and the header (tooltips included) that the former language's table
// holds and the new one words differently. The language menu names each language in its own words,
// and Portuguese shown as such (a tense's own name) belongs to no interface language.
const leftovers = (app, from, to) => value(app, `() => {
  const stale = new Set(Object.keys(TRANSLATIONS['${from}'])
    .filter((key) => TRANSLATIONS['${from}'][key] !== TRANSLATIONS['${to}'][key])
    .map((key) => TRANSLATIONS['${from}'][key]));
  const found = [];
  for (const root of document.querySelectorAll('header, .page:not(.hidden)')) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.parentElement.closest('#lang-menu')) continue;
      // Portuguese is what is learnt, not the interface: "presente" is also an Italian word.
      if (node.parentElement.closest('[lang]')?.lang === 'pt') continue;
      if (stale.has(node.textContent.trim())) found.push(node.textContent.trim());
    }
    for (const el of root.querySelectorAll('.page:not(.hidden) [title]')) if (stale.has(el.title)) found.push(el.title);
  }
  return found;
}`);

// The page redraws in place, some parts once their files are read again; then none may be left.
async function switchLanguage(app, from, to) {
  await chooseLanguage(app, to);
  let left = [];
  await waitFor(async () => (left = await leftovers(app, from, to)).length === 0, `no text left in ${from}`, 5000)
    .catch(() => assert.deepEqual(left, [], `texts left in ${from} after switching to ${to}`));
  assert.equal(await value(app, `() => localStorage.getItem('lx_lang')`), to);
}

// The page fades to the new colours.
async function toggleTheme(app, to) {
  await app.click('#theme-btn');
  await until(app, `() => getComputedStyle(document.body).backgroundColor === '${BACKGROUND[to]}'`, `the ${to} colours`);
  assert.deepEqual(await value(app, `() => ({ theme: document.documentElement.dataset.theme,
    stored: localStorage.getItem('lx_theme'), icon: document.getElementById('theme-btn').textContent,
    background: getComputedStyle(document.body).backgroundColor })`),
  { theme: to, stored: to, icon: ICON[to], background: BACKGROUND[to] });
}

const text = (app, css) => value(app, `() => document.querySelector(${JSON.stringify(css)}).textContent`);

test('language and theme switched on every page', async (t) => {
  const { app } = await startJourney(t);

  // The deck list: German to English, dark to light.
  await deckListShown(app);
  await switchLanguage(app, 'de', 'en');
  assert.equal(await text(app, '#decks-title'), 'Flashcard Collections');
  assert.equal(await text(app, '.deck-card[data-deck-id="user_custom"] .deck-title'), 'My Words');
  await toggleTheme(app, 'light');
  await shot(app, 'language-theme-decks');

  // A running session: English to French, light to dark. The card in view is drawn anew, the session goes on.
  await startSession(app, 'smalltalk', 'flash', 10);
  const session = storedProgress(app)['lx_session:smalltalk:10:flash'];
  await switchLanguage(app, 'en', 'fr');
  await flashcardReady(app);
  assert.equal(await text(app, '#trainer-content .abort-btn'), 'Abandonner');
  assert.equal(await text(app, '#flashcard .card-label'), 'Français');
  const front = await text(app, '#flashcard .card-front');
  const word = await value(app, '() => trainerState.currentWord');
  assert.equal(front, (await value(app, `() => trainerState.items[${JSON.stringify(word)}].fr`)));
  assert.deepEqual(storedProgress(app)['lx_session:smalltalk:10:flash'], session, 'the same session');
  await toggleTheme(app, 'dark');
  await shot(app, 'language-theme-trainer');

  // A deck's statistics: French to Italian, dark to light.
  await app.click('.logo');
  await deckListShown(app);
  await app.click('.deck-card[data-deck-id="smalltalk"] .stats-btn');
  await until(app, `() => Boolean(document.querySelector('#stats-content .stat-box'))`, 'the statistics');
  await switchLanguage(app, 'fr', 'it');
  await until(app, `() => Boolean(document.querySelector('#stats-content .stat-box'))`, 'the statistics redrawn');
  assert.equal(await text(app, '#stats-content .stat-box small'), 'Totale');
  assert.equal(await text(app, '#stats-content h1'), 'Frasi da conversazione');
  await toggleTheme(app, 'light');
  await shot(app, 'language-theme-stats');

  // The settings, reached through the account menu: Italian back to German, light back to dark.
  await app.click('#account-trigger');
  await waitFor(() => app.visible('#account-menu .dropdown-item:nth-child(2)'), 'the account menu');
  assert.equal(await text(app, '#account-menu .dropdown-item:nth-child(2) span'), 'Impostazioni');
  await app.click('#account-menu .dropdown-item:nth-child(2)');
  await until(app, `() => Boolean(document.querySelector('#settings-content .reset-link'))`, 'the settings');
  await switchLanguage(app, 'it', 'de');
  assert.equal(await text(app, '#settings-content h1'), 'Einstellungen');
  assert.equal(await text(app, '#settings-content .reset-link'), 'Alle Daten zurücksetzen');
  await toggleTheme(app, 'dark');
  await shot(app, 'language-theme-settings');
});
