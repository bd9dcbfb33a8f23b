'use strict';
// A learner with some history (the sound off, a window size, a reordered deck list, a finished and an
// open session, light and English) resets all data from the settings page: first cancelling, then for
// real. Progress, sessions, order, streak and settings go; the personal word list, theme and language stay.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  startJourney, seedHome, value, until, shot, deckRows, deckListShown, goHome, chooseLanguage, startSession,
  answerFlashcard, finished, sessionDone, storedProgress, waitFor,
} = require('./steps.js');
const { windowState } = require('../harness.js');

const DEFAULT_ORDER = ['user_custom', 'smalltalk', 'eu_pt_check', 'a1', 'test', 'compras', 'love'];
const MY_WORDS = ['Olá', 'Bom dia'];

async function openSettings(app) {
  await app.click('#account-trigger');
  await waitFor(() => app.visible('#account-menu .dropdown-item:nth-child(2)'), 'the account menu');
  await app.click('#account-menu .dropdown-item:nth-child(2)');
  await until(app, `() => Boolean(document.querySelector('#settings-content .reset-link'))`, 'the settings');
}

const settingsShown = (app) => value(app, `() => ({ sound: document.getElementById('mute-toggle').checked,
  size: document.getElementById('resolution-select').value, streak: document.getElementById('streak-input').value })`);

test('the settings reset', async (t) => {
  const home = seedHome({ 'user_custom.json': MY_WORDS });
  const { app, display } = await startJourney(t, { home });
  const dataFile = path.join(app.dataDir, 'app_data.json');
  const listFile = path.join(app.dataDir, 'user_custom.json');
  const listBytes = fs.readFileSync(listFile);

  // Some history: the sound off and a window size, love moved up, Test trained to its end, one card
  // of eu_pt_check left open, light and English.
  await deckListShown(app);
  await openSettings(app);
  await app.click('#settings-content .toggle-switch');
  await app.click('#resolution-select option[value="1280x800"]');
  await waitFor(() => {
    const s = windowState(display.display);
    return s.width === 1280 && s.height === 800;
  }, 'the window at 1280x800');
  await goHome(app);
  await app.click('.deck-card[data-deck-id="love"] .sort-up');
  await until(app, `async () => (await loadDeckOrder()).love === 5`, 'the stored order');
  await startSession(app, 'test', 'flash', 10);
  while (!(await finished(app))) await answerFlashcard(app, true);
  await goHome(app);
  await startSession(app, 'eu_pt_check', 'flash', 10);
  await answerFlashcard(app, true);
  await goHome(app);
  await app.click('#theme-btn');
  await chooseLanguage(app, 'en');

  await openSettings(app);
  assert.deepEqual(await settingsShown(app), { sound: false, size: '1280x800', streak: '1' });
  const before = fs.readFileSync(dataFile, 'utf8');
  assert.deepEqual(Object.keys(JSON.parse(before)).sort(),
    ['lx_deck_order', 'lx_session:eu_pt_check:10:flash', 'word_progress']);

  // Cancelled: nothing changes.
  await app.click('#settings-content .reset-link');
  await waitFor(() => app.visible('#confirm-cancel'), 'the reset question');
  assert.equal(await value(app, `() => document.querySelector('.confirm-popup .confirm-message').textContent`),
    'Reset ALL progress, the answer history, settings and streak? Your own decks, the language and the theme stay. A backup is made first: “Backups” above can bring it back.');
  await shot(app, 'settings-reset-question');
  await app.click('#confirm-cancel');
  await until(app, `() => !document.querySelector('.confirm-popup')`, 'the question gone');
  assert.equal(fs.readFileSync(dataFile, 'utf8'), before);
  assert.deepEqual(await settingsShown(app), { sound: false, size: '1280x800', streak: '1' });

  // Confirmed: the deck list as on the first day, in the language and theme the learner chose.
  await app.click('#settings-content .reset-link');
  await waitFor(() => app.visible('#confirm-ok'), 'the reset question');
  await app.click('#confirm-ok');
  await deckListShown(app);
  await until(app, `() => document.querySelectorAll('#deck-list .deck-card').length === 7 &&
    document.querySelector('#deck-list .deck-card:last-child').dataset.deckId === 'love'`, 'the default order');
  await shot(app, 'settings-reset-after');
  assert.deepEqual((await deckRows(app)).map((row) => row.id), DEFAULT_ORDER);
  assert.deepEqual(await value(app, `() => ({ streak: document.querySelector('#streak-badge .streak-num').textContent,
    theme: localStorage.getItem('lx_theme'), lang: localStorage.getItem('lx_lang'),
    settings: localStorage.getItem('lx_settings'), storedStreak: localStorage.getItem('lx_streak') })`),
  { streak: '0', theme: 'light', lang: 'en', settings: null, storedStreak: null });
  assert.deepEqual(JSON.parse(fs.readFileSync(dataFile, 'utf8')), {});
  assert.deepEqual(fs.readFileSync(listFile), listBytes, 'the personal word list is kept as it was');

  // The settings are back to their defaults; the window keeps the size it has.
  await openSettings(app);
  assert.deepEqual(await settingsShown(app), { sound: true, size: '', streak: '0' });
  const size = windowState(display.display);
  assert.deepEqual([size.width, size.height], [1280, 800]);

  // The open session is gone too: the same deck, mode and count start afresh.
  await goHome(app);
  await startSession(app, 'eu_pt_check', 'flash', 10);
  assert.equal(await sessionDone(app), '0 / 10 done');
  assert.deepEqual(storedProgress(app)['lx_session:eu_pt_check:10:flash'].history, []);
});
