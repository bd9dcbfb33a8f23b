'use strict';
// The theme switch: default, toggling, an unknown stored value, and the palette it selects.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, openPage } = require('./harness.js');

const MOON = '\u{1F319}';
const SUN = '\u2600\uFE0F';
const LIGHT_BG = '#f4f7f6';
const DARK_BG = '#121212';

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

async function open(stored) {
  const initScript = stored === undefined ? undefined : `localStorage.setItem('lx_theme', ${JSON.stringify(stored)});`;
  const page = await openPage(browser, server.url, { initScript });
  await page.waitForLoadState('load');
  return page;
}

const state = (page) => page.evaluate(() => ({
  attr: document.documentElement.getAttribute('data-theme'),
  icon: document.getElementById('theme-btn').textContent,
  stored: localStorage.getItem('lx_theme'),
  bg: getComputedStyle(document.documentElement).getPropertyValue('--color-bg').trim(),
}));

test('start-up applies the stored theme and writes it back; a click switches', async () => {
  const cases = [
    { stored: undefined, start: { attr: 'dark', icon: MOON, stored: 'dark', bg: DARK_BG }, next: 'light' },
    { stored: 'light', start: { attr: 'light', icon: SUN, stored: 'light', bg: LIGHT_BG }, next: 'dark' },
    // Anything but "dark" shows the light palette and the sun; the next click gives dark.
    { stored: 'sepia', start: { attr: 'sepia', icon: SUN, stored: 'sepia', bg: LIGHT_BG }, next: 'dark' },
  ];
  for (const { stored, start, next } of cases) {
    const page = await open(stored);
    assert.deepEqual(await state(page), start, `stored ${stored}`);
    await page.click('#theme-btn');
    const after = await state(page);
    assert.equal(after.stored, next, `click after ${stored}`);
    assert.equal(after.attr, next);
    assert.equal(after.icon, next === 'dark' ? MOON : SUN);
    assert.equal(after.bg, next === 'dark' ? DARK_BG : LIGHT_BG);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('two clicks return to dark', async () => {
  const page = await open();
  await page.click('#theme-btn');
  await page.click('#theme-btn');
  assert.deepEqual(await state(page), { attr: 'dark', icon: MOON, stored: 'dark', bg: DARK_BG });
  await page.context().close();
});

// White text on the update notice's button must stay readable in both themes (WCAG AA, 4.5:1).
test('the accent colour carries white text in both themes', async () => {
  const page = await open();
  for (const theme of ['light', 'dark']) {
    const ratio = await page.evaluate((t) => {
      document.documentElement.setAttribute('data-theme', t);
      const probe = document.createElement('div');
      probe.style.color = 'var(--color-accent)';
      document.body.appendChild(probe);
      const [r, g, b] = getComputedStyle(probe).color.match(/\d+/g).map(Number);
      probe.remove();
      const lin = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
      const lum = 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
      return 1.05 / (lum + 0.05);
    }, theme);
    assert.ok(ratio >= 4.5, `${theme}: contrast ${ratio.toFixed(2)}`);
  }
  await page.context().close();
});

test('with site data blocked the page still starts, lists the decks, switches theme and language', async () => {
  // What a browser that blocks site data does: every touch of localStorage throws.
  const initScript = `Object.defineProperty(window, 'localStorage', {
    get() { throw new DOMException('Access is denied for this document.', 'SecurityError'); } });`;
  const page = await openPage(browser, server.url, { initScript });
  try {
    await page.waitForFunction(() => document.querySelectorAll('#deck-list .deck-card').length > 0);
    await page.click('#theme-btn');
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light');
    await page.evaluate(() => { setLang('en'); reRenderCurrentPage(); });
    await page.evaluate(() => navigate('settings'));
    await page.click('#settings-content .toggle-switch');
    assert.equal(await page.evaluate(() => document.getElementById('mute-toggle').checked), false);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
  }
});

test('contrast follows the system until the learner chooses standard or high, and stays chosen', async () => {
  const page = await open();
  const contrast = () => page.evaluate(() => [document.documentElement.getAttribute('data-contrast'),
    getComputedStyle(document.documentElement).getPropertyValue('--color-text-muted').trim()]);
  assert.deepEqual(await contrast(), [null, '#78909c']);
  await page.emulateMedia({ contrast: 'more' });
  await page.waitForFunction(() => document.documentElement.getAttribute('data-contrast') === 'high');
  assert.deepEqual(await contrast(), ['high', '#b0bec5']);

  await page.evaluate(() => navigate('settings'));
  await page.waitForSelector('#contrast-select');
  assert.equal(await page.inputValue('#contrast-select'), 'system');
  await page.selectOption('#contrast-select', 'standard');
  assert.deepEqual(await contrast(), [null, '#78909c']);
  await page.emulateMedia({ contrast: 'no-preference' });
  await page.selectOption('#contrast-select', 'high');
  assert.deepEqual(await contrast(), ['high', '#b0bec5']);
  await page.reload();
  await page.waitForLoadState('load');
  assert.deepEqual(await contrast(), ['high', '#b0bec5']);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
