'use strict';
// The settings page on the real host: a window-size preset resizes the window, and the full reset
// empties the progress document on disk while the personal word list stays.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startDisplay, startApp, windowState, waitFor } = require('./harness.js');

test('the settings page on the desktop host', async (t) => {
  const display = await startDisplay();
  const app = await startApp(display.display);
  t.after(async () => {
    await app.close();
    await display.stop();
  });
  const page = async (fn) => {
    const result = await app.run(fn);
    assert.ok(result.ok, result.error);
    return result.value;
  };
  const openSettings = async () => {
    await page(`() => navigate('settings')`);
    await waitFor(() => app.visible('#resolution-select'), 'the settings page');
  };

  await t.test('choosing 1280 × 720 leaves the maximized window at that size and stores it', async () => {
    await waitFor(() => windowState(display.display).maximized, 'the maximized window');
    await openSettings();
    await app.click('#resolution-select option[value="1280x720"]');
    await waitFor(() => {
      const s = windowState(display.display);
      return !s.maximized && s.width === 1280 && s.height === 720;
    }, 'the window at 1280x720');
    assert.deepEqual(JSON.parse(await page(`() => localStorage.getItem('lx_settings')`)),
      { muted: false, windowSize: { w: 1280, h: 720 } });
    // The page itself now measures the new size.
    assert.deepEqual(await page('() => [innerWidth, innerHeight]'), [1280, 720]);
  });

  await t.test('the full reset empties the progress on disk and keeps the personal list', async () => {
    await page(`async () => {
      await saveWordProgress('Olá', 2, 1700000600);
      await saveWordProgress('Olá', 1, 1700000060, 'write');
      await saveSession('smalltalk', 10, { cardIds: ['Olá'], history: [], ignore: [] }, 'flash');
      await saveDeckOrder({ smalltalk: 0, a1: 1, user_custom: 2 });
      await saveCustomList(['Olá', 'Bom dia']);
      setStreak('15');
    }`);
    const dataFile = path.join(app.dataDir, 'app_data.json');
    const listFile = path.join(app.dataDir, 'user_custom.json');
    assert.deepEqual(Object.keys(JSON.parse(fs.readFileSync(dataFile, 'utf8'))).sort(),
      ['lx_deck_order', 'lx_session:smalltalk:10:flash', 'word_progress', 'word_progress_write']);

    await openSettings();
    await app.click('.reset-link');
    await waitFor(() => app.visible('#confirm-ok'), 'the reset question');
    await app.click('#confirm-ok');
    await waitFor(async () => (await page('() => location.hash')) === '', 'the deck list');

    assert.deepEqual(JSON.parse(fs.readFileSync(dataFile, 'utf8')), {});
    assert.equal(fs.readFileSync(listFile, 'utf8'), '["Olá","Bom dia"]');
    assert.deepEqual(await page(`() => ({
      streak: localStorage.getItem('lx_streak'), settings: localStorage.getItem('lx_settings'),
      badge: document.querySelector('#streak-badge .streak-num').textContent,
    })`), { streak: null, settings: null, badge: '0' });
    // The window keeps the size it had.
    const s = windowState(display.display);
    assert.deepEqual([s.width, s.height], [1280, 720]);
  });
});
