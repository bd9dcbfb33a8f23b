'use strict';
// The figures over time on a deck's statistics page and on the overall page, over a fake desktop
// host with a fixed log in Berlin, across the night the clocks go forward (2025-03-30): the calendar
// with its keyboard, the longest run, the forecast with the new cards apart, the shares of right
// answers, the retention of each schedule and the last 30 days, each checked against figures known
// by hand.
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

const NOW = Date.parse('2025-03-31T10:00:00+02:00');
const s = (iso) => Date.parse(iso) / 1000;
// Two words of the test deck (u1, u2) and one of another deck (x).
const DECK = { _metadata: { titles: { de: 'Probe' } }, items: { u1: { de: 'eins' }, u2: { de: 'zwei' }, u3: { de: 'drei' } } };
const r = (iso, word, correct, extra = {}) => ({ at: Date.parse(iso), word, deck: 'probe', mode: 'flash', session: 's', correct, first: true, undone: false, tookMs: 30000, ...extra });
const LOG = [
  r('2025-03-28T23:30:00+01:00', 'u1', true),
  r('2025-03-29T00:30:00+01:00', 'u1', false),
  r('2025-03-29T12:00:00+01:00', 'u2', true, { first: false }),
  r('2025-03-30T01:30:00+01:00', 'u1', true),
  r('2025-03-30T03:30:00+02:00', 'u2', true, { tookMs: 90000 }),
  r('2025-03-30T12:00:00+02:00', 'u2', false, { undone: true }),
  r('2025-03-30T12:00:00+02:00', 'u1', true, { mode: 'write' }),
  r('2025-03-31T09:00:00+02:00', 'x', true),
  r('2025-03-31T09:30:00+02:00', 'u2', false),
];
const PROGRESS = {
  word_progress: {
    u1: { lvl: 2, next: s('2025-03-20T10:00:00+01:00') }, // overdue: today's bar
    u2: { lvl: 1, next: s('2025-04-01T08:00:00+02:00') }, // tomorrow
    x: { lvl: 3, next: s('2025-04-02T08:00:00+02:00') },
  },
};

async function open(t, route, log = LOG, settings = null) {
  const init = fakeHostScript('desktop', { 'app_data.json': JSON.stringify(PROGRESS) }) +
    `window.__fake.reviews.push(...${JSON.stringify(log.map((row, i) => ({ ...row, id: i + 1 })))});` +
    "localStorage.setItem('lx_lang', 'de');" +
    (settings ? `localStorage.setItem('lx_settings', ${JSON.stringify(JSON.stringify(settings))});` : '');
  const page = await openPage(browser, 'about:blank', { initScript: init, timezoneId: 'Europe/Berlin', now: NOW, viewport: { width: 1200, height: 1600 } });
  t.after(() => page.context().close());
  await page.route('**/data/flashcards/probe.json', (route) => route.fulfill({ json: DECK }));
  await page.goto(server.url + route);
  await page.waitForSelector('.history');
  return page;
}

// Intl puts no-break spaces in numbers and percentages; the figures are what matters here.
const plainSpaces = (text) => text.replace(/[\u00a0\u202f]/g, ' ');
const rows = (page, css) => page.$$eval(`${css} tbody tr`, (trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)))
  .then((all) => all.map((row) => row.map(plainSpaces)));
const labels = (page) => page.$$eval('.hm-cell', (els) => els.map((el) => el.getAttribute('aria-label'))).then((all) => all.map(plainSpaces));

test('a deck\'s figures over time, known by hand', async (t) => {
  const page = await open(t, '#stats?deck=probe&mode=flash');
  const cells = await labels(page);
  assert.equal(cells.length, 365);
  assert.deepEqual(cells.slice(-5), [
    'Do., 27. März 2025: keine Antworten',
    'Fr., 28. März 2025: 1 Antwort, 100 % richtig, 0,5 Min.',
    'Sa., 29. März 2025: 2 Antworten, 50 % richtig, 1 Min.',
    'So., 30. März 2025: 2 Antworten, 100 % richtig, 2 Min.',
    'Mo., 31. März 2025: 1 Antwort, 0 % richtig, 0,5 Min.',
  ], 'the 30th has 23 hours and is one day; undone, the other mode and other decks do not count');
  assert.match(await page.textContent('.history-calendar .history-note'), /Längste Serie: 4 Tage in Folge/);
  assert.match(await page.textContent('.history-forecast .history-note'), /Nicht mitgezählt: 1 neue, noch nie beantwortete Karte\./);
  const forecast = await rows(page, '.history-forecast .chart-table');
  assert.equal(forecast.length, 30);
  // The first day's bar holds the overdue reviews too, and says so.
  assert.deepEqual(forecast.slice(0, 3), [['Überfällig + heute', '1'], ['Di., 1. Apr.', '1'], ['Mi., 2. Apr.', '0']]);
  assert.deepEqual(await rows(page, '.history-shares .share-table'), [
    ['Letzte 7 Tage', '60 % (3 von 5)', '67 % (4 von 6)'],
    ['Letzte 30 Tage', '60 % (3 von 5)', '67 % (4 von 6)'],
    ['Letzte 365 Tage', '60 % (3 von 5)', '67 % (4 von 6)'],
  ]);
  const recent = await rows(page, '.history-recent .chart-table');
  assert.equal(recent.length, 30);
  assert.deepEqual(recent.at(-2), ['So., 30. März', '2', '2']);
  assert.ok(await page.$('.history-forecast .chart-holder canvas'), 'the chart is drawn');
});

test('the retention of each schedule: first answers to cards on a day\'s interval that were due, beside the desired one', async (t) => {
  const due = (iso, word, correct, adaptive, dueIso, extra = {}) =>
    r(iso, word, correct, { levelBefore: 3, dueBefore: s(dueIso), utcOffsetMin: 120, memory: adaptive ? { stability: 4 } : null, ...extra });
  const log = [
    due('2025-03-31T09:00:00+02:00', 'u1', true, true, '2025-03-30T09:00:00+02:00'),
    due('2025-03-31T09:01:00+02:00', 'u1', false, true, '2025-03-31T09:00:00+02:00', { first: false }), // again in its session
    due('2025-03-29T09:00:00+01:00', 'u2', false, true, '2025-03-20T09:00:00+01:00'),
    due('2025-03-30T09:00:00+02:00', 'u3', true, true, '2025-03-28T09:00:00+01:00'),
    due('2025-02-10T09:00:00+01:00', 'u2', true, true, '2025-02-01T09:00:00+01:00'), // only in the year
    due('2025-03-31T09:00:00+02:00', 'u2', true, false, '2025-03-29T09:00:00+01:00'),
    due('2025-03-31T09:05:00+02:00', 'u3', true, false, '2025-03-30T23:55:00+02:00', { levelBefore: 2 }), // a step left from yesterday
    due('2025-03-31T09:06:00+02:00', 'u1', true, false, '2025-04-02T09:00:00+02:00', { session: 't' }), // practised ahead
  ];
  const page = await open(t, '#stats?deck=probe&mode=flash', log, { schedule: 'adaptive', retention: 0.85 });
  assert.deepEqual(await rows(page, '.history-retention .share-table'), [
    ['Letzte 7 Tage', '67 % (2 von 3)', '100 % (1 von 1)'],
    ['Letzte 30 Tage', '67 % (2 von 3)', '100 % (1 von 1)'],
    ['Letzte 365 Tage', '75 % (3 von 4)', '100 % (1 von 1)'],
  ]);
  assert.match(plainSpaces(await page.textContent('.history-retention')), /Gewünschte Erinnerungsquote: 85 %/);
  assert.equal(plainSpaces(await page.textContent('.retention-verdict')),
    'Letzte 30 Tage: Mit dem angepassten Plan wusstest du 67 % deiner fälligen Karten, 18 Prozentpunkte unter den 85 %, die du gewählt hast.');
  await page.evaluate(() => setLang('en'));
  await page.evaluate(() => showStats());
  await page.waitForSelector('.retention-verdict');
  assert.equal(plainSpaces(await page.textContent('.retention-verdict')),
    'Last 30 days: you recalled 67% of your due cards under the adaptive schedule, 18 points below the 85% you set.');
});

test('the calendar is one tab stop; arrow keys move between days and say each day', async (t) => {
  const page = await open(t, '#stats?deck=probe&mode=flash');
  await page.focus('.heatmap');
  const active = () => page.evaluate(() => ({
    id: document.querySelector('.heatmap').getAttribute('aria-activedescendant'),
    tip: document.querySelector('.hm-tip').textContent.replace(/[\u00a0\u202f]/g, ' '),
  }));
  assert.deepEqual(await active(), { id: 'hm-364', tip: 'Mo., 31. März 2025: 1 Antwort, 0 % richtig, 0,5 Min.' });
  await page.keyboard.press('ArrowUp');
  assert.equal((await active()).tip, 'So., 30. März 2025: 2 Antworten, 100 % richtig, 2 Min.');
  await page.keyboard.press('ArrowLeft');
  assert.equal((await active()).id, 'hm-356');
  await page.keyboard.press('End');
  assert.equal((await active()).id, 'hm-364');
  const tabStops = await page.$$eval('.heatmap [tabindex], .heatmap button, .heatmap a', (els) => els.length);
  assert.equal(tabStops, 0, 'no cell is a tab stop of its own');
});

test('the calendar names its months, weekdays and shades and opens at today; the charts name their axes in the language\'s numbers', async (t) => {
  const page = await open(t, '#stats?deck=probe&mode=flash');
  assert.deepEqual(await page.evaluate(() => ({
    weekdays: [...document.querySelectorAll('.hm-weekdays span')].map((s) => s.textContent),
    months: [...document.querySelectorAll('.hm-months span')].map((s) => s.textContent),
    legend: document.querySelector('.hm-legend').textContent,
    shades: document.querySelectorAll('.hm-legend .hm-swatch').length,
  })), {
    weekdays: ['Mo', 'Mi', 'Fr'],
    months: ['Apr', 'Mai', 'Jun', 'Jul', 'Aug', 'Sep', 'Okt', 'Nov', 'Dez', 'Jan', 'Feb', 'Mär'],
    legend: 'WenigerMehr',
    shades: 5,
  });
  // The months stand over the weeks they begin in: March 2025 begins on a Saturday.
  const march = await page.evaluate(() => {
    const label = [...document.querySelectorAll('.hm-months span')].at(-1).getBoundingClientRect();
    const first = [...document.querySelectorAll('.hm-cell')].find((c) => /1\. März 2025/.test(c.getAttribute('aria-label'))).getBoundingClientRect();
    return Math.abs(label.left - first.left) < 1;
  });
  assert.ok(march, 'the month name starts over the week of its first day');

  // Axes: whole counts, minutes with a decimal comma, each value axis named.
  const axes = await page.evaluate(() => {
    const holder = document.createElement('div');
    document.body.append(holder);
    const days = [new Date(2025, 2, 30), new Date(2025, 2, 31)];
    const u = _drawChart(holder, days, { label: __('page.stats.answers'), values: [3, 7] }, { label: __('page.stats.minutes'), values: [7.5, 1250] });
    const out = { labels: u.axes.slice(1).map((a) => a.label), counts: u.axes[1].values(u, [0, 1000, 2000]), minutes: u.axes[2].values(u, [7.5, 1250]) };
    u.destroy();
    holder.remove();
    return out;
  });
  assert.deepEqual(axes, { labels: ['Antworten', 'Minuten'], counts: ['0', '1.000', '2.000'], minutes: ['7,5', '1.250'] });

  // At 200 % in a 1024 × 768 window the calendar opens with today in view.
  await page.setViewportSize({ width: 512, height: 384 });
  await page.evaluate(() => handleRoute());
  await page.waitForFunction(() => document.querySelector('.hm-scroll') && document.querySelector('.hm-scroll').scrollLeft > 0);
  const today = await page.evaluate(() => {
    const box = document.querySelector('.hm-scroll').getBoundingClientRect();
    const cell = document.getElementById('hm-364').getBoundingClientRect();
    return cell.left >= box.left && cell.right <= box.right;
  });
  assert.ok(today, 'today\'s cell is in view');
});

test('the overall page, from the deck list: every deck\'s answers, each word once in the forecast', async (t) => {
  const page = await open(t, '#stats?all=1&mode=flash');
  const cells = (await labels(page)).slice(-1);
  assert.deepEqual(cells, ['Mo., 31. März 2025: 2 Antworten, 50 % richtig, 1 Min.'], 'the other deck\'s word counts here');
  assert.equal(await page.textContent('.stats-header h1'), 'Alle Decks');
  await page.click('.stats-mode-tab:not(.active)');
  await page.waitForFunction(() => document.querySelector('.stats-mode-tab.active')?.textContent === 'Schreibübung' && document.querySelector('.history'));
  await page.waitForSelector('.history');
  assert.match(await page.textContent('.history-calendar .history-note'), /Längste Serie: 1 Tag mit Antworten/);
});
