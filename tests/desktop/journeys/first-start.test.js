'use strict';
// A learner starts Lexivo for the very first time: a dark, German window with every deck in its
// default order, no practice yet, and nothing written to the data folder until they do something.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startJourney, value, deckRows, deckListShown, shot } = require('./steps.js');

test('the first start', async (t) => {
  const { app } = await startJourney(t);
  await deckListShown(app);
  await shot(app, 'first-start');

  assert.deepEqual(await deckRows(app), [
    { id: 'user_custom', title: 'Meine Wörter', pct: '0%' },
    { id: 'smalltalk', title: 'Smalltalk Phrasen', pct: '0%' },
    { id: 'eu_pt_check', title: 'Eu/PT Test', pct: '0%' },
    { id: 'a1', title: 'A1 Wortschatz (Erweitert)', pct: '0%' },
    { id: 'test', title: 'Test', pct: '0%' },
    { id: 'compras', title: 'Einkaufen in Portugal', pct: '0%' },
    { id: 'love', title: 'Liebe & Beziehungen', pct: '0%' },
  ]);
  assert.deepEqual(await value(app, `() => {
    const style = getComputedStyle(document.body);
    return {
      theme: document.documentElement.dataset.theme, themeIcon: document.getElementById('theme-btn').textContent,
      background: style.backgroundColor, lang: document.documentElement.lang,
      flag: document.getElementById('current-flag').textContent, heading: document.getElementById('decks-title').textContent,
      streak: document.querySelector('#streak-badge .streak-num').textContent,
      streakIcon: document.querySelector('#streak-badge .streak-icon').className,
      streakShown: getComputedStyle(document.getElementById('streak-badge')).display !== 'none',
      stored: { theme: localStorage.getItem('lx_theme'), lang: localStorage.getItem('lx_lang'), streak: localStorage.getItem('lx_streak') },
    };
  }`), {
    theme: 'dark', themeIcon: '\u{1F319}', background: 'rgb(18, 18, 18)', lang: 'de', flag: '\u{1F1E9}\u{1F1EA}',
    heading: 'Karteikarten Sammlungen', streak: '0', streakIcon: 'streak-icon streak-beginner', streakShown: true,
    stored: { theme: 'dark', lang: 'de', streak: null },
  });

  // Looking is not learning: the data folder stays without files, and the host only read.
  assert.ok(!fs.existsSync(app.dataDir) || fs.readdirSync(app.dataDir).every((name) => name === 'webview'),
    `data files after the first start: ${fs.existsSync(app.dataDir) && fs.readdirSync(app.dataDir)}`);
  assert.doesNotMatch(app.log(), /\[(write_data_file|data_file_write)\]/);
});
