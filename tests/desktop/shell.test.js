'use strict';
// The page shell on the real host: first start, language and theme switches, the account menu and
// the static confirmation dialog, all with real clicks.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startDisplay, startApp, waitFor } = require('./harness.js');

test('the page shell on the desktop host', async (t) => {
  const display = await startDisplay();
  const app = await startApp(display.display);
  t.after(async () => {
    await app.close();
    await display.stop();
  });
  const page = async (fn) => (await app.run(fn)).value;

  await t.test('first start: dark theme and German, stored back as preferences', async () => {
    assert.deepEqual(await page(`() => ({ theme: document.documentElement.getAttribute('data-theme'),
      lang: document.documentElement.lang, storedLang: localStorage.getItem('lx_lang') })`),
    { theme: 'dark', lang: 'de', storedLang: 'de' });
  });

  await t.test('the language menu switches the interface to English', async () => {
    await app.click('#lang-trigger');
    await waitFor(() => app.visible('#lang-menu [data-lang="en"]'), 'the language menu');
    await app.click('#lang-menu [data-lang="en"]');
    await waitFor(async () => (await page('() => document.documentElement.lang')) === 'en', 'English');
    assert.equal(await page(`() => localStorage.getItem('lx_lang')`), 'en');
    assert.equal(await page(`() => document.querySelector('#account-menu .dropdown-item span').textContent`), 'Help');
  });

  await t.test('the theme button switches to light and back', async () => {
    await app.click('#theme-btn');
    assert.equal(await page(`() => document.documentElement.getAttribute('data-theme')`), 'light');
    assert.equal(await page(`() => localStorage.getItem('lx_theme')`), 'light');
    await app.screenshot('/tmp/lexivo-desktop-shell-light.png').catch(() => {});
    await app.click('#theme-btn');
    assert.equal(await page(`() => document.documentElement.getAttribute('data-theme')`), 'dark');
  });

  await t.test('the account menu opens and leads to the settings page', async () => {
    await app.click('#account-trigger');
    await waitFor(() => app.visible('#account-menu'), 'the account menu');
    await app.click('#account-menu .dropdown-item:nth-child(2)');
    await waitFor(async () => (await page('() => location.hash')) === '#settings', 'the settings route');
  });

  await t.test('the static dialog answers through its Ja button', async () => {
    await app.run(`() => { window.__answer = 'pending'; showConfirmDialog('Wirklich?').then((a) => { window.__answer = a; }); }`);
    await waitFor(() => app.visible('#confirm-yes'), 'the dialog');
    assert.equal(await app.text('#confirm-message'), 'Wirklich?');
    await app.click('#confirm-yes');
    await waitFor(async () => (await page('() => window.__answer')) === true, 'the answer true');
  });
});
