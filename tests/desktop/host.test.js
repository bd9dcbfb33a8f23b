'use strict';
// The real host: window, page scheme, bridge and commands, as the page sees them.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { IDENTIFIER, SCREEN, startDisplay, startApp, windowState, waitFor } = require('./harness.js');
const { policies } = require('../../tools/page-policy.js');

test('the desktop host', async (t) => {
  const display = await startDisplay();
  const app = await startApp(display.display);
  t.after(async () => {
    await app.close();
    await display.stop();
  });

  await t.test('opens one maximized window titled Lexivo that shows index.html from the page scheme', async () => {
    const state = await waitFor(() => {
      const s = windowState(display.display);
      return s.maximized && s;
    }, 'a maximized window');
    assert.ok(state.width > 1200 && state.height > 900, `maximized size ${state.width}x${state.height}`);
    wmctrl(display.display, state.id, 'remove,maximized_vert,maximized_horz');
    await waitFor(() => {
      const s = windowState(display.display);
      return !s.maximized && s.width === 1200 && s.height === 900;
    }, 'the window at 1200x900 once unmaximized');
    wmctrl(display.display, state.id, 'add,maximized_vert,maximized_horz');
    await waitFor(() => windowState(display.display).maximized, 'the window maximized again');
    const page = await app.run('() => ({ url: location.href, title: document.title, host: typeof __HOST_BRIDGE__ })');
    assert.deepEqual(page.value, { url: 'lexivo://localhost/', title: 'Lexivo', host: 'object' });
  });

  await t.test('a write then a read through the bridge land in the data folder and are logged', async () => {
    const doc = JSON.stringify({ progress: { 'Olá': { lvl: 1, next: 60 } } });
    assert.deepEqual(await app.invoke('write_data_file', { filename: 'app_data.json', contents: doc }),
      { ok: true, value: null });
    assert.deepEqual(await app.invoke('read_data_file', { filename: 'app_data.json' }), { ok: true, value: doc });
    const file = path.join(app.dataDir, 'app_data.json');
    assert.equal(fs.readFileSync(file, 'utf8'), doc);
    const log = app.log();
    assert.ok(log.includes(`[write_data_file] path: "${file}"\n`), log);
    assert.ok(log.includes(`[read_data_file] path: "${file}"\n`), log);
    assert.deepEqual(await app.invoke('read_data_file', { filename: 'user_custom.json' }),
      { ok: false, error: 'read: No such file or directory (os error 2)' });
  });

  await t.test('fs.js reads and writes through the desktop host', async () => {
    const result = await app.run(`async () => {
      await fsWriteJSON('user_custom.json', ['Olá', 'Bom dia']);
      return { runtime: getRuntime(), list: await fsReadJSON('user_custom.json', []) };
    }`);
    assert.deepEqual(result.value, { runtime: 'desktop', list: ['Olá', 'Bom dia'] });
    assert.equal(fs.readFileSync(path.join(app.dataDir, 'user_custom.json'), 'utf8'), '["Olá","Bom dia"]');
  });

  await t.test('the page scheme answers files, content types and missing files', async () => {
    const result = await app.run(`async () => {
      const head = async (p) => { const r = await fetch(p, { method: 'HEAD' }); return [r.status, r.headers.get('Content-Type')]; };
      const missing = await fetch('data/audio/nao_existe_0000000000.mp3');
      const folder = await fetch('data/flashcards/');
      const catalogue = await fetch('data/flashcards/index.json?x=1#y');
      return {
        missingHead: await head('data/audio/nao_existe_0000000000.mp3'),
        missing: [missing.status, missing.headers.get('Content-Type'), await missing.text()],
        folder: [folder.status, await folder.text()],
        catalogue: [catalogue.status, catalogue.headers.get('Content-Type'), catalogue.headers.get('Access-Control-Allow-Origin'),
          (await catalogue.json()).decks.length],
        script: await head('js/fs.js'),
        index: await head('index'),
      };
    }`);
    assert.deepEqual(result.value, {
      missingHead: [500, 'text/plain'],
      missing: [500, 'text/plain', 'asset not found: data/audio/nao_existe_0000000000.mp3'],
      folder: [500, 'asset not found: data/flashcards'],
      catalogue: [200, 'application/json', 'lexivo://localhost', 7],
      script: [200, 'text/javascript'],
      index: [200, 'text/html'],
    });
  });

  await t.test('the page document carries the page\'s policy, which runs the page\'s handlers and no other', async () => {
    const result = await app.run(`async () => {
      const policy = async (p) => (await fetch(p)).headers.get('Content-Security-Policy');
      const theme = document.documentElement.dataset.theme;
      document.getElementById('theme-btn').click();
      const toggled = document.documentElement.dataset.theme !== theme;
      document.getElementById('theme-btn').click();
      const refused = await new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true });
        const button = document.createElement('button');
        button.setAttribute('onclick', 'window.__ran = 1');
        document.body.appendChild(button);
        button.click();
        button.remove();
        setTimeout(() => resolve(null), 2000);
      });
      return { index: await policy(''), script: await policy('js/fs.js'), toggled, refused, ran: window.__ran === 1 };
    }`);
    assert.deepEqual(result.value, {
      index: policies(path.join(__dirname, '..', '..', 'frontend')).page, script: null, toggled: true,
      refused: result.value.refused, ran: false,
    });
    assert.match(String(result.value.refused), /^script-src/);
  });

  await t.test('recordings and sound effects play from the page scheme, at the rate asked for', async () => {
    const play = (src) => app.run(`(src) => new Promise((done) => {
      const audio = new Audio(src);
      audio.playbackRate = 0.75;
      audio.onended = () => done(['ended', audio.playbackRate]);
      audio.play().catch((e) => done(['refused', e.name]));
    })`, src);
    assert.deepEqual((await play('sounds/correct.wav')).value, ['ended', 0.75]);
    assert.deepEqual((await play('data/audio/ol%C3%A1_d88974e041.mp3')).value, ['ended', 0.75]);
    assert.deepEqual((await play('data/audio/nao_existe_0000000000.mp3')).value, ['refused', 'NotSupportedError']);
  });

  await t.test('an own card is spoken into the cache and played from the page scheme; a verb conjugates', async () => {
    const table = await app.invoke('morphology_conjugate', { infinitive: 'pôr' });
    assert.deepEqual(table.value.preterito, { eu: 'pus', tu: 'puseste', ele_ela_voce: 'pôs', nos: 'pusemos',
      voces_eles_elas: 'puseram' });
    const words = await app.invoke('morphology_analyse', { words: ['Fui', 'casa', '^$'] });
    assert.deepEqual(Object.fromEntries(Object.entries(words.value.words).map(([w, a]) => [w, a.infinitive])),
      { Fui: 'ser', casa: null, '^$': null });
    const spoken = await app.invoke('speech_synthesize', { text: 'Bom dia, como estás?', voice: 'pt' });
    assert.ok(spoken.ok, spoken.error);
    assert.match(spoken.value.src, /^speech\/[0-9a-f]{32}\.wav$/);
    const cached = path.join(app.home, 'cache', IDENTIFIER, spoken.value.src);
    assert.equal(fs.readFileSync(cached).subarray(0, 4).toString(), 'RIFF');
    const served = await app.run(`async (src) => {
      const r = await fetch(src);
      // Played as the trainer plays a recording: loading alone, without play(), fails with
      // MEDIA_ERR_SRC_NOT_SUPPORTED for every file on the page scheme in this WebKitGTK.
      const audio = new Audio(src);
      audio.playbackRate = 0.75;
      const decoded = await new Promise((done) => {
        audio.onended = () => done(audio.duration > 1 ? 'a second or more of sound' : audio.duration + ' s');
        audio.onerror = () => done('error ' + (audio.error && audio.error.code));
        audio.play().catch((e) => done('refused ' + e.name));
      });
      return [r.status, r.headers.get('Content-Type'), r.headers.get('X-Content-Type-Options'), decoded];
    }`, spoken.value.src);
    assert.deepEqual(served.value, [200, 'audio/wav', 'nosniff', 'a second or more of sound']);
  });

  await t.test('unknown commands and bad arguments reject with their texts', async () => {
    assert.deepEqual(await app.invoke('format_disk', {}), { ok: false, error: 'Command format_disk not found' });
    assert.deepEqual(await app.invoke('resize_window', { width: -1, height: 900 }), {
      ok: false,
      error: 'invalid args `width` for command `resize_window`: invalid value: integer `-1`, expected u32',
    });
    assert.deepEqual(await app.invoke('read_data_file', { filename: '../escape.json' }),
      { ok: false, error: 'path: not a plain file name' });
    assert.deepEqual(await app.invoke('open_url', { url: 'file:///etc/passwd' }),
      { ok: false, error: 'open: only http and https addresses are opened' });
    // Messages that are not a plain command object never reach a command.
    const raw = await app.run(`async () => {
      const post = (m) => window.webkit.messageHandlers.lexivoHost.postMessage(m);
      const deep = {};
      let node = deep;
      for (let i = 0; i < 40; i++) node = node.next = {};
      return [await post('{"cmd":"read_data_file","args":{"filename":"app_data.json"}}'), await post({ args: {} }),
        await post({ cmd: 'read_data_file', args: { filename: 'app_data.json', deep } }),
        await __HOST_BRIDGE__.invoke('read_data_file', { filename: () => 1 }).catch((e) => typeof e)];
    }`);
    const malformed = { ok: false, error: 'malformed command message' };
    assert.deepEqual(raw.value, [malformed, malformed, malformed, 'string']);
    // Text survives the trip both ways whatever it holds.
    const text = 'aspas " barra \\ nova\nlinha \u0000 zero 😀 ção';
    assert.deepEqual(await app.invoke('write_data_file', { filename: 'trip.json', contents: text }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('read_data_file', { filename: 'trip.json' }), { ok: true, value: text });
    assert.equal(fs.readFileSync(path.join(app.dataDir, 'trip.json'), 'utf8'), text);
  });

  await t.test('open_url hands web addresses to the system opener', async () => {
    const bin = path.join(app.home, 'bin');
    fs.mkdirSync(bin, { recursive: true });
    const record = path.join(app.home, 'opened.txt');
    fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${record}'\n[ "$1" != "https://fail.example/" ]\n`,
      { mode: 0o755 });
    assert.deepEqual(await app.invoke('open_url', { url: 'https://lexivo.app/faq.php?lang=de' }), { ok: true, value: null });
    assert.equal(fs.readFileSync(record, 'utf8'), 'https://lexivo.app/faq.php?lang=de\n');
    assert.deepEqual(await app.invoke('open_url', { url: 'https://fail.example/' }),
      { ok: false, error: 'open: xdg-open exited with status 1' });
  });

  await t.test('the window never leaves the app: web links go to the system browser, others nowhere', async () => {
    const record = path.join(app.home, 'opened.txt');
    fs.writeFileSync(record, '');
    await app.run(`() => { const a = document.createElement('a'); a.href = 'https://example.org/page'; document.body.append(a); a.click(); a.remove(); }`);
    await app.run(`() => { location.href = 'file:///etc/passwd'; }`);
    await waitFor(() => fs.readFileSync(record, 'utf8') === 'https://example.org/page\n', 'the opener called once');
    const where = await app.run('() => location.href');
    assert.equal(where.value, 'lexivo://localhost/');
    assert.deepEqual(await app.invoke('read_data_file', { filename: 'app_data.json' }).then((r) => r.ok), true);
  });

  await t.test('resize_window gives the window the size asked for', async () => {
    assert.deepEqual(await app.invoke('resize_window', { width: 1000, height: 700 }), { ok: true, value: null });
    const state = await waitFor(() => {
      const s = windowState(display.display);
      return !s.maximized && s.width === 1000 && s.height === 700 && s;
    }, 'the window at 1000x700');
    assert.equal(state.width, 1000);
    assert.deepEqual(await app.invoke('resize_window', { width: 1280, height: 800 }), { ok: true, value: null });
    await waitFor(() => {
      const s = windowState(display.display);
      return s.width === 1280 && s.height === 800;
    }, 'the window at 1280x800');
    // A size far beyond any screen is fitted into the screen's usable area, and the program goes on.
    assert.deepEqual(await app.invoke('resize_window', { width: 2147483647, height: 4294967295 }), { ok: true, value: null });
    const fitted = await waitFor(() => {
      const s = windowState(display.display);
      return s.width > 1280 && s;
    }, 'the window fitted to the screen');
    assert.ok(fitted.width <= SCREEN.width && fitted.height <= SCREEN.height, JSON.stringify(fitted));
    assert.equal((await app.run('() => document.title')).value, 'Lexivo');
  });
});

function wmctrl(display, id, change) {
  execFileSync('wmctrl', ['-i', '-r', id, '-b', change], { env: { ...process.env, DISPLAY: display } });
}
