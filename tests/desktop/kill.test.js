'use strict';
// Kills at random moments while a session is answered as fast as the trainer takes answers, each
// followed by a restart: no data file or log is ever unreadable, every answer whose next card was
// shown is in the progress document and in the review log, and no temporary file is left behind.
// LEXIVO_KILLS sets the number of kills (make test runs 20; make kill-test runs 300).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { isDeepStrictEqual } = require('node:util');
const { IDENTIFIER, startDisplay, startApp, waitFor, sleep } = require('./harness.js');
const { appProcesses } = require('./journeys/steps.js');

const KILLS = Number(process.env.LEXIVO_KILLS || 20);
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

test(`${KILLS} kills during a session`, { timeout: KILLS * 60000 }, async (t) => {
  const display = await startDisplay();
  t.after(() => display.stop());
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-kill-'));
  const dataDir = path.join(home, 'data', IDENTIFIER);
  const figures = { kills: 0, answers: 0, lost: 0, unreadable: 0, leftovers: 0 };
  const problems = [];
  let expected = [];  // confirmed answers of the last run, checked after the restart

  for (let round = 0; round <= KILLS; round++) {
    const app = await startApp(display.display, { home });
    try {
      // What the restart finds: every file readable, nothing kept aside, no temporary file.
      const names = fs.existsSync(dataDir) ? fs.readdirSync(dataDir) : [];
      for (const name of names.filter((n) => n.includes('.tmp-'))) {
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
      if (round === KILLS) break;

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
  }
  console.log(`kill test: ${figures.kills} kills, ${figures.answers} answers shown as stored, ${figures.lost} lost, ` +
    `${figures.unreadable} unreadable files, ${figures.leftovers} temporary files left`);
  assert.deepEqual(problems, []);
  assert.ok(figures.answers >= figures.kills, 'answers were given between the kills');
});
