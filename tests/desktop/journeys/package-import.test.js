'use strict';
// A learner brings a shared flashcard package into a deck of their own on the real program: packages
// of both generations made here (SQLite, zip and zstd through Debian's Python), chosen through the file
// dialog, the note type's fields set in the preview, the recordings kept in the data folder, served as
// audio and heard in both training modes, a card edited with its recording kept, the host letting each
// package go when its import is done or given up, and a hostile package refused.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { execFileSync } = require('node:child_process');
const { startJourney, value, until, clickWhenReady, deckListShown, goHome, startSession, answerFlashcard, flashcardReady, press, type,
  storedProgress, waitFor, shot } = require('./steps.js');

const ROOT = path.join(__dirname, '..', '..', '..');
const MAKE_PACKAGE = path.join(ROOT, 'tests', 'fixtures', 'packages', 'make_package.py');

function makePackage(folder, name, description) {
  const descriptionFile = path.join(folder, `${name}.json`);
  const out = path.join(folder, name);
  fs.writeFileSync(descriptionFile, JSON.stringify(description));
  execFileSync('/usr/bin/python3', [MAKE_PACKAGE, descriptionFile, out]);
  return out;
}

// A recording that plays (one of the program's own, under another name) and a sound effect's WAV.
const MP3 = path.join(ROOT, 'frontend', 'data', 'audio', 'a_conta__por_favor_d24b026894.mp3');
const WAV = path.join(ROOT, 'frontend', 'sounds', 'correct.wav');

const NEWER = {
  version: 3,
  noteTypes: [{ id: 1001, name: 'Básico', cloze: false, fields: ['Frente', 'Verso'] },
    { id: 1002, name: 'Omissão', cloze: true, fields: ['Texto', 'Extra'] }],
  notes: [
    { id: 1, mid: 1001, fields: ['a colher[sound:colher.mp3]', 'der <b>Löffel</b>'] },
    { id: 2, mid: 1001, fields: ['o&nbsp;garfo', 'die Gabel<br>[sound:garfo.wav]'] },
    { id: 3, mid: 1002, fields: ['{{c1::o copo}}', ''] },
  ],
  media: [{ name: 'colher.mp3', file: MP3 }, { name: 'garfo.wav', file: WAV }],
};
const OLDER = {
  version: 1,
  noteTypes: [{ id: 2001, name: 'Basic', cloze: false, fields: ['Front', 'Back'] }],
  notes: [{ id: 10, mid: 2001, fields: ['a faca [sound:faca.mp3]', 'das Messer'] }],
  media: [{ name: 'faca.mp3', file: MP3 }],
};

// The recording of the card on screen, played to its end: the address the page gave it and the size
// of what played (the bridge hands the web view's media back end the bytes as a blob).
async function recordingPlayed(app) {
  return value(app, `() => new Promise((done) => {
    const player = document.getElementById('tts-player');
    const played = async () => done([recordingPath(cardOnScreen.word),
      (await (await fetch(player.getAttribute('src'))).arrayBuffer()).byteLength]);
    if (!player) return done('no player');
    if (player.ended) return played();
    player.addEventListener('ended', played, { once: true });
    player.addEventListener('error', () => done('error'), { once: true });
    if (player.paused) player.play().catch((e) => done('refused ' + e.name));
  })`);
}
const sizeOf = (file) => fs.statSync(file).size;
const mediaOf = (item) => [`media/${item.audio}`, item.audio.endsWith('.wav') ? sizeOf(WAV) : sizeOf(MP3)];

test('a shared package into an own deck, its recordings heard in both modes', async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-journey-'));
  const chooser = path.join(home, 'chooser.txt');
  const newer = makePackage(home, 'Cozinha.apkg', NEWER);
  const older = makePackage(home, 'Faca.apkg', OLDER);
  const hostile = makePackage(home, 'Hostil.apkg', Object.assign({}, OLDER, { hostile: { extraEntry: '../fora.txt' } }));
  fs.writeFileSync(chooser, newer);
  const { app } = await startJourney(t, { home, env: { LEXIVO_AUTOMATION_CHOOSER: chooser } });
  await deckListShown(app);
  await app.click('#new-deck');
  await until(app, `() => Boolean(document.getElementById('confirm-field'))`, 'the new deck\'s name');
  await app.click('#confirm-ok');
  await until(app, `() => Boolean(document.getElementById('package-import-btn'))`, 'the deck editor');

  await app.click('#package-import-btn');
  await until(app, `() => Boolean(document.getElementById('table-import-go'))`, 'the package preview');
  assert.deepEqual(await value(app, `() => [...document.querySelectorAll('#package-note-type option')].map((o) => o.textContent)`),
    ['Básico (2)', 'Omissão (Lückentext-Notizen sind nicht importierbar) (1)']);
  assert.equal(await value(app, `() => document.querySelector('#table-import p[role="status"]').textContent`),
    '2 Karten können importiert werden (2 mit Aufnahme); 0 Notizen sind nicht verwendbar.');
  await shot(app, 'package-preview');
  await app.click('#table-import-go');
  await until(app, `() => document.querySelectorAll('.editor-card').length === 2`, 'the imported cards');

  const [{ id }] = JSON.parse(fs.readFileSync(path.join(app.dataDir, 'own_decks.json'), 'utf8')).decks;
  const deckFile = path.join(app.dataDir, `deck-${id.slice(4)}.json`);
  const items = JSON.parse(fs.readFileSync(deckFile, 'utf8')).items;
  assert.deepEqual(Object.keys(items), ['a colher', 'o garfo']);
  assert.equal(items['a colher'].de, 'der Löffel');
  assert.equal(items['o garfo'].de, 'die Gabel');
  assert.match(items['a colher'].audio, /^[0-9a-f]{32}\.mp3$/);
  assert.match(items['o garfo'].audio, /^[0-9a-f]{32}\.wav$/);
  assert.deepEqual(fs.readFileSync(path.join(app.dataDir, 'media', items['a colher'].audio)), fs.readFileSync(MP3));
  // Done: the host let the package go. Its recordings are served as the audio their names say.
  await waitFor(() => /\[package\] closed, 0 kept recordings that no deck names removed/.test(app.log()), 'the package let go');
  assert.deepEqual(await value(app, `async () => {
    const answer = await fetch('media/${items['o garfo'].audio}');
    await answer.arrayBuffer();
    return [answer.headers.get('content-type'), answer.headers.get('x-content-type-options')];
  }`), ['audio/wav', 'nosniff']);

  // Flashcards: the turned card plays the package's recording.
  await goHome(app);
  await startSession(app, id, 'flash', 10);
  await flashcardReady(app);
  await press(app, 'Space');
  await until(app, `() => Boolean(document.getElementById('tts-player'))`, 'the player on the turned card');
  const word = await value(app, '() => cardOnScreen.word');
  assert.deepEqual(await recordingPlayed(app), mediaOf(items[word]));
  await value(app, `() => { document.getElementById('flashcard').dataset.journeyAnswered = '1'; }`);
  await new Promise((resolve) => setTimeout(resolve, 700)); // the answer guard's gap after the card appeared
  await press(app, 'Enter');
  await until(app, `() => /^1 \\//.test(document.querySelector('#trainer-content .progress-text').textContent)`, 'the first answer');
  await new Promise((resolve) => setTimeout(resolve, 1000)); // the next card settles before its keys count
  await answerFlashcard(app, true);

  // Writing: the recording plays by itself after the check.
  await goHome(app);
  await startSession(app, id, 'write', 10);
  const written = await value(app, '() => cardOnScreen.word');
  // Its end moves on to the next card at once, so the end is caught as it happens.
  await value(app, `() => { window.__journeyPlayed = new Promise((done) => document.addEventListener('ended', async (event) =>
    done([recordingPath(${JSON.stringify(written)}), (await (await fetch(event.target.getAttribute('src'))).arrayBuffer()).byteLength]),
    { capture: true, once: true })); }`);
  await type(app, written);
  await press(app, 'Enter');
  assert.deepEqual(await value(app, '() => window.__journeyPlayed'), mediaOf(items[written]));
  await waitFor(() => (storedProgress(app).word_progress_write || {})[written]?.lvl === 1, 'the written answer on disk');

  // An edit of the prompt keeps the recording; the older generation adds its card; a hostile package
  // is refused in the learner's words and changes nothing.
  await goHome(app);
  await clickWhenReady(app, `.deck-card[data-deck-id="${id}"] .edit-btn`);
  await until(app, `() => document.querySelectorAll('.editor-card').length === 2`, 'the editor again');
  await clickWhenReady(app, '.editor-card button[data-word="a colher"]');
  await until(app, `() => document.getElementById('card-word').value === 'a colher'`, 'the card in the form');
  await value(app, `() => { document.getElementById('card-prompt-de').value = 'der Esslöffel'; }`);
  await clickWhenReady(app, '#card-submit');
  await waitFor(() => JSON.parse(fs.readFileSync(deckFile, 'utf8')).items['a colher'].de === 'der Esslöffel', 'the edit on disk');
  await until(app, `() => [...document.querySelectorAll('.editor-card-prompt')].some((p) => p.textContent === 'der Esslöffel')`,
    'the editor drawn with the edit');
  assert.equal(JSON.parse(fs.readFileSync(deckFile, 'utf8')).items['a colher'].audio, items['a colher'].audio);

  fs.writeFileSync(chooser, older);
  await clickWhenReady(app, '#package-import-btn');
  await until(app, `() => Boolean(document.getElementById('table-import-go'))`, 'the older package\'s preview');
  await clickWhenReady(app, '#table-import-go');
  await until(app, `() => document.querySelectorAll('.editor-card').length === 3`, 'the older package\'s card');
  assert.match(JSON.parse(fs.readFileSync(deckFile, 'utf8')).items['a faca'].audio, /^[0-9a-f]{32}\.mp3$/);

  // A preview given up lets the package go as well.
  fs.writeFileSync(chooser, newer);
  await clickWhenReady(app, '#package-import-btn');
  await until(app, `() => Boolean(document.getElementById('table-import-go'))`, 'the preview again');
  const closed = app.log().match(/\[package\] closed/g).length;
  await clickWhenReady(app, '#table-import .editor-btn');
  await waitFor(() => app.log().match(/\[package\] closed/g).length === closed + 1, 'the package let go');

  fs.writeFileSync(chooser, hostile);
  const before = fs.readFileSync(deckFile, 'utf8');
  await clickWhenReady(app, '#package-import-btn');
  await until(app, `() => /abgelehnt/.test(document.getElementById('table-import').textContent)`, 'the refusal');
  assert.equal(fs.readFileSync(deckFile, 'utf8'), before);
  assert.equal(fs.existsSync(path.join(home, 'fora.txt')), false);
});
