'use strict';
// Kills at random moments while a session is answered as fast as the trainer takes answers, each
// followed by a restart: no data file or log is ever unreadable, every answer whose next card was
// shown is in the progress document and in the review log, and no temporary file is left behind.
// With sync on, besides: after each restart every review in the log has its event line in this
// device's file, and every line there is whole; in some rounds the file's last line is cut in half
// after the kill, as a power cut would leave it, and another computer reading the folder merges right
// then (it must take nothing of the half line) and again after the restart (it must read what
// follows). At the end the other computer holds the same progress.
// LEXIVO_KILLS sets the number of kills (make test runs 20 with sync off and 8 with sync on;
// make kill-test runs 300 of each).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { isDeepStrictEqual } = require('node:util');
const { IDENTIFIER, startDisplay, startApp, waitFor, sleep } = require('./harness.js');
const { appProcesses, value, turnSyncOn, folderChoice, seedHome, storedProgress } = require('./journeys/steps.js');

const KILLS = Number(process.env.LEXIVO_KILLS || 20);
const SYNC_KILLS = Number(process.env.LEXIVO_KILLS || 8);
const DECK = 'a1';
const LIMIT = 200;

// In the page: answers card after card (four in five right), noting every answer tried and, once the
// next card is on screen, what the page stored for it. The loop dies with the program.
function answerAsFastAsAllowed(deck, limit) {
  window.__tried = [];
  window.__confirmed = [];
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  (async () => {
    for (;;) {
      if (!trainerState || document.querySelector('#trainer-content .finished-box')) {
        await startSession(deck, limit, 'flash');
        await pause(50);
        continue;
      }
      const card = cardOnScreen;
      if (!card || card.mode !== 'flash' || !document.getElementById('flashcard')) {
        await pause(10);
        continue;
      }
      flipCard({ target: document.getElementById('flashcard') });
      const wait = ANSWER_GAP_MS + 5 - (Date.now() - _lastSubmit);
      if (wait > 0) await pause(wait);
      window.__tried.push(card.word);
      await submitAnswer(Math.random() < 0.8);
      if (cardOnScreen !== card) {
        window.__confirmed.push({ word: card.word, tried: window.__tried.length, entry: peekWordProgress(card.word, 'flash') });
      }
    }
  })();
}

// This device's event files in the synced folder, each as its lines; `whole` is false when the file
// does not end with a line's end.
function ownEventFiles(dataDir, folder) {
  const { deviceId } = JSON.parse(fs.readFileSync(path.join(dataDir, 'sync.json'), 'utf8'));
  const dir = path.join(folder, 'lexivo', 'devices', deviceId);
  return fs.readdirSync(dir).filter((name) => /^events-\d+\.ndjson$/.test(name)).map((name) => {
    const text = fs.readFileSync(path.join(dir, name), 'utf8');
    return { name, file: path.join(dir, name), whole: text === '' || text.endsWith('\n'), lines: text.split('\n').slice(0, -1) };
  });
}

// What sync on adds to each round's checks: the problems found, as texts.
function eventProblems(round, dataDir, folder, rows) {
  const problems = [];
  const reviews = new Set();
  for (const file of ownEventFiles(dataDir, folder)) {
    if (!file.whole) problems.push(`round ${round}: ${file.name} ends in half a line`);
    for (const line of file.lines) {
      let event;
      try {
        event = JSON.parse(line);
      } catch {
        problems.push(`round ${round}: ${file.name}: damaged line ${JSON.stringify(line.slice(0, 80))}`);
        continue;
      }
      if (event.type === 'review') reviews.add(JSON.stringify([event.body.word, event.body.mode, event.body.at]));
    }
  }
  for (const row of rows) {
    if (!reviews.has(JSON.stringify([row.word, row.mode, row.at]))) {
      problems.push(`round ${round}: the review of ${row.word} at ${row.at} has no event line`);
    }
  }
  return problems;
}

// The last line of this device's newest event file cut in half, as a power cut during its write would
// leave it; false when the file holds no line yet.
function cutLastLine(dataDir, folder) {
  const files = ownEventFiles(dataDir, folder);
  const newest = files.sort((a, b) => Number(/\d+/.exec(a.name)[0]) - Number(/\d+/.exec(b.name)[0])).at(-1);
  if (!newest || newest.lines.length === 0) return false;
  const size = fs.statSync(newest.file).size;
  const last = Buffer.byteLength(newest.lines.at(-1)) + 1;
  fs.truncateSync(newest.file, size - last + 1 + Math.floor(Math.random() * (last - 2)));
  return true;
}

// The other computer reads the folder: nothing of this device's may look damaged to it.
async function otherComputerReads(other, round) {
  await value(other, '() => syncMergeNow()');
  const state = await value(other, '() => syncState()');
  return state.devices.filter((device) => device.problem).map((device) =>
    `round ${round}: the other computer finds ${device.id}'s file ${device.problem}`);
}

const VARIANTS = [
  { name: 'sync off', kills: KILLS, sync: false },
  { name: 'sync on', kills: SYNC_KILLS, sync: true },
];

for (const variant of VARIANTS) {
  test(`${variant.kills} kills during a session, ${variant.name}`, { timeout: variant.kills * 60000 }, (t) => killRounds(t, variant));
}

async function killRounds(t, { kills, sync }) {
  const display = await startDisplay();
  let other = null;  // with sync on, the other computer that reads the folder
  t.after(async () => {
    if (other) await other.close();
    await display.stop();
  });
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-kill-'));
  const dataDir = path.join(home, 'data', IDENTIFIER);
  const figures = { kills: 0, answers: 0, lost: 0, unreadable: 0, leftovers: 0, cut: 0 };
  const problems = [];
  let expected = [];  // confirmed answers of the last run, checked after the restart
  let folder = null;
  if (sync) {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-kill-folder-'));
    other = await startApp(display.display, { home: seedHome({}), env: { LEXIVO_AUTOMATION_CHOOSER: folderChoice(folder) } });
    await turnSyncOn(other);
  }

  for (let round = 0; round <= kills; round++) {
    const app = await startApp(display.display, { home, env: sync ? { LEXIVO_AUTOMATION_CHOOSER: folderChoice(folder) } : {} });
    try {
      if (sync && round === 0) {
        await turnSyncOn(app);
        await value(app, `() => navigate('')`);
      }
      // What the restart finds: every file readable, nothing kept aside, no temporary file.
      const names = fs.existsSync(dataDir) ? fs.readdirSync(dataDir) : [];
      // A file the program started now is writing (with sync on, its first merge stores at once) is
      // no leftover: only those of a writer that is gone are.
      const writing = appProcesses(app).all;
      for (const name of names.filter((n) => n.includes('.tmp-') && !writing.includes(Number(/\.tmp-(\d+)-/.exec(n)?.[1])))) {
        figures.leftovers++;
        problems.push(`round ${round}: ${name} left`);
      }
      for (const name of names.filter((n) => n.includes('corrupt'))) {
        figures.unreadable++;
        problems.push(`round ${round}: ${name} kept aside`);
      }
      const progressFile = path.join(dataDir, 'app_data.json');
      let progress = {};
      try {
        progress = fs.existsSync(progressFile) ? JSON.parse(fs.readFileSync(progressFile, 'utf8')) : {};
      } catch (e) {
        figures.unreadable++;
        problems.push(`round ${round}: app_data.json: ${e.message}`);
      }
      const log = await app.run(`() => readReviews({ withUndone: true })`);
      if (!log.ok) {
        figures.unreadable++;
        problems.push(`round ${round}: review log: ${log.error}`);
      }
      const rows = log.ok ? log.value : [];
      for (const answer of expected) {
        const stored = (progress.word_progress || {})[answer.word];
        const inLog = rows.some((r) => r.word === answer.word && !r.undone && r.levelAfter === answer.entry.lvl && r.dueAfter === answer.entry.next);
        if (!isDeepStrictEqual(stored, answer.entry) || !inLog) {
          figures.lost++;
          problems.push(`round ${round}: ${answer.word} ${JSON.stringify(answer.entry)} stored ${JSON.stringify(stored)}, in log: ${inLog}`);
        }
      }
      if (sync) {
        // The page's merge at start sends what the log holds and the file lacks; this one follows it.
        await value(app, '() => syncMergeNow()');
        problems.push(...eventProblems(round, dataDir, folder, rows), ...await otherComputerReads(other, round));
      }
      if (round === kills) {
        if (sync) {
          await value(app, '() => syncMergeNow()');
          await value(other, '() => syncMergeNow()');
          assert.deepEqual(storedProgress(other).word_progress, storedProgress(app).word_progress,
            'the other computer holds the same progress');
        }
        break;
      }

      await waitFor(async () => (await app.run(`() => typeof startSession === 'function' && document.querySelectorAll('#deck-list .deck-card').length > 0`)).value, 'the deck list');
      await app.run(`(deck, limit) => (${answerAsFastAsAllowed})(deck, limit)`, DECK, LIMIT);
      // The kill moment counts from the first answer stored, not from the start: under load the
      // session can take longer to show its first card than a fixed delay lasts, and a kill before
      // any answer tests nothing of storing one.
      await waitFor(async () => (await app.run('() => window.__confirmed.length > 0')).value, 'the first answer stored');
      await sleep(Math.random() * 1500);
      const seen = await app.run('() => ({ tried: window.__tried.slice(), confirmed: window.__confirmed.slice() })');
      await sleep(Math.random() * 600);
      // The program and its web view's processes at once, as a power cut would end them.
      for (const pid of appProcesses(app).all) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // gone already
        }
      }
      figures.kills++;
      if (figures.kills % 50 === 0) console.log(`kill test so far: ${JSON.stringify(figures)}`);
      // Only the last answer of each word counts: a later one, stored or not, may have replaced it.
      const { tried, confirmed } = seen.value;
      expected = confirmed.filter((c) => tried.lastIndexOf(c.word) === c.tried - 1);
      figures.answers += confirmed.length;
    } finally {
      await app.close().catch(() => {});
    }
    if (sync && round < kills && Math.random() < 0.5 && cutLastLine(dataDir, folder)) {
      figures.cut++;
      problems.push(...await otherComputerReads(other, round));
    }
  }
  console.log(`kill test${sync ? ' with sync on' : ''}: ${figures.kills} kills, ${figures.answers} answers shown as stored, ` +
    `${figures.lost} lost, ${figures.unreadable} unreadable files, ${figures.leftovers} temporary files left` +
    `${sync ? `, ${figures.cut} last lines cut in half` : ''}`);
  assert.deepEqual(problems, []);
  assert.ok(figures.answers >= figures.kills, 'answers were given between the kills');
}
