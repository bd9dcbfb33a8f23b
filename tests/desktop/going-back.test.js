'use strict';
// Getting back by keyboard on the real host: Escape goes up one level from the set-up screens, the
// statistics and the settings once nothing is open; Alt+Left goes up the same level and never back in
// the page's history; in a running session neither does anything.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startDisplay, startApp, waitFor } = require('./harness.js');

const ALT_LEFT = ['\uE00A', '\uE012'];

const value = async (app, fn, ...args) => {
  const result = await app.run(fn, ...args);
  if (!result.ok) throw new Error(result.error);
  return result.value;
};

// The page on screen, on the trainer which screen of it; the others once their back control is drawn.
const WHERE = `() => {
  const shown = document.querySelector('#app > .page:not(.hidden)');
  const name = shown.id.replace('page-', '');
  if (name === 'decks') return document.querySelector('.deck-card') ? 'decks' : '';
  if (name !== 'trainer') return shown.querySelector('.back-btn') ? name : '';
  const setup = document.querySelector('#trainer-content .setup-box');
  return setup ? 'trainer:' + setup.dataset.setup : trainerState && document.getElementById('flashcard') ? 'trainer:session' : '';
}`;
const arrive = (app, place) => waitFor(async () => (await value(app, WHERE)) === place, place);

test('Escape and Alt+Left go up one level on the desktop host', async (t) => {
  const display = await startDisplay();
  const app = await startApp(display.display);
  t.after(async () => {
    await app.close();
    await display.stop();
  });
  await arrive(app, 'decks');
  await app.click('.deck-card[data-deck-id="smalltalk"] .deck-title');
  await arrive(app, 'trainer:mode');
  await app.click('#trainer-content .session-btn[data-mode="write"]');
  await arrive(app, 'trainer:count');
  await app.keys('Escape');
  await arrive(app, 'trainer:mode');
  await app.keys(ALT_LEFT);
  await arrive(app, 'decks');

  // Statistics, then settings: Alt+Left goes up to the overview, not back to the statistics.
  await app.click('#overall-stats');
  await arrive(app, 'stats');
  await value(app, `() => navigate('settings')`);
  await arrive(app, 'settings');
  await app.keys(ALT_LEFT);
  await arrive(app, 'decks');
  assert.equal(await value(app, '() => location.hash'), '');

  // A menu open: Escape closes it and the page stays.
  await value(app, `() => navigate('settings')`);
  await arrive(app, 'settings');
  await value(app, `() => document.getElementById('account-trigger').focus()`);
  const menuShown = `() => getComputedStyle(document.getElementById('account-menu')).visibility === 'visible'`;
  await waitFor(() => value(app, menuShown), 'the account menu');
  await app.keys('Escape');
  await waitFor(async () => !(await value(app, menuShown)), 'the menu closed');
  assert.equal(await value(app, WHERE), 'settings');
  await app.keys('Escape');
  await arrive(app, 'decks');

  // A running session has Abort instead.
  await value(app, `() => startSession('smalltalk', 10, 'flash')`);
  await arrive(app, 'trainer:session');
  await app.keys('Escape');
  await app.keys(ALT_LEFT);
  await value(app, `() => new Promise((resolve) => setTimeout(resolve, 300))`);
  assert.equal(await value(app, WHERE), 'trainer:session');
});
