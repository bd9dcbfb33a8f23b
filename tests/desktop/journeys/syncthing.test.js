'use strict';
// Two computers syncing through real Syncthing: two data folders, two programs, two Syncthing
// instances each with its own copy of the folder, all in a network namespace of the test's own.
// Answers on the first reach the second through the engine and the program's folder watch; both
// offline, they answer the same words and different ones; back online they converge without a
// conflict file, every word the same on both, a word answered on both counting both answers; an undo
// on the first then undoes on the second; an own deck edited on both while offline takes each field's
// latest value on both.
const test = require('node:test');
const assert = require('node:assert/strict');
const { inOwnNetwork } = require('../own-network.js');

if (inOwnNetwork(__filename)) {
  const { startTwoComputers } = require('../syncthing.js');
  const { value, until, storedProgress, flashcardReady, waitFor, mergedAlike, shot, ANSWER_RIGHT_NOW } = require('./steps.js');

  const progressOf = (app) => storedProgress(app).word_progress || {};

  // A whole session of `limit` cards of `deck` answered right through the page; the words answered.
  async function answerSession(app, deck, limit) {
    const before = await value(app, `(deck, limit) => {
      const id = trainerState && trainerState.sessionId;
      startSession(deck, limit, 'flash');
      return id;
    }`, deck, limit);
    // The screen of the session before stays until the new one has drawn its first card.
    await waitFor(() => value(app, `(before) => Boolean(trainerState && trainerState.sessionId !== before && cardOnScreen)`,
      before), 'the new session');
    const answered = [];
    for (;;) {
      await flashcardReady(app);
      if (await value(app, `() => Boolean(document.querySelector('#trainer-content .finished-box'))`)) return answered;
      answered.push(await value(app, ANSWER_RIGHT_NOW));
    }
  }

  test('two computers syncing through Syncthing: online, offline on both, back online, an undo, an own deck', async (t) => {
    const { pair, a, b } = await startTwoComputers(t);

    // Online: the first computer's answers reach the second without anyone asking it to merge.
    const first = await answerSession(a, 'a1', 3);
    await waitFor(() => first.every((word) => word in progressOf(b)), 'the answers on the second computer', 60000);
    for (const word of first) assert.deepEqual(progressOf(b)[word], progressOf(a)[word], `${word} the same on both`);

    // Offline: both answer the first two new cards of a1, the first one a third as well, the second
    // one a card of another deck.
    await pair.pause();
    const onA = await answerSession(a, 'a1', 3);
    const onB = [...await answerSession(b, 'a1', 2), ...await answerSession(b, 'compras', 1)];
    const both = onA.filter((word) => onB.includes(word));
    assert.equal(both.length, 2, `the same words on both: ${onA} and ${onB}`);
    const alone = [...onA, ...onB].filter((word) => !both.includes(word));
    for (const word of both) assert.equal(progressOf(a)[word].lvl, 1, `${word} answered once on the first so far`);
    for (const word of alone) assert.ok(!(word in progressOf(onA.includes(word) ? b : a)), `${word} not yet across`);

    await pair.resume();
    await pair.inSync();
    await mergedAlike(a, b, 'the two computers to agree');
    assert.deepEqual(pair.conflicts(), [], 'no conflict file');
    for (const word of both) assert.equal(progressOf(a)[word].lvl, 2, `${word}: both answers count`);
    for (const word of alone) assert.equal(progressOf(b)[word].lvl, 1, `${word} came across`);
    await value(b, '() => showSettings()');
    await until(b, `() => Boolean(document.querySelector('.sync-device'))`, 'the other computer in Settings');
    await shot(b, 'syncthing-settings');

    // An undo on the first, still on its finished screen: its last answer no longer counts on either.
    const undone = onA.at(-1);
    const before = progressOf(b)[undone];
    assert.ok(await value(a, '() => canUndo()'), 'the first computer can undo its last answer');
    await value(a, '() => undoLastStep()');
    await waitFor(async () => {
      const entry = progressOf(b)[undone];
      return before.lvl === 1 ? entry === undefined : entry && entry.lvl === before.lvl - 1;
    }, 'the undo on the second computer', 60000);
    await pair.inSync();
    await mergedAlike(a, b, 'the two computers to agree after the undo');
    assert.deepEqual(pair.conflicts(), []);

    // An own deck edited on both while offline: each field takes its latest value, whichever side.
    const deck = await value(a, `async () => {
      const id = await createOwnDeck('Viagem');
      await saveOwnCard(id, { word: 'comboio', prompts: { de: 'Zug', en: 'train' } });
      return id;
    }`);
    const cardOn = (app) => value(app, `async (id) => {
      const file = await readOwnDeckFile(id);
      const card = file && file.items.comboio;
      return file ? { title: file._metadata.titles.en, card: card ? { de: card.de, en: card.en } : null } : null;
    }`, deck);
    await waitFor(async () => {
      await value(b, '() => syncMergeNow()');
      const seen = await cardOn(b);
      return seen && seen.card;
    }, 'the own deck on the second computer', 60000);
    await pair.pause();
    await value(a, `async (id) => { await renameOwnDeck(id, 'Viagem de comboio');
      await saveOwnCard(id, { word: 'comboio', prompts: { de: 'der Zug', en: 'train' }, previousWord: 'comboio' }); }`, deck);
    await value(b, `async (id) => saveOwnCard(id, { word: 'comboio', prompts: { de: 'Zug', en: 'the train' }, previousWord: 'comboio' })`, deck);
    await pair.resume();
    await pair.inSync();
    const expected = { title: 'Viagem de comboio', card: { de: 'der Zug', en: 'the train' } };
    await waitFor(async () => {
      await Promise.all([value(a, '() => syncMergeNow()'), value(b, '() => syncMergeNow()')]);
      const [onA, onB] = await Promise.all([cardOn(a), cardOn(b)]);
      return JSON.stringify(onA) === JSON.stringify(expected) && JSON.stringify(onB) === JSON.stringify(expected);
    }, 'the own deck the same on both, field by field', 60000);
    assert.deepEqual(pair.conflicts(), []);
  });
}
