'use strict';
// The two confirmation dialogs: the static yes/no one in the page and the one built per question.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, openPage } = require('./harness.js');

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

// The English UI shows that the static dialog's German buttons are fixed text.
async function open() {
  const page = await openPage(browser, server.url, { initScript: () => localStorage.setItem('lx_lang', 'en') });
  await page.waitForLoadState('load');
  return page;
}

// Starts a question in the page; its answer lands in window.__answer.
const ask = (page, fn, message) => page.evaluate(([f, m]) => {
  window.__answer = 'pending';
  window[f](m).then((v) => { window.__answer = v; });
}, [fn, message]);
const answer = (page) => page.evaluate(() => window.__answer);
const waitAnswered = (page) => page.waitForFunction(() => window.__answer !== 'pending');

test('the static dialog answers through "Ja" and "Nein", and Escape answers "Nein"', async () => {
  const page = await open();
  const staticOverlay = '#app > #confirm-overlay';
  await ask(page, 'showConfirmDialog', '<b>Abort?</b>');
  assert.equal(await page.isVisible(staticOverlay), true);
  assert.equal(await page.textContent('#confirm-message'), '<b>Abort?</b>', 'message is plain text');
  assert.deepEqual([await page.textContent('#confirm-yes'), await page.textContent('#confirm-no')], ['Ja', 'Nein']);

  await page.mouse.click(5, 5); // the backdrop
  assert.equal(await page.isVisible(staticOverlay), true);
  assert.equal(await answer(page), 'pending');

  await page.keyboard.press('Escape');
  await waitAnswered(page);
  assert.equal(await answer(page), false);
  assert.equal(await page.isVisible(staticOverlay), false);

  await ask(page, 'showConfirmDialog', 'Abort?');
  await page.click('#confirm-no');
  await waitAnswered(page);
  assert.equal(await answer(page), false);

  // Reused: the next question gets fresh listeners and no stale answer.
  await ask(page, 'showConfirmDialog', 'Again?');
  await page.click('#confirm-yes');
  await waitAnswered(page);
  assert.equal(await answer(page), true);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the dynamic dialog: escaped message, translated buttons, false on its backdrop', async () => {
  const page = await open();
  const cases = [
    { click: (p) => p.mouse.click(5, 5), expected: false, what: 'backdrop' },
    { click: (p) => p.click('#confirm-cancel'), expected: false, what: 'cancel' },
    { click: (p) => p.keyboard.press('Escape'), expected: false, what: 'Escape' },
    { click: (p) => p.click('#confirm-ok'), expected: true, what: 'confirm' },
  ];
  for (const { click, expected, what } of cases) {
    await ask(page, 'showConfirm', '<i>Reset all?</i>');
    const shown = await page.evaluate(() => {
      const overlay = document.body.lastElementChild;
      return {
        id: overlay.id,
        message: overlay.querySelector('.confirm-message').textContent,
        markup: overlay.querySelector('.confirm-message i') !== null,
        buttons: [...overlay.querySelectorAll('.confirm-buttons button')].map((b) => [b.id, b.textContent]),
        labels: [__('common.cancel'), __('common.confirm')],
      };
    });
    assert.equal(shown.id, 'confirm-overlay');
    assert.equal(shown.message, '<i>Reset all?</i>');
    assert.equal(shown.markup, false);
    assert.deepEqual(shown.buttons, [['confirm-cancel', shown.labels[0]], ['confirm-ok', shown.labels[1]]]);

    await page.click('.confirm-popup .confirm-message'); // inside the box: no answer
    assert.equal(await answer(page), 'pending');
    await click(page);
    await waitAnswered(page);
    assert.equal(await answer(page), expected, what);
    const left = await page.evaluate(() => ({
      overlays: document.querySelectorAll('.confirm-overlay').length,
      resolver: _confirmResolve,
    }));
    assert.deepEqual(left, { overlays: 1, resolver: null }, `only the static overlay stays after ${what}`);
  }
  await page.context().close();
});

test('after the reset question the abort question still works', async () => {
  const page = await open();
  await ask(page, 'showConfirm', 'Reset?');
  // A click on the static overlay is no answer to the open dynamic question.
  await page.evaluate(() => document.querySelector('#app > .confirm-overlay').click());
  assert.equal(await answer(page), 'pending');
  await page.click('#confirm-cancel');
  await waitAnswered(page);

  await ask(page, 'showConfirmDialog', 'Abort?');
  assert.equal(await page.isVisible('#app > #confirm-overlay'), true);
  await page.click('#confirm-yes');
  await waitAnswered(page);
  assert.equal(await answer(page), true);
  assert.equal(await page.isVisible('#app > #confirm-overlay'), false);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
