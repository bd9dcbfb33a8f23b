'use strict';
// Own cards spoken and conjugated through a fake desktop host: the spoken sound on the trainer's one
// player in both modes, the card's own recording before it, the voice setting, the verb marks and
// pop-ups of own cards beside the shipped tables; and the plain browser, which gets none of it.
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { FRONTEND, startServer, launchBrowser, openPage } = require('./harness.js');
const { fakeHostScript } = require('../fixtures/web/fake-hosts.js');
const { flashReady } = require('./trainer-steps.js');

let server;
let browser;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

const VOICES = [{ id: 'pt', name: 'espeak-ng, português europeu' }, { id: 'mb-pt1', name: 'MBROLA pt1, português europeu' }];
const FALAR = {
  infinitiv: 'falar',
  present: { eu: 'falo', tu: 'falas', ele_ela_voce: 'fala', nos: 'falamos', voces_eles_elas: 'falam' },
  preterito: { eu: 'falei', tu: 'falaste', ele_ela_voce: 'falou', nos: 'falámos', voces_eles_elas: 'falaram' },
  imperfeito: { eu: 'falava' },
};
const MORPHOLOGY = { words: { falo: 'falar', fazia: 'fazer' }, tables: { falar: FALAR } };

function ownDeck(items) {
  return {
    'own_decks.json': JSON.stringify({ decks: [{ id: 'own:words01' }] }),
    'deck-words01.json': JSON.stringify({ _metadata: { titles: { en: 'Words' } }, items }),
  };
}

// `host`: what the fake desktop host has ({ speech, morphology }); null for the plain browser.
async function open(t, files, host = { speech: { voices: VOICES }, morphology: MORPHOLOGY }) {
  const setUp = host ? fakeHostScript('desktop', files) + `window.__fake.speech = ${JSON.stringify(host.speech || null)};` +
    `window.__fake.morphology = ${JSON.stringify(host.morphology || null)};` : '';
  const page = await openPage(browser, 'about:blank', { initScript: setUp + "try { localStorage.setItem('lx_lang', 'en'); } catch (e) {}" });
  t.after(() => page.context().close());
  page.speechRequests = [];
  const wav = fs.readFileSync(path.join(FRONTEND, 'sounds', 'correct.wav'));
  await page.route('**/speech/*.wav', (route) => {
    page.speechRequests.push(new URL(route.request().url()).pathname);
    return route.fulfill({ body: wav, contentType: 'audio/wav' });
  });
  // An imported recording, as the host serves it from the data folder.
  await page.route('**/media/*.wav', (route) => route.fulfill({ body: wav, contentType: 'audio/wav' }));
  await page.goto(server.url);
  await page.waitForLoadState('load');
  return page;
}

const player = (page) => page.evaluate(() => {
  const p = document.getElementById('tts-player');
  return p && { src: p.getAttribute('src'), rate: p.playbackRate, paused: p.paused, inCard: Boolean(p.closest('.audio-container-back, .audio-container-write')) };
});
const spoken = (page) => page.evaluate(() => (window.__fake.spoken || []).map((s) => `${s.voice}:${s.text}`));

test('an own card without a recording is spoken where a recording plays: the flashcard back, slow, and writing', async (t) => {
  const page = await open(t, ownDeck({ 'o livro': { en: 'the book' } }));
  await page.evaluate(() => startSession('own:words01', 5, 'flash'));
  await flashReady(page);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => { const p = document.getElementById('tts-player'); return p && !p.paused; });
  assert.deepEqual(await player(page), { src: 'speech/00000000000000000000000000000001.wav', rate: 1, paused: false, inCard: true });
  await page.waitForFunction(() => document.getElementById('tts-player').paused);
  await page.click('#slow-btn');
  await page.waitForFunction(() => !document.getElementById('tts-player').paused);
  assert.equal((await player(page)).rate, 0.75);
  // Asked once for the card however often it plays; and its sound came from the page scheme.
  assert.deepEqual(await spoken(page), ['pt:o livro']);
  assert.ok(page.speechRequests.includes('/speech/00000000000000000000000000000001.wav'));

  await page.evaluate(() => startSession('own:words01', 5, 'write'));
  await page.waitForFunction(() => document.activeElement === document.getElementById('write-input'));
  await page.fill('#write-input', 'o livro');
  await page.press('#write-input', 'Enter');
  await page.waitForFunction(() => { const p = document.getElementById('tts-player'); return p && p.closest('.audio-container-write'); });
  assert.equal((await player(page)).src, 'speech/00000000000000000000000000000001.wav');
  assert.deepEqual(await spoken(page), ['pt:o livro']);
});

test('a card\'s own recording comes first; shipped cards and the plain browser speak nothing new', async (t) => {
  const cases = [
    // [what, host, deck, word, expected player source (null: no player), texts the host spoke]
    ['own recording', undefined, 'own:words01', 'a mesa', 'media/' + 'a'.repeat(32) + '.wav', []],
    ['own word in the personal list', undefined, 'user_custom', 'o livro', 'speech/' + '1'.padStart(32, '0') + '.wav', ['pt:o livro']],
    ['shipped card without recording', undefined, 'compras', null, null, []],
    ['plain browser', null, 'own:words01', 'o livro', null, null],
  ];
  const items = { 'o livro': { en: 'the book' }, 'a mesa': { en: 'the table', audio: 'a'.repeat(32) + '.wav' } };
  for (const [what, host, deckId, word, src, texts] of cases) {
    const page = await open(t, ownDeck(items), host);
    // The own deck's cards as a loaded deck has them (the plain browser keeps own decks elsewhere).
    const found = await page.evaluate(async ([id, w, own]) => {
      const cards = id === 'compras' ? (await loadDeckData(id, 'flash')).items : own;
      noteCardRecordings(cards);
      await noteOwnCards(id, cards);
      const card = w || Object.keys(cards)[0];
      const recorded = await hasRecording(card);
      return { recorded, path: recorded ? recordingPath(card) : null };
    }, [deckId, word, items]);
    assert.deepEqual(found, { recorded: src !== null, path: src }, what);
    assert.deepEqual(host === null ? null : await spoken(page), texts, what);
    await page.context().close();
  }
});

test('the voice setting lists the host\'s voices, and own cards are spoken in the one chosen', async (t) => {
  const page = await open(t, ownDeck({ 'o livro': { en: 'the book' } }));
  await page.evaluate(() => navigate('settings'));
  await page.waitForFunction(() => !document.getElementById('voice-select').disabled);
  assert.deepEqual(await page.$$eval('#voice-select option', (os) => os.map((o) => [o.value, o.textContent, o.selected])),
    [['pt', VOICES[0].name, true], ['mb-pt1', VOICES[1].name, false]]);
  await page.selectOption('#voice-select', 'mb-pt1');
  const src = await page.evaluate(async () => {
    await noteOwnCards('own:words01', { 'o livro': {} });
    return speakOwnCard('o livro');
  });
  assert.equal(src, 'speech/00000000000000000000000000000001.wav');
  assert.deepEqual(await spoken(page), ['mb-pt1:o livro']);

  // A host without a synthesiser says so in the list; the plain browser has no such setting.
  const silent = await open(t, {}, { speech: { voices: [] } });
  await silent.evaluate(() => navigate('settings'));
  await silent.waitForFunction(() => document.querySelector('#voice-select option'));
  assert.deepEqual(await silent.$$eval('#voice-select option', (os) => os.map((o) => o.textContent)), ['No voice installed']);
  const plain = await open(t, {}, null);
  await plain.evaluate(() => navigate('settings'));
  await plain.waitForSelector('#mute-toggle', { state: 'attached' });
  assert.equal(await plain.$('#voice-select'), null);
});

test('verbs of own cards: marked from the analysis at deck load, shipped verbs keep their tables', async (t) => {
  const items = { 'Eu falo depressa.': { en: 'I speak fast' }, 'Ele fazia tudo': { en: 'he did everything' },
    'Nós fomos': { en: 'we went' }, 'o livro': { en: 'the book' } };
  const page = await open(t, ownDeck(items));
  const marks = await page.evaluate(async (words) => {
    await loadDeckData('own:words01', 'flash');
    await loadVerbs();
    await ownVerbsAnalysed();
    return words.map((w) => {
      const box = document.createElement('div');
      box.innerHTML = highlightVerbs(w, isOwnCardWord(w));
      return [w, [...box.querySelectorAll('.verb-highlight')].map((m) => [m.textContent, m.dataset.infinitive || verbData[m.dataset.verbIdx].infinitiv])];
    });
  }, Object.keys(items));
  assert.deepEqual(marks, [
    ['Eu falo depressa.', [['falo', 'falar']]],
    // fazia is the host's find, but fazer has a shipped table; fomos is a shipped form.
    ['Ele fazia tudo', [['fazia', 'fazer']]],
    ['Nós fomos', [['fomos', 'ser']]],
    ['o livro', []],
  ]);
  // The analysis asked once per word, and for no shipped form; a deck loaded again asks nothing.
  await page.evaluate(() => loadDeckData('own:words01', 'flash').then(ownVerbsAnalysed));
  assert.deepEqual(await page.evaluate(() => window.__fake.analysed),
    [['eu', 'falo', 'depressa', 'ele', 'fazia', 'tudo', 'nós', 'o', 'livro']]);
  // The same words in a shipped deck's card are not the host's to mark.
  assert.equal(await page.evaluate(() => highlightVerbs('Eu falo depressa.', false)), 'Eu falo depressa.');
});

test('the marked verb of an own card opens the same pop-up as a shipped verb, with the generated table', async (t) => {
  const page = await open(t, ownDeck({ 'Eu falo depressa.': { en: 'I speak fast' } }));
  await page.evaluate(() => startSession('own:words01', 5, 'flash'));
  await flashReady(page);
  await page.keyboard.press('Space');
  await page.click('.verb-highlight');
  await page.waitForSelector('.verb-popup-overlay');
  const popup = await page.evaluate(() => ({
    head: document.querySelector('.vp-header').textContent.trim(),
    tables: [...document.querySelectorAll('.vp-table')].map((table) => [table.querySelector('caption').textContent,
      ...[...table.querySelectorAll('tr')].map((r) => `${r.querySelector('.vp-person').textContent}=${r.querySelector('.vp-form').textContent}`)]),
    focus: document.activeElement.className,
  }));
  assert.deepEqual(popup, {
    head: 'falar',
    tables: [
      ['Presente', 'eu=falo', 'tu=falas', 'ele/ela/você=fala', 'nós=falamos', 'vocês/eles/elas=falam'],
      ['Pretérito Perfeito', 'eu=falei', 'tu=falaste', 'ele/ela/você=falou', 'nós=falámos', 'vocês/eles/elas=falaram'],
    ],
    focus: 'vp-close',
  });
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('verb-highlight')), true);
  // Without the morphology tools nothing is marked.
  const without = await open(t, ownDeck({ 'Eu falo depressa.': { en: 'I speak fast' } }), { speech: { voices: VOICES } });
  await without.evaluate(() => startSession('own:words01', 5, 'flash'));
  await flashReady(without);
  assert.equal(await without.$('.verb-highlight'), null);
});
