'use strict';
// The daily streak over a controlled clock and time zone: counting UTC days, the yesterday test
// around UTC midnight, and the badge's tier icons at their boundaries.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser } = require('./harness.js');

const FIRE = '\u{1F525}';
const STAR = '\u{1F31F}';
const GEM = '\u{1F48E}';
const CROWN = '\u{1F451}';
const TROPHY = '\u{1F3C6}';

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

// The real page, in a chosen time zone or the machine's, its clock fixed at `now`; `stored` is the streak record's text.
async function open(t, { timezoneId, now, stored } = {}) {
  const context = await browser.newContext(timezoneId ? { timezoneId } : {});
  t.after(() => context.close());
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(err));
  if (now) await page.clock.setFixedTime(new Date(now));
  if (stored !== undefined) await page.addInitScript((text) => localStorage.setItem('lx_streak', text), stored);
  await page.goto(server.url);
  await page.waitForLoadState('load');
  return page;
}

const badge = (page) => page.evaluate(() => {
  const icon = document.querySelector('#streak-badge .streak-icon');
  return {
    icon: icon.textContent,
    tier: [...icon.classList].filter((c) => c !== 'streak-icon').join(' '),
    num: document.querySelector('#streak-badge .streak-num').textContent,
    title: document.getElementById('streak-badge').title,
    animation: getComputedStyle(icon).animationName,
  };
});

test('updates count UTC days: first answer, same day, next day, a gap, a future last day', async (t) => {
  // New York is behind UTC, so several steps fall on one local day but on different UTC days.
  const page = await open(t, { timezoneId: 'America/New_York', now: '2024-06-10T12:00:00Z' });
  await page.evaluate(() => {
    window.__writes = 0;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key, value) {
      if (key === 'lx_streak') window.__writes += 1;
      return setItem.call(this, key, value);
    };
  });
  const steps = [
    { now: '2024-06-10T12:00:00Z', expect: { count: 1, lastDate: '2024-06-10' }, writes: 1, what: 'first answer ever' },
    { now: '2024-06-10T23:59:59Z', expect: { count: 1, lastDate: '2024-06-10' }, writes: 0, what: 'same UTC day' },
    { now: '2024-06-11T00:00:00Z', expect: { count: 2, lastDate: '2024-06-11' }, writes: 1, what: 'next UTC day, same local day' },
    { now: '2024-06-12T03:30:00Z', expect: { count: 3, lastDate: '2024-06-12' }, writes: 1, what: 'consecutive day' },
    { now: '2024-06-14T10:00:00Z', expect: { count: 1, lastDate: '2024-06-14' }, writes: 1, what: 'a day without answers between' },
    { set: { count: 40, lastDate: '2024-06-20' }, now: '2024-06-14T11:00:00Z',
      expect: { count: 1, lastDate: '2024-06-14' }, writes: 1, what: 'last day in the future' },
    { set: { count: 6, lastDate: '2024-06-13' }, now: '2024-06-14T11:00:00Z',
      expect: { count: 7, lastDate: '2024-06-14' }, writes: 1, what: 'the seventh day' },
  ];
  for (const step of steps) {
    await page.clock.setFixedTime(new Date(step.now));
    const got = await page.evaluate((set) => {
      if (set) localStorage.setItem('lx_streak', JSON.stringify(set));
      // A marker in the badge shows whether the update redrew it.
      document.getElementById('streak-badge').innerHTML = '<i>not drawn</i>';
      window.__writes = 0;
      const returned = updateStreak();
      return {
        returned, stored: JSON.parse(localStorage.getItem('lx_streak')), writes: window.__writes,
        drawn: !document.querySelector('#streak-badge i'),
      };
    }, step.set);
    assert.deepEqual(got.returned, step.expect, step.what);
    assert.deepEqual(got.stored, step.expect, step.what);
    assert.equal(got.writes, step.writes, `${step.what}: writes`);
    assert.equal(got.drawn, step.writes === 1, `${step.what}: drawn only when changed`);
  }
  assert.deepEqual(page.errors, []);
});

test('the first answer draws the plain fire with 1 and a translated title', async (t) => {
  const page = await open(t, { now: '2024-06-10T12:00:00Z' });
  assert.deepEqual(await badge(page), { icon: FIRE, tier: 'streak-beginner', num: '0', title: 'Tägliche Serie: 0', animation: 'none' });
  await page.evaluate(() => updateStreak());
  assert.deepEqual(await badge(page), { icon: FIRE, tier: 'streak-beginner', num: '1', title: 'Tägliche Serie: 1', animation: 'none' });
});

test('yesterday is the UTC day before today\'s UTC date, whatever the local clock does', async (t) => {
  const cases = [
    // [time zone, now, date, expected]
    ['UTC', '2024-06-15T00:00:00Z', '2024-06-14', true],
    ['UTC', '2024-06-14T23:59:59Z', '2024-06-14', false],
    ['UTC', '2024-06-14T23:59:59Z', '2024-06-13', true],
    ['UTC', '2024-06-15T00:00:00Z', '2024-06-13', false],
    ['America/New_York', '2024-06-15T00:30:00Z', '2024-06-14', true], // local evening of the 14th
    ['America/New_York', '2024-06-14T23:30:00Z', '2024-06-13', true],
    ['Asia/Tokyo', '2024-06-14T23:30:00Z', '2024-06-13', true], // local morning of the 15th
    ['Asia/Tokyo', '2024-06-14T23:30:00Z', '2024-06-14', false],
    ['UTC', '2024-03-01T08:00:00Z', '2024-02-29', true],
    ['UTC', '2025-01-01T08:00:00Z', '2024-12-31', true],
    // Berlin moved its clocks forward that night: it is 01:30 on 1 April there, but the UTC day is
    // still the 31st, so yesterday is the 30th (stepping back one local day landed on the 31st).
    ['Europe/Berlin', '2024-03-31T23:30:00Z', '2024-03-30', true],
    ['Europe/Berlin', '2024-03-31T23:30:00Z', '2024-03-31', false],
    ['Europe/Berlin', '2024-10-27T00:30:00Z', '2024-10-26', true], // and the night they go back
    ['UTC', '2024-06-15T12:00:00Z', 'not a date', false],
    ['UTC', '2024-06-15T12:00:00Z', null, false],
  ];
  const page = await open(t);
  const cdp = await page.context().newCDPSession(page);
  for (const [zone, now, date, expected] of cases) {
    // An override has to be cleared before another one is set.
    await cdp.send('Emulation.setTimezoneOverride', { timezoneId: '' });
    await cdp.send('Emulation.setTimezoneOverride', { timezoneId: zone });
    await page.clock.setFixedTime(new Date(now));
    assert.equal(await page.evaluate((d) => isYesterday(d), date), expected, `${zone} ${now} ${date}`);
  }
});

test('the badge picks its tier by the at-least rule and the style sheet animates it', async (t) => {
  const page = await open(t);
  const cases = [
    [6, FIRE, 'streak-beginner', 'none'],
    [7, FIRE, 'streak-fire', 'streak-pulse'],
    [29, FIRE, 'streak-fire', 'streak-pulse'],
    [30, STAR, 'streak-master', 'streak-shine'],
    [59, STAR, 'streak-master', 'streak-shine'],
    [60, GEM, 'streak-elite', 'streak-rock'],
    [89, GEM, 'streak-elite', 'streak-rock'],
    [90, CROWN, 'streak-king', 'streak-pulse'],
    [179, CROWN, 'streak-king', 'streak-pulse'],
    [180, TROPHY, 'streak-legend', 'streak-legend'],
    [1000, TROPHY, 'streak-legend', 'streak-legend'],
  ];
  for (const [count, icon, tier, animation] of cases) {
    await page.evaluate((c) => renderStreak({ count: c, lastDate: '2024-06-10' }), count);
    assert.deepEqual(await badge(page), { icon, tier, num: String(count), title: `Tägliche Serie: ${count}`, animation },
      `count ${count}`);
  }
  const durations = await page.evaluate(() => ['streak-fire', 'streak-king', 'streak-master', 'streak-elite', 'streak-legend']
    .map((tier) => {
      renderStreak({ count: { 'streak-fire': 7, 'streak-king': 90, 'streak-master': 30, 'streak-elite': 60, 'streak-legend': 180 }[tier] });
      const style = getComputedStyle(document.querySelector('#streak-badge .streak-icon'));
      return [tier, style.animationDuration, style.animationIterationCount];
    }));
  assert.deepEqual(durations, [
    ['streak-fire', '2s', 'infinite'], ['streak-king', '1.5s', 'infinite'], ['streak-master', '1.5s', 'infinite'],
    ['streak-elite', '3s', 'infinite'], ['streak-legend', '2s', 'infinite'],
  ]);
});

test('start-up draws the stored record as it is, and unreadable records read as the default', async (t) => {
  const cases = [
    // An old streak keeps showing its count until the next answer.
    [JSON.stringify({ count: 45, lastDate: '2020-01-01' }), { icon: STAR, num: '45' }, { count: 45, lastDate: '2020-01-01' }],
    ['{not json', { icon: FIRE, num: '0' }, { count: 0, lastDate: null }],
    ['', { icon: FIRE, num: '0' }, { count: 0, lastDate: null }],
    [JSON.stringify({ count: '<b>3</b>' }), { icon: FIRE, num: '<b>3</b>' }, { count: '<b>3</b>' }],
  ];
  const page = await open(t, { now: '2024-06-10T12:00:00Z' });
  for (const [stored, shown, loaded] of cases) {
    await page.evaluate((text) => localStorage.setItem('lx_streak', text), stored);
    await page.reload();
    const { icon, num } = await badge(page);
    assert.deepEqual({ icon, num }, shown, `stored ${stored}`);
    assert.deepEqual(await page.evaluate(() => loadStreak()), loaded, `stored ${stored}`);
  }
  assert.deepEqual(page.errors, []);
  // The next answer after an unreadable record starts a new streak.
  await page.evaluate(() => localStorage.setItem('lx_streak', '{not json'));
  assert.deepEqual(await page.evaluate(() => updateStreak()), { count: 1, lastDate: '2024-06-10' });
});
