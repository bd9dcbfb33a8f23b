'use strict';
// A returning learner, who knows one word of the deck "Test" well, looks at its statistics, trains
// the deck from there, and looks again: the totals, the level bars, the mode tabs and the overview's
// ring all follow the answers, which are on disk.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  startJourney, seedHome, value, until, shot, deckRows, deckListShown, answerFlashcard, finished, storedProgress,
  flashcardReady,
} = require('./steps.js');

const LONG_AGO = 1700000000;

const statsShown = (app, mode) => until(app, `() => {
  const tab = document.querySelector('#stats-content .stats-mode-tab.active');
  return !document.getElementById('page-stats').classList.contains('hidden') &&
    tab === document.querySelectorAll('.stats-mode-tab')[${mode === 'write' ? 1 : 0}];
}`, `the ${mode} statistics`);

// What the page shows: the four boxes by their labels and the six bars' counts and widths.
const statsFigures = (app) => value(app, `() => ({
  boxes: Object.fromEntries([...document.querySelectorAll('.stat-box')].map((box) =>
    [box.querySelector('small').textContent, Number(box.querySelector('b').textContent)])),
  bars: [...document.querySelectorAll('.bar-row')].map((row) =>
    [row.querySelector('.bar-label').textContent, Number(row.querySelector('.bar-count').textContent),
     row.querySelector('.bar-fill').style.width]),
})`);

const bars = (counts) => ['Neu', '1 Min', '10 Min', '1 Tag', '4 Tage', 'Sicher']
  .map((label, level) => [label, counts[level], `${(counts[level] / 2) * 100}%`]);

test('the statistics before and after training', async (t) => {
  const home = seedHome({ 'app_data.json': { word_progress: { ser: { lvl: 4, next: LONG_AGO } } } });
  const { app } = await startJourney(t, { home });
  await deckListShown(app);
  assert.equal((await deckRows(app)).find((row) => row.id === 'test').pct, '0%');

  await app.click('.deck-card[data-deck-id="test"] .stats-btn');
  await statsShown(app, 'flash');
  await shot(app, 'statistics-before');
  assert.equal(await value(app, `() => document.querySelector('.stats-header h1').textContent`), 'Test');
  assert.deepEqual(await statsFigures(app), {
    boxes: { Gesamt: 2, 'Fällig': 2, Gelernt: 0, 'In Arbeit': 1 },
    bars: bars([1, 0, 0, 0, 1, 0]),
  });
  // The writing exercise keeps its own levels: nothing learnt there yet.
  await app.click('.stats-mode-tab:nth-child(2)');
  await statsShown(app, 'write');
  assert.deepEqual((await statsFigures(app)).bars, bars([2, 0, 0, 0, 0, 0]));
  await app.click('.stats-mode-tab:nth-child(1)');
  await statsShown(app, 'flash');

  // "Jetzt lernen" opens the trainer on the deck; both cards are known.
  await app.click('#stats-content .train-link');
  await until(app, `() => Boolean(document.querySelector('#trainer-content .setup-box [data-mode="flash"]'))`, 'the mode choice');
  await app.click('#trainer-content .session-btn[data-mode="flash"]');
  await app.click('#trainer-content .session-btn[data-count="10"]');
  await flashcardReady(app);
  const started = Math.floor(Date.now() / 1000);
  while (!(await finished(app))) await answerFlashcard(app, true);
  const ended = Math.floor(Date.now() / 1000);

  const progress = storedProgress(app).word_progress;
  assert.equal(progress.ser.lvl, 5);
  assert.ok(progress.ser.next >= started + 1209600 && progress.ser.next <= ended + 1209601, 'ser comes back in 14 days');
  assert.equal(progress.sou.lvl, 1);

  await app.click('.finished-box .session-btn');
  await deckListShown(app);
  assert.equal((await deckRows(app)).find((row) => row.id === 'test').pct, '50%');
  await shot(app, 'statistics-overview-after');

  await app.click('.deck-card[data-deck-id="test"] .stats-btn');
  await statsShown(app, 'flash');
  await shot(app, 'statistics-after');
  assert.deepEqual(await statsFigures(app), {
    boxes: { Gesamt: 2, 'Fällig': 0, Gelernt: 1, 'In Arbeit': 1 },
    bars: bars([0, 1, 0, 0, 0, 1]),
  });
  // The figures over time, from the log: today's answers in the calendar, and both charts drawn.
  const history = await until(app, `() => document.querySelector('.history') && {
    today: document.getElementById('hm-364').getAttribute('aria-label'),
    charts: document.querySelectorAll('.history .chart-holder canvas').length,
  }`, 'the figures over time');
  assert.match(history.today, /: 2 Antworten, 100\s%\srichtig/);
  assert.equal(history.charts, 2);
  await app.click('.stats-mode-tab:nth-child(2)');
  await statsShown(app, 'write');
  assert.deepEqual((await statsFigures(app)).bars, bars([2, 0, 0, 0, 0, 0]));
  assert.equal(storedProgress(app).word_progress_write, undefined, 'looking writes nothing');
});
