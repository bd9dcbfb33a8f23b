'use strict';
// The progress store over a fake desktop host, whose files and calls the tests can see: the two
// modes kept apart, session keys, the full reset, the personal list, overlapping changes and an
// unreadable document.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startServer, launchBrowser, openPage } = require('./harness.js');
const { fakeHostScript, FIXTURE_PAGE } = require('../fixtures/web/fake-hosts.js');

const REPO = path.join(__dirname, '..', '..');

let server;
let browser;
before(async () => {
  server = await startServer(REPO);
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

async function openHost(t, kind, files = {}) {
  const initScript = kind === 'browser'
    ? `for (const [n, v] of Object.entries(${JSON.stringify(files)})) localStorage.setItem('lx_app_' + n, v);`
    : fakeHostScript(kind, files);
  const page = await openPage(browser, server.url + FIXTURE_PAGE, { initScript });
  t.after(() => page.context().close());
  // A file's text in whichever host the page runs in, null when absent.
  await page.evaluate(() => {
    window.fileText = (name) => (window.__fake
      ? (Object.prototype.hasOwnProperty.call(window.__fake.files, name) ? window.__fake.files[name] : null)
      : localStorage.getItem('lx_app_' + name));
    window.writeCount = () => window.__fake.calls.filter((c) => /write|patch/.test(c.command)).length;
  });
  return page;
}

const FILLED = {
  word_progress: { 'olá': { lvl: 2, next: 1700000600 } },
  word_progress_write: { 'olá': { lvl: 4, next: 1701000000 } },
  'lx_session:smalltalk:10:flash': { cardIds: ['olá'], history: [], ignore: [] },
  'lx_session:verbs:5:write': { cardIds: ['ser'], history: ['ser'], ignore: [] },
  lx_deck_order: { smalltalk: 0, user_custom: 1 },
  lx_sessions_note: 'not a session key',
  future_key: { kept: true },
};

test('on an empty document reads give defaults and the first change writes only its own key', async (t) => {
  const page = await openHost(t, 'desktop');
  const got = await page.evaluate(async () => {
    const empty = {
      flash: await loadAllWordProgress(), write: await loadAllWordProgress('write'),
      session: await loadSession('smalltalk', 10), order: await loadDeckOrder(), list: await loadCustomList(),
    };
    const writesWhileReading = writeCount();
    await saveWordProgress('olá', 1, 1700000060);
    const afterFirst = JSON.parse(fileText('app_data.json'));
    await saveWordProgress('olá', 3, 1700086400, 'write');
    await saveWordProgress('obrigado', 2, 1700000600, 'flash');
    const mine = await loadAllWordProgress();
    mine['olá'].lvl = 99;
    return {
      empty, writesWhileReading, afterFirst,
      flash: await loadAllWordProgress(), write: await loadAllWordProgress('write'),
      other: await loadAllWordProgress('anything'),
    };
  });
  assert.deepEqual(got.empty, { flash: {}, write: {}, session: null, order: {}, list: [] });
  assert.equal(got.writesWhileReading, 0);
  assert.deepEqual(got.afterFirst, { word_progress: { 'olá': { lvl: 1, next: 1700000060 } } });
  const flash = { 'olá': { lvl: 1, next: 1700000060 }, obrigado: { lvl: 2, next: 1700000600 } };
  assert.deepEqual(got.flash, flash, 'the writing save left the flashcard map alone; callers get copies');
  assert.deepEqual(got.write, { 'olá': { lvl: 3, next: 1700086400 } });
  assert.deepEqual(got.other, flash, 'any mode but "write" is the flashcard map');
});

test('sessions live under one key per deck, card count and mode', async (t) => {
  const page = await openHost(t, 'desktop', { 'app_data.json': JSON.stringify({ future_key: 1 }) });
  const got = await page.evaluate(async () => {
    const rec = (id) => ({ cardIds: [id], history: [], ignore: [] });
    const keys = [getSessionKey('smalltalk', 10), getSessionKey('smalltalk', 10, 'flash'), getSessionKey('smalltalk', 10, 'write')];
    await saveSession('smalltalk', 10, rec('a'));
    await saveSession('smalltalk', 10, rec('b'), 'flash');
    await saveSession('smalltalk', 10, rec('c'), 'write');
    await saveSession('smalltalk', 20, rec('d'));
    const docKeys = Object.keys(JSON.parse(fileText('app_data.json')));
    const loaded = [await loadSession('smalltalk', 10), await loadSession('smalltalk', 10, 'write'), await loadSession('smalltalk', 20, 'flash')];
    await clearSession('smalltalk', 10);
    const cleared = await loadSession('smalltalk', 10);
    const before = { text: fileText('app_data.json'), writes: writeCount() };
    await clearSession('nope', 5, 'write');
    return { keys, docKeys, loaded, cleared, before, after: { text: fileText('app_data.json'), writes: writeCount() } };
  });
  assert.deepEqual(got.keys, ['lx_session:smalltalk:10:flash', 'lx_session:smalltalk:10:flash', 'lx_session:smalltalk:10:write']);
  assert.deepEqual(got.docKeys, ['future_key', 'lx_session:smalltalk:10:flash', 'lx_session:smalltalk:10:write', 'lx_session:smalltalk:20:flash']);
  assert.deepEqual(got.loaded.map((r) => r.cardIds[0]), ['b', 'c', 'd']);
  assert.equal(got.cleared, null);
  assert.equal(got.after.text, got.before.text, 'clearing a missing key leaves the document as it was');
  assert.equal(got.after.writes, got.before.writes + 1, '…but still writes it');
});

test('the full reset removes progress, sessions, deck order, streak and settings, and keeps the rest', async (t) => {
  const files = { 'app_data.json': JSON.stringify(FILLED), 'user_custom.json': '["olá","ser"]' };
  const prefs = { lx_theme: 'dark', lx_lang: 'fr', lx_settings: '{"sound":false}', lx_streak: '{"count":3}', lx_user_custom: '[]' };
  const page = await openHost(t, 'desktop', files);
  const got = await page.evaluate(async (p) => {
    for (const [k, v] of Object.entries(p)) localStorage.setItem(k, v);
    const filled = { order: await loadDeckOrder(), session: await loadSession('verbs', 5, 'write'), write: await loadAllWordProgress('write') };
    await resetAllProgress();
    const prefsAfter = {};
    for (const k of Object.keys(p)) prefsAfter[k] = localStorage.getItem(k);
    return { filled, doc: JSON.parse(fileText('app_data.json')), list: fileText('user_custom.json'), prefsAfter };
  }, prefs);
  assert.deepEqual(got.filled, { order: FILLED.lx_deck_order, session: FILLED['lx_session:verbs:5:write'], write: FILLED.word_progress_write });
  assert.deepEqual(got.doc, { lx_sessions_note: 'not a session key', future_key: { kept: true } });
  assert.equal(got.list, '["olá","ser"]');
  assert.deepEqual(got.prefsAfter, { lx_theme: 'dark', lx_lang: 'fr', lx_settings: null, lx_streak: null, lx_user_custom: null });
});

test('a reset whose write fails rejects with the host error and keeps streak and settings', async (t) => {
  const page = await openHost(t, 'desktop', { 'app_data.json': JSON.stringify(FILLED) });
  const got = await page.evaluate(async () => {
    localStorage.setItem('lx_streak', '{"count":3}');
    localStorage.setItem('lx_settings', '{}');
    window.__fake.writeErrors.push('write: No space left on device (os error 28)');
    let error = null;
    try { await resetAllProgress(); } catch (e) { error = e; }
    return { error, streak: localStorage.getItem('lx_streak'), settings: localStorage.getItem('lx_settings'), doc: JSON.parse(fileText('app_data.json')) };
  });
  assert.deepEqual(got, { error: 'write: No space left on device (os error 28)', streak: '{"count":3}', settings: '{}', doc: FILLED });
});

test('the personal list is its own file and an unreadable one reads as empty', async (t) => {
  const page = await openHost(t, 'desktop', { 'user_custom.json': '["olá",' });
  const got = await page.evaluate(async () => {
    const broken = await loadCustomList();
    await saveCustomList(['olá', 'obrigado']);
    return { broken, text: fileText('user_custom.json'), list: await loadCustomList(), doc: fileText('app_data.json') };
  });
  assert.deepEqual(got, { broken: [], text: '["olá","obrigado"]', list: ['olá', 'obrigado'], doc: null });
});

test('changes started together all survive, and a failed one does not hold up the next', async (t) => {
  const page = await openHost(t, 'desktop', { 'app_data.json': JSON.stringify({ future_key: 1 }) });
  const got = await page.evaluate(async () => {
    await Promise.all([
      saveWordProgress('olá', 1, 100),
      saveWordProgress('ser', 2, 200, 'write'),
      saveSession('smalltalk', 10, { cardIds: ['olá'], history: [], ignore: [] }),
      saveDeckOrder({ smalltalk: 0 }),
    ]);
    const together = JSON.parse(fileText('app_data.json'));
    // The trainer's abort clears without waiting and the deck list reads right after.
    clearSession('smalltalk', 10);
    const afterAbort = await loadSession('smalltalk', 10);
    window.__fake.writeErrors.push('write: Input/output error (os error 5)');
    const settled = await Promise.allSettled([saveWordProgress('falha', 0, 0), saveWordProgress('depois', 1, 60)]);
    return { together, afterAbort, settled: settled.map((s) => s.status + ':' + (s.reason || '')), flash: await loadAllWordProgress() };
  });
  assert.deepEqual(got.together, {
    future_key: 1,
    word_progress: { 'olá': { lvl: 1, next: 100 } },
    word_progress_write: { ser: { lvl: 2, next: 200 } },
    'lx_session:smalltalk:10:flash': { cardIds: ['olá'], history: [], ignore: [] },
    lx_deck_order: { smalltalk: 0 },
  });
  assert.equal(got.afterAbort, null);
  assert.deepEqual(got.settled, ['rejected:write: Input/output error (os error 5)', 'fulfilled:']);
  assert.deepEqual(Object.keys(got.flash), ['olá', 'depois']);
});

test('a damaged document reads as empty and is kept aside, under a name of its own, before a change replaces it', async (t) => {
  const truncated = '{"word_progress":{"olá":{"lvl":2,"next":1700000600}},"lx_deck_or';
  const cases = [
    { kind: 'desktop', stored: truncated },
    { kind: 'desktop', stored: 'null' },
    { kind: 'desktop', stored: '[1,2]' },
    { kind: 'desktop', stored: { damaged: true } },  // bytes that are no UTF-8 text
    { kind: 'capacitor', stored: truncated },
    { kind: 'browser', stored: truncated },
  ];
  for (const c of cases) {
    const page = await openHost(t, c.kind, { 'app_data.json': c.stored });
    const got = await page.evaluate(async () => {
      const keptNames = () => (window.__fake ? Object.keys(window.__fake.files)
        : Object.keys(localStorage).map((k) => k.replace('lx_app_', ''))).filter((n) => n.startsWith('app_data.corrupt-'));
      const stored = () => (window.__fake ? window.__fake.files['app_data.json'] : fileText('app_data.json'));
      const read = { flash: await loadAllWordProgress(), order: await loadDeckOrder() };
      const untouched = { doc: stored(), kept: keptNames() };
      await saveWordProgress('olá', 1, 60);
      const names = keptNames();
      const first = { doc: JSON.parse(fileText('app_data.json')), kept: names.length,
        keptText: window.__fake ? window.__fake.files[names[0]] : fileText(names[0]) };
      await saveWordProgress('ser', 1, 60);
      return { read, untouched, first, keptLater: keptNames().length };
    });
    const where = `${c.kind} holding ${JSON.stringify(c.stored)}`;
    assert.deepEqual(got.read, { flash: {}, order: {} }, where);
    assert.deepEqual(got.untouched, { doc: c.stored, kept: [] }, `${where}: reading changes nothing`);
    assert.deepEqual(got.first, { doc: { word_progress: { 'olá': { lvl: 1, next: 60 } } }, kept: 1, keptText: c.stored }, where);
    assert.equal(got.keptLater, 1, `${where}: a readable document is never kept aside`);
    assert.ok(page.consoleLines.some((line) => /^app_data\.json could not be read; what it held was kept as .*app_data\.corrupt-/.test(line)),
      `${where}: the console says where`);
  }
});

test('a document the system refuses to read is never replaced: the change fails with the reason', async (t) => {
  const page = await openHost(t, 'desktop', { 'app_data.json': { unreadable: 'read: Permission denied (os error 13)' } });
  const got = await page.evaluate(async () => {
    const read = await loadAllWordProgress();
    let error = null;
    try { await saveWordProgress('olá', 1, 60); } catch (e) { error = e; }
    return { read, error, file: window.__fake.files['app_data.json'] };
  });
  assert.deepEqual(got, { read: {}, error: 'read: Permission denied (os error 13)',
    file: { unreadable: 'read: Permission denied (os error 13)' } });
});

test('when the damaged document cannot be kept aside the change fails and the document stays', async (t) => {
  const page = await openHost(t, 'desktop', { 'app_data.json': '{"word_progress":' });
  const got = await page.evaluate(async () => {
    window.__fake.keepErrors.push('keep aside: No space left on device (os error 28)');
    let error = null;
    try { await saveWordProgress('olá', 1, 60); } catch (e) { error = e; }
    return { error, files: window.__fake.files };
  });
  assert.deepEqual(got, { error: 'keep aside: No space left on device (os error 28)',
    files: { 'app_data.json': '{"word_progress":' } });
});

test('a damaged or unreadable personal list is treated like the document', async (t) => {
  const page = await openHost(t, 'desktop', { 'user_custom.json': '{"Olá":true}' });
  const got = await page.evaluate(async () => {
    await saveCustomList(['Olá']);
    const afterSave = Object.assign({}, window.__fake.files);
    window.__fake.files['user_custom.json'] = { unreadable: 'read: Input/output error (os error 5)' };
    let error = null;
    try { await saveCustomList(['Olá', 'Bom dia']); } catch (e) { error = e; }
    return { afterSave, error, list: await loadCustomList() };
  });
  assert.deepEqual(got.afterSave, { 'user_custom.json': '["Olá"]', 'user_custom.corrupt-1.json': '{"Olá":true}' });
  assert.deepEqual([got.error, got.list], ['read: Input/output error (os error 5)', []]);
});

test('the page keeps what it read: an answer sends only its change, and another window\'s change is kept', async (t) => {
  const page = await openHost(t, 'desktop', { 'app_data.json': JSON.stringify({ word_progress: { a: { lvl: 1, next: 1 } } }) });
  const got = await page.evaluate(async () => {
    const calls = () => window.__fake.calls.map((c) => c.command + (c.args.known ? ' (known)' : '') + (c.args.base ? ' (base)' : ''));
    // The whole document is written only where a change cannot be sent alone: here, the reset.
    await loadAllWordProgress();
    let from = calls().length;
    await recordAnswer({ word: 'b', level: 2, next: 2, mode: 'flash',
      session: { deckId: 'd', limit: 10, record: { cardIds: ['b'], history: ['b'], ignore: [] } } });
    const answer = calls().slice(from);
    from = calls().length;
    const read = await loadAllWordProgress();
    const readAgain = calls().slice(from);
    // Another window stores an answer of its own meanwhile.
    const other = JSON.parse(window.__fake.files['app_data.json']);
    other.word_progress.c = { lvl: 3, next: 3 };
    window.__fake.files['app_data.json'] = JSON.stringify(other);
    from = calls().length;
    await saveWordProgress('d', 4, 4);
    const afterOther = calls().slice(from);
    return { answer, read, readAgain, afterOther, stored: JSON.parse(window.__fake.files['app_data.json']) };
  });
  assert.deepEqual(got.answer, ['data_file_patch (base)'], 'one write of the change, no read');
  assert.deepEqual(got.readAgain, ['data_file_read (known)'], 'a read only asks whether the file moved on');
  assert.deepEqual(Object.keys(got.read), ['a', 'b']);
  assert.deepEqual(got.afterOther, ['data_file_patch (base)'], 'made to what the other window stored');
  assert.deepEqual(Object.keys(got.stored.word_progress), ['a', 'b', 'c', 'd']);
  assert.deepEqual(got.stored['lx_session:d:10:flash'], { cardIds: ['b'], history: ['b'], ignore: [] });
});
