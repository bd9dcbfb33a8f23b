'use strict';
// The settings page over a fake desktop host: its controls as a learner finds and changes them, the
// resize request, the hand-set streak, and the full reset with its question and its failure line.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, openPage } = require('./harness.js');
const { fakeHostScript } = require('../fixtures/web/fake-hosts.js');

const FIRE = '\u{1F525}';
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

// The public host API answers resize_window as `window.__resizeMode` says, recording each call.
function hostApiScript() {
  window.__resizes = [];
  window.__resizeMode = 'answer';
  window.__HOST_API__ = {
    core: {
      invoke(command, args) {
        window.__resizes.push({ command, args });
        return window.__resizeMode === 'reject' ? Promise.reject('resize: no display') : Promise.resolve(null);
      },
    },
  };
}

// Opens the settings page. `storage` fills browser storage before the page's scripts run.
async function open(t, { files = {}, storage = {} } = {}) {
  const initScript = fakeHostScript('desktop', files) + `(${hostApiScript})();` +
    `for (const [k, v] of Object.entries(${JSON.stringify(storage)})) localStorage.setItem(k, v);`;
  const page = await openPage(browser, server.url + '#settings', { initScript });
  t.after(() => page.context().close());
  await page.waitForSelector('.toggle-slider');
  return page;
}

const controls = (page) => page.evaluate(() => {
  const select = document.getElementById('resolution-select');
  return {
    title: document.querySelector('.settings-header h1').textContent,
    labels: [...document.querySelectorAll('.settings-item-label')].map((el) => el.textContent),
    soundOn: document.getElementById('mute-toggle').checked,
    size: select.value,
    selected: [...select.options].filter((o) => o.hasAttribute('selected')).map((o) => o.value),
    streak: document.getElementById('streak-input').value,
  };
});
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);

test('first visit: sound on, default size, the stored streak count, translated texts', async (t) => {
  const page = await open(t, { storage: { lx_lang: 'en', lx_streak: JSON.stringify({ count: 5, lastDate: '2020-01-01' }) } });
  assert.deepEqual(await controls(page), {
    title: 'Settings', labels: ['Sound effects', 'Voice', 'Window size', 'Streak (Test)', 'Review schedule', 'Contrast', 'Progress file', 'Backups', 'Sync folder'],
    soundOn: true, size: '', selected: [], streak: '5',
  });
  const options = await page.$$eval('#resolution-select option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options, [
    ['', 'Default'], ['1024x768', '1024 × 768'], ['1280x720', '1280 × 720'], ['1280x800', '1280 × 800'],
    ['1366x768', '1366 × 768'], ['1440x900', '1440 × 900'], ['1920x1080', '1920 × 1080'],
  ]);
  assert.equal(await page.textContent('.reset-link'), 'Reset all data');
  assert.equal(await stored(page, 'lx_settings'), null, 'looking changes nothing');

  // Without any streak record the field shows 0; the back arrow leads to the deck list.
  await page.evaluate(() => { localStorage.removeItem('lx_streak'); showSettings(); });
  assert.equal((await controls(page)).streak, '0');
  await page.click('.back-btn');
  await page.waitForFunction(() => !document.getElementById('page-decks').classList.contains('hidden'));
  assert.equal(await page.isVisible('#page-settings'), false);
  assert.deepEqual(page.errors, []);
});

test('stored settings: read over the defaults, and only an exact preset is preselected', async (t) => {
  const page = await open(t);
  const cases = [
    ['{"muted":true,"windowSize":{"w":1440,"h":900}}', { soundOn: false, size: '1440x900', selected: ['1440x900'] },
      { muted: true, windowSize: { w: 1440, h: 900 } }],
    ['{"windowSize":{"w":1000,"h":700}}', { soundOn: true, size: '', selected: [] }, { muted: false, windowSize: { w: 1000, h: 700 } }],
    ['{"windowSize":{"w":1280,"h":900}}', { soundOn: true, size: '', selected: [] }, { muted: false, windowSize: { w: 1280, h: 900 } }],
    ['{"muted":true,"extra":[1]}', { soundOn: false, size: '', selected: [] }, { muted: true, windowSize: null, extra: [1] }],
    ['{broken', { soundOn: true, size: '', selected: [] }, { muted: false, windowSize: null }],
  ];
  for (const [text, shown, loaded] of cases) {
    await page.evaluate((v) => { localStorage.setItem('lx_settings', v); showSettings(); }, text);
    const { soundOn, size, selected } = await controls(page);
    assert.deepEqual({ soundOn, size, selected }, shown, text);
    assert.deepEqual(await page.evaluate(() => loadSettings()), loaded, text);
  }
});

test('the sound switch stores muted, silences the effects and leaves the recordings playing', async (t) => {
  const page = await open(t);
  await page.click('.toggle-slider');
  assert.deepEqual(await stored(page, 'lx_settings'), { muted: true, windowSize: null });
  assert.equal(await page.evaluate(() => isMuted()), true);
  await page.reload();
  await page.waitForSelector('.toggle-slider');
  assert.equal((await controls(page)).soundOn, false, 'the switch is off on the next visit');
  // Every start of a media element is recorded instead of played.
  const played = (page) => page.evaluate(() => {
    const list = window.__played || [];
    window.__played = [];
    return list.map((src) => decodeURI(new URL(src).pathname));
  });
  await page.evaluate(() => {
    window.__played = [];
    HTMLMediaElement.prototype.play = function () {
      window.__played.push(this.src);
      return Promise.resolve();
    };
    document.getElementById('settings-content').insertAdjacentHTML('beforeend',
      '<audio id="tts-player" preload="none" src="data/audio/olá_d88974e041.mp3"></audio><button id="play-btn"></button>');
  });
  await page.evaluate(() => { playSound('correct'); toggleAudio(new MouseEvent('click')); });
  assert.deepEqual(await played(page), ['/data/audio/olá_d88974e041.mp3'], 'muted: the recording plays, the effect does not');
  await page.click('.toggle-slider');
  assert.deepEqual(await stored(page, 'lx_settings'), { muted: false, windowSize: null });
  assert.equal(await page.evaluate(() => isMuted()), false);
  await page.evaluate(() => playSound('wrong'));
  assert.deepEqual(await played(page), ['/sounds/wrong.wav'], 'sound on: the effect plays');
  // Each effect keeps one element: a repeat rewinds it, a different effect still overlaps.
  const made = await page.evaluate(() => {
    let count = 0;
    window.Audio = new Proxy(window.Audio, { construct(target, args) { count += 1; return new target(...args); } });
    playSound('wrong');
    playSound('wrong');
    playSound('finish');
    return count;
  });
  assert.deepEqual(await played(page), ['/sounds/wrong.wav', '/sounds/wrong.wav', '/sounds/finish.wav']);
  assert.equal(made, 1, 'only the first finish sound builds an element');
});

test('a preset is stored and sent to the host; the default option only forgets it', async (t) => {
  const page = await open(t, { storage: { lx_settings: '{"muted":true}' } });
  // The host answers, refuses, or is not there at all (a plain browser).
  for (const mode of ['answer', 'reject', 'absent']) {
    await page.evaluate((m) => {
      window.__resizeMode = m;
      window.__resizes = [];
      if (m === 'absent') delete window.__HOST_API__;
    }, mode);
    await page.selectOption('#resolution-select', '1280x720');
    assert.deepEqual(await stored(page, 'lx_settings'), { muted: true, windowSize: { w: 1280, h: 720 } }, mode);
    await page.selectOption('#resolution-select', '');
    assert.deepEqual(await stored(page, 'lx_settings'), { muted: true, windowSize: null }, mode);
    // Values that do not name a size store nothing.
    await page.evaluate(() => { applyResolution('1440x900'); applyResolution('widex720'); applyResolution('1280'); });
    assert.deepEqual(await stored(page, 'lx_settings'), { muted: true, windowSize: { w: 1440, h: 900 } }, mode);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    const sent = mode === 'absent' ? [] : [
      { command: 'resize_window', args: { width: 1280, height: 720 } },
      { command: 'resize_window', args: { width: 1440, height: 900 } },
    ];
    assert.deepEqual(await page.evaluate(() => window.__resizes), sent, `${mode}: one request per preset, none for the default`);
    await page.evaluate(() => applyResolution(''));
  }
  assert.deepEqual(page.errors, [], 'a refused resize is swallowed');
});

test('the streak field sets the count with today\'s date; negatives and empty input change nothing', async (t) => {
  const page = await open(t, { storage: { lx_streak: JSON.stringify({ count: 3, lastDate: '2020-01-01' }) } });
  await page.clock.setFixedTime(new Date('2024-06-10T22:00:00Z'));
  const cases = [
    ['12', { count: 12, lastDate: '2024-06-10' }, FIRE, 'streak-fire'],
    ['1000', { count: 1000, lastDate: '2024-06-10' }, TROPHY, 'streak-legend'],
    ['-3', { count: 1000, lastDate: '2024-06-10' }, TROPHY, 'streak-legend'],
    ['', { count: 1000, lastDate: '2024-06-10' }, TROPHY, 'streak-legend'],
  ];
  for (const [typed, record, icon, tier] of cases) {
    await page.fill('#streak-input', typed);
    await page.dispatchEvent('#streak-input', 'change');
    assert.deepEqual(await stored(page, 'lx_streak'), record, `typed "${typed}"`);
    const badge = await page.evaluate(() => {
      const el = document.querySelector('#streak-badge .streak-icon');
      return [el.textContent, el.classList[1],
        document.querySelector('#streak-badge .streak-num').textContent];
    });
    assert.deepEqual(badge, [icon, tier, String(record.count)], `badge after "${typed}"`);
    assert.equal(await page.inputValue('#streak-input'), typed, 'the field keeps what was typed');
  }
});

const FILLED = {
  word_progress: { 'olá': { lvl: 2, next: 1700000600 } },
  word_progress_write: { 'olá': { lvl: 4, next: 1701000000 } },
  'lx_session:smalltalk:10:flash': { cardIds: ['olá'], history: [], ignore: [] },
  'lx_session:a1:20:write': { cardIds: ['ser'], history: [], ignore: [] },
  lx_deck_order: { smalltalk: 0, user_custom: 1 },
  future_key: { kept: true },
};
const FILLED_STORAGE = {
  lx_theme: 'light', lx_lang: 'en', lx_user_custom: '["x"]',
  lx_streak: JSON.stringify({ count: 40, lastDate: '2024-06-10' }),
  lx_settings: JSON.stringify({ muted: true, windowSize: { w: 1280, h: 720 } }),
};

const snapshot = (page) => page.evaluate(() => ({
  files: Object.assign({}, window.__fake.files),
  storage: Object.fromEntries(Object.keys(localStorage).sort().map((k) => [k, localStorage.getItem(k)])),
  hash: location.hash,
}));

test('the full reset: cancel or backdrop keep everything; confirm clears progress and settings', async (t) => {
  const files = { 'app_data.json': JSON.stringify(FILLED), 'user_custom.json': '["olá","obrigado"]' };
  const page = await open(t, { files, storage: FILLED_STORAGE });
  const before = await snapshot(page);
  assert.equal(before.hash, '#settings');

  for (const answer of ['#confirm-cancel', 'backdrop']) {
    await page.click('.reset-link');
    assert.equal(await page.textContent('.confirm-popup .confirm-message'),
      'Reset ALL progress, the answer history, settings and streak? Your own decks, the language and the theme stay. A backup is made first: “Backups” above can bring it back.');
    if (answer === 'backdrop') await page.mouse.click(5, 5);
    else await page.click(answer);
    await page.waitForSelector('.confirm-popup', { state: 'detached' });
    assert.deepEqual(await snapshot(page), before, `${answer} changes nothing`);
  }

  await page.click('.reset-link');
  await page.click('#confirm-ok');
  await page.waitForFunction(() => !document.getElementById('page-decks').classList.contains('hidden'));
  const after = await snapshot(page);
  assert.deepEqual(JSON.parse(after.files['app_data.json']), { future_key: { kept: true } });
  assert.equal(after.files['user_custom.json'], '["olá","obrigado"]', 'the personal list stays');
  assert.deepEqual(after.storage, { lx_lang: 'en', lx_theme: 'light' });
  assert.equal(after.hash, '');
  assert.deepEqual(await page.evaluate(() => [document.querySelector('#streak-badge .streak-icon').textContent,
    document.querySelector('#streak-badge .streak-num').textContent]), [FIRE, '0']);
  assert.equal(await page.$('.confirm-popup'), null, 'no overlay left behind');

  // Back on the page, everything shows its default; the window size is not touched.
  await page.evaluate(() => navigate('settings'));
  await page.waitForSelector('.toggle-slider');
  const { soundOn, size, streak } = await controls(page);
  assert.deepEqual({ soundOn, size, streak }, { soundOn: true, size: '', streak: '0' });
  assert.deepEqual(await page.evaluate(() => window.__resizes), []);
  assert.deepEqual(page.errors, []);
});

test('a failed reset stays on the page and adds one "Fehler: " line per attempt', async (t) => {
  const files = { 'app_data.json': JSON.stringify(FILLED) };
  const page = await open(t, { files, storage: FILLED_STORAGE });
  const before = await snapshot(page);
  await page.evaluate(() => window.__fake.writeErrors.push('write: Permission denied (os error 13)'));
  await page.click('.reset-link');
  await page.click('#confirm-ok');
  await page.waitForFunction(() => document.querySelectorAll('#settings-content > div[style]').length === 1);
  assert.deepEqual(await snapshot(page), before, 'streak and settings survive a failed write');

  // An error object shows its message.
  await page.evaluate(() => { window.resetAllProgress = () => Promise.reject(new Error('disk full')); });
  await page.click('.reset-link');
  await page.click('#confirm-ok');
  await page.waitForFunction(() => document.querySelectorAll('#settings-content > div[style]').length === 2);
  const lines = await page.$$eval('#settings-content > div[style]', (els) => els.map((el) => [el.textContent, el.getAttribute('style')]));
  const style = 'color:#e53935;text-align:center;margin-top:12px;font-size:13px;';
  assert.deepEqual(lines.map(([text]) => text), ['Fehler: write: Permission denied (os error 13)', 'Fehler: disk full']);
  for (const [, s] of lines) assert.equal(s, style);
  assert.ok(await page.isVisible('#page-settings'));
  assert.equal(await page.evaluate(() => location.hash), '#settings');
  assert.deepEqual(page.errors, []);
});
