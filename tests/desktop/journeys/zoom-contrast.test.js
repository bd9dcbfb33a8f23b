'use strict';
// Zoom and contrast on the real program: Ctrl+Plus and Ctrl+Minus zoom the page in the usual steps,
// the choice outlives a restart, Ctrl+0 gives the desktop's own size back; with no choice made the page
// starts at the desktop's text scaling factor, and the page shows each new level for a moment; at
// 200 % in a 1024 × 768 window nothing needs sideways scrolling and a turned card has its answer
// buttons in view; and a high-contrast desktop theme gives the page high contrast.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { execFileSync } = require('node:child_process');
const { startJourney, startApp, recordConsole, value, deckListShown, appProcesses, quitWithCtrlQ, waitFor, press, shot } = require('./steps.js');

function keys(run, ...combos) {
  const env = { ...process.env, DISPLAY: run.display.display };
  const { program } = appProcesses(run.app);
  const [windowId] = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(program)], { env })
    .toString().trim().split('\n');
  for (const combo of combos) execFileSync('xdotool', ['windowactivate', '--sync', windowId, 'key', '--clearmodifiers', combo], { env });
}

// The page's zoom as the page sees it: its CSS width against the window's width in pixels.
const zoomOf = async (app) => Math.round(100 * (await value(app, '() => window.outerWidth / window.innerWidth'))) / 100;
const kept = (app) => {
  const file = path.join(app.dataDir, 'display.json');
  return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')).zoom : null;
};

test('the keys zoom the page, the zoom outlives a restart, Ctrl+0 gives the desktop\'s size back', async (t) => {
  const run = await startJourney(t);
  const { app } = run;
  await deckListShown(app);
  assert.equal(await zoomOf(app), 1);
  keys(run, 'ctrl+plus', 'ctrl+plus');
  await waitFor(async () => (await zoomOf(app)) === 1.25, 'the page at 125 %');
  assert.equal(kept(app), 1.25);
  keys(run, 'ctrl+minus');
  await waitFor(async () => (await zoomOf(app)) === 1.1, 'the page at 110 %');

  await quitWithCtrlQ(run);
  run.app = await startApp(run.display.display, { home: app.home });
  await recordConsole(run.app);
  await deckListShown(run.app);
  assert.equal(await zoomOf(run.app), 1.1);
  keys(run, 'ctrl+0');
  await waitFor(async () => (await zoomOf(run.app)) === 1, 'the page at the desktop\'s size');
  assert.equal(kept(run.app), null);
});

test('with no zoom chosen the page follows the desktop\'s text scaling factor', async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-journey-'));
  const settings = path.join(home, 'config', 'glib-2.0', 'settings');
  fs.mkdirSync(settings, { recursive: true });
  fs.writeFileSync(path.join(settings, 'keyfile'), '[org/gnome/desktop/interface]\ntext-scaling-factor=1.5\n');
  const { app } = await startJourney(t, { home, env: { GSETTINGS_BACKEND: 'keyfile' } });
  await deckListShown(app);
  assert.equal(await zoomOf(app), 1.5);
  // The layout holds: no horizontal scrolling on the deck list.
  assert.equal(await value(app, '() => document.documentElement.scrollWidth <= document.documentElement.clientWidth'), true);
});

test('at 200 % in a 1024 × 768 window the deck list, the trainer and the statistics need no sideways scrolling', async (t) => {
  const run = await startJourney(t);
  const { app } = run;
  await deckListShown(app);
  await app.invoke('resize_window', { width: 1024, height: 768 });
  await waitFor(async () => (await value(app, '() => window.outerWidth')) <= 1024, 'the smaller window');
  // Every level the page shows, kept as it comes: each stays up only for a moment.
  await value(app, `() => {
    window.__zoomTexts = [];
    const box = document.getElementById('zoom-level');
    new MutationObserver(() => { if (box.textContent) window.__zoomTexts.push(box.textContent); }).observe(box, { childList: true, characterData: true, subtree: true });
    return true;
  }`);
  keys(run, 'ctrl+plus', 'ctrl+plus', 'ctrl+plus', 'ctrl+plus', 'ctrl+plus');
  await waitFor(async () => (await zoomOf(app)) === 2, 'the page at 200 %');
  await waitFor(async () => (await value(app, '() => window.__zoomTexts.includes("Zoom 200\u00a0%")')), 'the level shown as "Zoom 200 %"');
  const fits = () => value(app, '() => document.documentElement.scrollWidth <= document.documentElement.clientWidth');
  assert.equal(await fits(), true, 'deck list');
  // WebDriver's clicks miss on a zoomed page: the page's own clicks stand in for the pointer.
  const click = (css) => waitFor(() => value(app, `(css) => { const el = document.querySelector(css); if (el) el.click(); return Boolean(el); }`, css), css);
  await click('.deck-card[data-deck-id="smalltalk"] .deck-title');
  await click('#trainer-content .session-btn[data-mode="flash"]');
  await click('#trainer-content .session-btn[data-count="10"]');
  await waitFor(() => value(app, `() => Boolean(document.getElementById('flashcard'))`), 'a card');
  await press(app, 'Space');
  await waitFor(() => value(app, `() => !document.getElementById('controls').classList.contains('hidden')`), 'the turned card');
  assert.equal(await fits(), true, 'flashcard');
  // The card and both answer buttons in the window, and nothing to scroll up or down either.
  assert.deepEqual(await value(app, `() => ['#flashcard', '#controls .wrong', '#controls .right'].filter((css) => {
    const r = document.querySelector(css).getBoundingClientRect();
    return r.top < 0 || r.bottom > window.innerHeight + 0.5;
  }).concat(document.scrollingElement.scrollHeight > window.innerHeight ? ['the page scrolls'] : [])`), []);
  await shot(app, 'zoom-200-card');
  await value(app, `() => navigate('stats?deck=a1')`);
  await waitFor(() => value(app, `() => Boolean(document.querySelector('#stats-content .stat-box'))`), 'the statistics');
  assert.equal(await fits(), true, 'statistics');
  await shot(app, 'zoom-200-statistics');
});

test('a high-contrast desktop theme gives the page high contrast while the learner leaves it to the system', async (t) => {
  const { app } = await startJourney(t, { env: { GTK_THEME: 'HighContrast' } });
  await deckListShown(app);
  assert.deepEqual(await value(app, `() => [matchMedia('(prefers-contrast: more)').matches, document.documentElement.getAttribute('data-contrast')]`),
    [true, 'high']);
});
