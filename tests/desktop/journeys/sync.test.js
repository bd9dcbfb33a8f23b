'use strict';
// Sync through a folder on the real host: two computers (two data folders, two programs) share one
// folder directly. Each turns sync on by choosing the folder in Settings; answers on the first appear
// on the second with the same entries, the second sees the first by its name, an undo on the first
// undoes on the second, and a word learned before sync was turned on travels as it stood; an own deck
// made on one and edited on both keeps both edits, field by field, and a word on My Words and the
// desired retention travel. The second computer hears of the first one's answers through the host's
// watch on the folder.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { IDENTIFIER, startDisplay, startApp } = require('../harness.js');
const { value, until, clickWhenReady, shot, seedHome, deckListShown, startSession, waitFor, turnSyncOn, ANSWER_RIGHT_NOW } =
  require('./steps.js');

const progressOf = (home) => {
  const file = path.join(home, 'data', IDENTIFIER, 'app_data.json');
  return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')).word_progress || {} : {};
};

test('two computers sharing one folder: answers, names, an undo, own decks, the list and settings travel', async (t) => {
  const shared = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-sync-folder-'));
  const chooser = path.join(shared, '..', `${path.basename(shared)}.choice`);
  fs.writeFileSync(chooser, `${shared}\n`);
  // The second computer learned a word before sync was on: its baseline carries it to the first.
  const homeA = seedHome({});
  const homeB = seedHome({ 'app_data.json': { word_progress: { obrigado: { lvl: 2, next: 1767700000 } } } });
  const display = await startDisplay();
  const env = { LEXIVO_AUTOMATION_CHOOSER: chooser };
  const a = await startApp(display.display, { home: homeA, env });
  const b = await startApp(display.display, { home: homeB, env });
  t.after(async () => {
    await a.close();
    await b.close();
    await display.stop();
  });

  await turnSyncOn(a);
  await clickWhenReady(a, '#sync-device-name');
  await value(a, `() => { const field = document.getElementById('sync-device-name'); field.value = 'laptop';
    field.dispatchEvent(new Event('change')); }`);
  await turnSyncOn(b);
  await value(a, '() => syncMergeNow()');
  assert.deepEqual(progressOf(homeA).obrigado, { lvl: 2, next: 1767700000 }, 'the baseline came across whole');

  await value(a, `() => navigate('')`);
  await deckListShown(a);
  await startSession(a, 'a1', 'flash', 30);
  const answered = [];
  for (let i = 0; i < 3; i++) answered.push(await value(a, ANSWER_RIGHT_NOW));
  // The answers' events follow the drawn card; the host's folder watch tells the second computer,
  // which merges without being asked.
  await waitFor(() => answered.every((word) => word in progressOf(homeB)), 'the answers on the second computer');
  for (const word of answered) {
    assert.deepEqual(progressOf(homeB)[word], progressOf(homeA)[word], `${word} the same on both`);
    assert.equal(progressOf(homeB)[word].lvl, 1);
  }

  await value(b, `() => { showSettings(); }`);
  await until(b, `() => Boolean(document.querySelector('.sync-device'))`, 'the other computer');
  assert.match(await value(b, `() => document.querySelector('.sync-device').textContent`), /^laptop last answer /);
  assert.equal(await value(b, `() => document.getElementById('sync-device-count').textContent`), '1 other computer seen');
  await value(b, `() => document.getElementById('sync-state').scrollIntoView()`);
  await shot(b, 'sync-settings');

  // Undo on the first: the last word goes back to new on both.
  await value(a, '() => undoLastStep()');
  await waitFor(() => !(answered[2] in progressOf(homeA)), 'the undo on the first computer');
  await waitFor(async () => {
    await value(b, '() => syncMergeNow()');
    return !(answered[2] in progressOf(homeB));
  }, 'the undo on the second computer');
  assert.deepEqual(progressOf(homeB)[answered[1]], progressOf(homeA)[answered[1]]);

  // An own deck made on the first reaches the second; its card edited on both before either hears of
  // the other keeps both edits, field by field, on both.
  const deckId = await value(a, `async () => { const id = await createOwnDeck('Cozinha');
    await saveOwnCard(id, { word: 'faca', prompts: { de: 'Messer' } }); return id; }`);
  const deckFile = (home) => path.join(home, 'data', IDENTIFIER, `deck-${deckId.slice(4)}.json`);
  const deckOf = (home) => (fs.existsSync(deckFile(home)) ? JSON.parse(fs.readFileSync(deckFile(home), 'utf8')) : null);
  await waitFor(async () => {
    await value(b, '() => syncMergeNow()');
    return deckOf(homeB)?.items?.faca !== undefined;
  }, 'the own deck on the second computer');
  assert.deepEqual(await value(b, '() => loadOwnDeckIds()'), [deckId]);
  assert.equal(deckOf(homeB)._metadata.titles.en, 'Cozinha');
  await value(a, `() => saveOwnCard(${JSON.stringify(deckId)}, { word: 'faca', prompts: { de: 'Küchenmesser' }, previousWord: 'faca' })`);
  await value(b, `() => saveOwnCard(${JSON.stringify(deckId)}, { word: 'faca', prompts: { de: 'Messer', en: 'knife' }, previousWord: 'faca' })`);
  // A word on My Words and the desired retention, changed on the first, travel too.
  await value(a, `() => changeCustomList((list) => list.concat('obrigado'))`);
  await value(a, `() => chooseRetention(85)`);
  await waitFor(async () => {
    await value(a, '() => syncMergeNow()');
    await value(b, '() => syncMergeNow()');
    const card = deckOf(homeB)?.items?.faca;
    return card && card.de === 'Küchenmesser' && deckOf(homeA)?.items?.faca?.en === 'knife' &&
      (await value(b, '() => loadSettings().retention')) === 0.85;
  }, 'both edits and the settings on both computers');
  assert.deepEqual(deckOf(homeA).items, { faca: { de: 'Küchenmesser', en: 'knife' } });
  assert.deepEqual(deckOf(homeB).items, deckOf(homeA).items);
  assert.deepEqual(await value(b, '() => loadCustomList()'), ['obrigado']);

  // Turned off, the second computer reads nothing more.
  await clickWhenReady(b, '#sync-off-btn');
  await until(b, `() => Boolean(document.getElementById('sync-off'))`, 'sync off');
});
