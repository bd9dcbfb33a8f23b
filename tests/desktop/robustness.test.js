'use strict';
// The program in a damaged data folder: data files holding garbage, empty, replaced by a folder or
// unreadable; a data folder that cannot be created; a data folder that turns read-only. It always
// starts and shows the deck list, every failed write is reported where the learner's action started
// (a console line, the trainer's error block, the settings page's "Fehler: " line), and nothing that
// was stored is lost.
//
// Tests run as root, where the kernel ignores permission bits. The program then runs without the two
// capabilities that let root ignore them (through setpriv), so chmod means to it what it means to
// any user; the program itself stays root, with its display and folders.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { IDENTIFIER, startDisplay, startApp, waitFor, withoutRootOverride } = require('./harness.js');
const {
  value, until, clickWhenReady, recordConsole, consoleLines, deckRows, deckListShown, goHome, chooseLanguage, startSession,
  answerFlashcard, sessionDone, quitWithCtrlQ, shot,
} = require('./journeys/steps.js');

const DEFAULT_ORDER = ['user_custom', 'smalltalk', 'eu_pt_check', 'a1', 'test', 'compras', 'love'];
const PROGRESS = JSON.stringify({ word_progress: { ser: { lvl: 3, next: 1700000000 } }, lx_deck_order: { love: 0 } });
const LIST = JSON.stringify(['Olá', 'Bom dia']);

// The same damage for either file; `good` is what the file held before it was damaged.
const DAMAGE = {
  'binary garbage': (file) => fs.writeFileSync(file, Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0x00, 0x9c, 0x22, 0x5d])),
  'cut-off JSON': (file, good) => fs.writeFileSync(file, good.slice(0, -4)),
  'JSON of another shape': (file, good) => fs.writeFileSync(file, good.startsWith('[') ? '{"Olá":true}' : '["ser"]'),
  empty: (file) => fs.writeFileSync(file, ''),
  'a folder': (file) => fs.mkdirSync(file),
  unreadable: (file, good) => {
    fs.writeFileSync(file, good);
    fs.chmodSync(file, 0o000);
  },
};

function newHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-robust-'));
  fs.chmodSync(home, 0o755);
  return home;
}

// Every file below `dir` with its bytes; folders as null.
function snapshot(dir) {
  const files = {};
  const walk = (at) => {
    for (const entry of fs.readdirSync(at, { withFileTypes: true })) {
      const full = path.join(at, entry.name);
      if (entry.isDirectory()) {
        files[path.relative(dir, full)] = null;
        walk(full);
      } else {
        files[path.relative(dir, full)] = fs.readFileSync(full).toString('base64');
      }
    }
  };
  walk(dir);
  return files;
}

function chmodTree(dir, writable) {
  execFileSync('chmod', ['-R', writable ? 'u+w' : 'a-w', dir]);
}

const errorBlock = (app) => value(app, `() => {
  const block = document.querySelector('#trainer-content .no-decks');
  return block && block.querySelector('.session-btn') ? block.textContent : null;
}`);

// Opens a deck as the learner would; resolves with 'card' or the trainer's error block.
async function tryToTrain(app, deckId) {
  await app.click(`.deck-card[data-deck-id="${deckId}"] .deck-title`);
  await until(app, `() => Boolean(document.querySelector('#trainer-content [data-mode="flash"]'))`, 'the mode choice');
  await app.click('#trainer-content .session-btn[data-mode="flash"]');
  await until(app, `() => Boolean(document.querySelector('#trainer-content [data-count="10"]'))`, 'the card counts');
  await app.click('#trainer-content .session-btn[data-count="10"]');
  return until(app, `() => {
    const block = document.querySelector('#trainer-content .no-decks');
    if (block && block.querySelector('.session-btn')) return block.textContent;
    return document.getElementById('flashcard') && 'card';
  }`, 'a card or the error block');
}

test('the program with damaged data files, a missing and a read-only data folder', async (t) => {
  const display = await startDisplay();
  const tools = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-robust-bin-'));
  const binary = withoutRootOverride(tools);
  fs.chmodSync(tools, 0o755);
  let app = null;
  t.after(async () => {
    if (app) await app.close();
    await display.stop();
  });
  const start = async (home, env) => {
    app = await startApp(display.display, { home, binary, env });
    await recordConsole(app);
    await deckListShown(app);
    return app;
  };

  // Each start damages both files, one way each; the pairs cover every damage for both files. The
  // learner then opens the deck Test and, with a card on screen, saves it to "My Words" with ⭐.
  // A file that cannot be read is never replaced: the change fails with the reason for it.
  const STARTS = [
    { data: 'binary garbage', list: 'a folder', listError: 'read: Is a directory (os error 21)' },
    { data: 'cut-off JSON', list: 'unreadable', listError: 'read: Permission denied (os error 13)' },
    { data: 'empty', list: 'cut-off JSON' },
    { data: 'JSON of another shape', list: 'binary garbage' },
    { data: 'a folder', list: 'JSON of another shape', dataError: 'read: Is a directory (os error 21)' },
    { data: 'unreadable', list: 'empty', dataError: 'read: Permission denied (os error 13)' },
  ];
  for (const c of STARTS) {
    await t.test(`app_data.json ${c.data}, user_custom.json ${c.list}`, async () => {
      const home = newHome();
      const dir = path.join(home, 'data', IDENTIFIER);
      fs.mkdirSync(dir, { recursive: true });
      const dataFile = path.join(dir, 'app_data.json');
      const listFile = path.join(dir, 'user_custom.json');
      DAMAGE[c.data](dataFile, PROGRESS);
      DAMAGE[c.list](listFile, LIST);
      const damaged = snapshot(dir);
      let lines = [];
      let notice = '';
      const keptKinds = ['binary garbage', 'cut-off JSON', 'JSON of another shape'];
      try {
        await start(home);
        // A damaged file is kept aside at start, before the console is watched; the notice names it.
        if (keptKinds.includes(c.data) || keptKinds.includes(c.list)) {
          notice = await until(app, `() => document.querySelector('#notice:not(.hidden)')?.textContent`, 'the notice');
        }
        assert.deepEqual((await deckRows(app)).map((row) => row.id), DEFAULT_ORDER);
        assert.ok((await deckRows(app)).every((row) => row.pct === '0%'));
        if (c.data === 'unreadable') {
          assert.deepEqual(await app.invoke('read_data_file', { filename: 'app_data.json' }),
            { ok: false, error: 'read: Permission denied (os error 13)' }, 'the file is unreadable to the program');
        }

        const outcome = await tryToTrain(app, 'test');
        if (c.dataError) {
          // The session cannot be stored: the trainer says so with its back button, the console why.
          assert.equal(outcome, 'Fehler beim Laden des Decks. Zurück');
          assert.ok((await consoleLines(app)).includes(`showTrainer failed: ${c.dataError}`), (await consoleLines(app)).join('\n'));
        } else {
          assert.equal(outcome, 'card');
          const word = await value(app, '() => trainerState.currentWord');
          await clickWhenReady(app, '#flashcard .bookmark-btn');
          if (c.listError) {
            await until(app, `() => window.__journeyConsole.includes('addToCustomList failed: ${c.listError}')`,
              'the console line of the failed save');
          } else {
            await waitFor(() => fs.readFileSync(listFile, 'utf8') === JSON.stringify([word]), 'the word saved');
          }
          const stored = JSON.parse(fs.readFileSync(dataFile, 'utf8'));
          assert.deepEqual(Object.keys(stored), ['lx_session:test:10:flash']);
        }
        lines = await consoleLines(app);
      } finally {
        await app.close();
        app = null;
        for (const file of [dataFile, listFile]) if (fs.existsSync(file) && fs.statSync(file).isFile()) fs.chmodSync(file, 0o644);
      }

      // What was there is still there, or its very bytes were kept aside, under a name with the time in
      // it, before a change replaced it; the console said where.
      const now = snapshot(dir);
      const damagedText = (file) => Buffer.from(damaged[file], 'base64').toString('utf8');
      for (const [file, kind] of [['app_data.json', c.data], ['user_custom.json', c.list]]) {
        const kept = Object.keys(now).filter((name) => name.startsWith(file.replace('.json', '.corrupt-')));
        if (keptKinds.includes(kind)) {
          assert.equal(kept.length, 1, `${file}: ${kind} kept aside once`);
          assert.match(kept[0], /\.corrupt-\d{8}-\d{6}\.json$/);
          assert.equal(now[kept[0]], damaged[file], `${file}: ${kind} kept byte for byte`);
          assert.ok(notice.includes(kept[0]), notice);
        } else {
          assert.deepEqual(kept, [], `${file}: ${kind} needs no copy`);
          if (kind === 'unreadable' || kind === 'a folder') assert.equal(now[file], damaged[file], `${file}: ${kind} untouched`);
          if (kind === 'unreadable') assert.equal(damagedText(file), file === 'app_data.json' ? PROGRESS : LIST);
        }
      }
    });
  }

  await t.test('a data folder that cannot be created', async () => {
    const home = newHome();
    fs.writeFileSync(path.join(home, 'not-a-folder'), 'x');
    try {
      await start(home, { XDG_DATA_HOME: path.join(home, 'not-a-folder', 'data') });
      assert.deepEqual((await deckRows(app)).map((row) => row.id), DEFAULT_ORDER);
      const cause = 'create dir: Not a directory (os error 20)';

      await app.click('.deck-card[data-deck-id="love"] .sort-up');
      await until(app, `() => window.__journeyConsole.includes('moveDeck failed: ${cause}')`, 'the failed move on the console');
      await goHome(app);
      assert.equal(await tryToTrain(app, 'test'), 'Fehler beim Laden des Decks. Zurück');
      assert.ok((await consoleLines(app)).includes(`showTrainer failed: ${cause}`));

      await value(app, `() => navigate('settings')`);
      await until(app, `() => Boolean(document.querySelector('#settings-content .reset-link'))`, 'the settings');
      await app.click('#settings-content .reset-link');
      await waitFor(() => app.visible('#confirm-ok'), 'the reset question');
      await app.click('#confirm-ok');
      // Nothing is reset without a backup, and none can be made here.
      await until(app, `() => [...document.querySelectorAll('#settings-content div')]
        .some((el) => el.textContent === 'Fehler: backup: Not a directory')`, 'the error line on the settings page');
      await shot(app, 'robust-no-folder-settings');
      assert.equal(await value(app, '() => location.hash'), '#settings', 'the page stays');
      assert.ok(!fs.existsSync(path.join(home, 'not-a-folder', 'data')));
    } finally {
      await app.close();
      app = null;
    }
  });

  await t.test('a data folder that turns read-only loses nothing', async () => {
    const home = newHome();
    const dir = path.join(home, 'data', IDENTIFIER);
    // An ordinary day: light and English, love moved up, one card of Test known, a word saved, then Ctrl+Q.
    const run = { display, app: await start(home) };
    await app.click('#theme-btn');
    await chooseLanguage(app, 'en');
    await until(app, `() => document.querySelector('.deck-card[data-deck-id="love"] .stats-btn').title === 'Statistics'`,
      'the deck list in English');
    await app.click('.deck-card[data-deck-id="love"] .sort-up');
    await until(app, `async () => (await loadDeckOrder()).love === 5`, 'the stored order');
    await startSession(app, 'test', 'flash', 10);
    const saved = await value(app, '() => trainerState.currentWord');
    await clickWhenReady(app, '#flashcard .bookmark-btn');
    await waitFor(() => fs.existsSync(path.join(dir, 'user_custom.json')), 'the saved word');
    await answerFlashcard(app, true);
    await quitWithCtrlQ(run);
    app = null;
    const before = snapshot(dir);
    assert.ok(Object.keys(before).some((file) => file.startsWith('webview')), 'the web view stored its part');

    chmodTree(dir, false);
    try {
      await start(home);
      const rows = (await deckRows(app)).map((row) => row.id);
      assert.deepEqual(rows.slice(-2), ['love', 'compras'], 'the stored order is read');
      const cause = 'write: Permission denied (os error 13)';
      await app.click('.deck-card[data-deck-id="smalltalk"] .sort-down');
      await until(app, `() => window.__journeyConsole.includes('moveDeck failed: ${cause}')`, 'the failed move on the console');
      await goHome(app);
      // The web view may fail to open its own storage read-only; the page then speaks its default language.
      assert.match(await tryToTrain(app, 'test'), /^(Fehler beim Laden des Decks\. Zurück|Error loading deck\. Back)$/);
      assert.ok((await consoleLines(app)).includes(`showTrainer failed: ${cause}`));

      await value(app, `() => navigate('settings')`);
      await until(app, `() => Boolean(document.querySelector('#settings-content .reset-link'))`, 'the settings');
      await app.click('#settings-content .reset-link');
      await waitFor(() => app.visible('#confirm-ok'), 'the reset question');
      await app.click('#confirm-ok');
      await until(app, `() => [...document.querySelectorAll('#settings-content div')]
        .some((el) => el.textContent === 'Fehler: backup: Permission denied')`, 'the error line on the settings page');
      await shot(app, 'robust-read-only-settings');
      await quitWithCtrlQ({ display, app });
      app = null;
      assert.deepEqual(snapshot(dir), before, 'not one byte changed while read-only');
    } finally {
      if (app) await app.close();
      app = null;
      chmodTree(dir, true);
    }

    // Writable again: the day's work is all there.
    await start(home);
    assert.deepEqual(await value(app, `() => ({ lang: document.documentElement.lang, theme: document.documentElement.dataset.theme,
      streak: document.querySelector('#streak-badge .streak-num').textContent })`), { lang: 'en', theme: 'light', streak: '1' });
    assert.deepEqual((await deckRows(app)).map((row) => row.id).slice(-2), ['love', 'compras']);
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(dir, 'user_custom.json'), 'utf8')), [saved]);
    await startSession(app, 'test', 'flash', 10);
    assert.equal(await sessionDone(app), '1 / 2 done');
  });
});
