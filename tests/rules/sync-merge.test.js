'use strict';
// The sync merge on simulated devices and a simulated folder transport. Each device answers, undoes,
// resets and merges as the program does: it appends events to its own files (a new file every few
// lines), reads other devices' files beyond what it read before, only complete lines, and replays the
// words the new events name. The transport hands each file over on its own, in any order, repeatedly,
// and sometimes cut in the middle of a line. Clocks are days apart. Whatever happens, once every file
// has arrived everywhere every device holds the same progress, byte for byte, and every answer that
// was given and not undone is in it.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fc = require('fast-check');
const { loadRules } = require('./load.js');

const { get } = loadRules('schedule', 'session', 'due-day', 'vendor/ts-fsrs/index.umd.js', 'adaptive-memory', 'adaptive', 'sync-merge');
const { syncEventOrder, syncEventKey, replayWordEvents, syncProgressEntries, streakAfterSync, lastWriterWins } =
  get('({ syncEventOrder, syncEventKey, replayWordEvents, syncProgressEntries, streakAfterSync, lastWriterWins })');
const { answerAdaptive, memoryModel, storedLevel, levelAfter, dueAfter, dueOf, secondsOf } =
  get('({ answerAdaptive, memoryModel, storedLevel, levelAfter, dueAfter, dueOf, secondsOf })');

const DAY_MS = 86400000;
const T0 = Date.UTC(2026, 0, 5, 9);
const LINES_PER_FILE = 3;
const WORDS = ['casa', 'gato', 'pão', 'mar'];
const plain = (value) => JSON.parse(JSON.stringify(value));
// A learner's own fitted set: the defaults with first memories twice as long and a slower decay.
const FITTED = memoryModel().parameters.map((w, i) => (i < 4 ? w * 2 : i === 20 ? w * 0.8 : w));

// A device as the host and the page make one: its own append-only files, a hybrid logical clock, the
// events it holds (by id), how far it read each other file, and the progress document.
class Device {
  constructor(id, skewMs, parameters = null) {
    this.id = id;
    this.skewMs = skewMs;
    this.parameters = parameters; // the fitted set this device scores adaptive answers with, or null
    this.files = [];
    this.written = new Map(); // own file name → the text this device wrote into it
    this.seq = 0;
    this.clock = [0, 0];
    this.events = new Map();
    this.offsets = new Map();
    this.progress = { flash: {}, write: {} };
    this.dirty = new Set();
    this.appliedReset = null;
    this.undoable = [];
    this.answered = []; // ids of answers given here and not undone, as renamed by a new identity
  }

  wall(t) {
    return t + this.skewMs;
  }

  tick(t) {
    const wall = this.wall(t);
    this.clock = wall > this.clock[0] ? [wall, 0] : [this.clock[0], this.clock[1] + 1];
    return this.clock.slice();
  }

  observe(clock) {
    if (clock[0] > this.clock[0] || (clock[0] === this.clock[0] && clock[1] > this.clock[1])) this.clock = clock.slice();
  }

  write(type, body, clock) {
    this.seq += 1;
    const event = { dev: this.id, seq: this.seq, clock: clock, type: type, body: body };
    event.key = syncEventKey(event);
    const name = `${this.id}/events-${Math.ceil(this.seq / LINES_PER_FILE)}.ndjson`;
    this.written.set(name, (this.written.get(name) || '') + JSON.stringify(event) + '\n');
    this.events.set(`${this.id}-${this.seq}`, event);
    this.dirty.add(event.key);
    return event;
  }

  turnOn(t) {
    for (const mode of ['flash', 'write']) {
      for (const [word, entry] of Object.entries(this.progress[mode])) {
        this.write('baseline', { word: word, mode: mode, entry: entry, seen: this.seenNow() }, this.tick(t));
      }
    }
  }

  seenNow() {
    const seen = {};
    for (const event of this.events.values()) if (event.dev !== this.id) seen[event.dev] = Math.max(seen[event.dev] || 0, event.seq);
    return seen;
  }

  // As the trainer scores an answer, then the event the host appends for its log row. An answer the
  // schedule cannot score is not given.
  answer(t, word, mode, correct, adaptive) {
    const entry = this.progress[mode][word] || {};
    const atMs = this.wall(t);
    let fields;
    let memory = null;
    if (adaptive) {
      let scored;
      try {
        scored = answerAdaptive(entry, correct, secondsOf(atMs), 0.9, 0, this.parameters);
      } catch (e) {
        return;
      }
      const { lvl, next, ...rest } = scored;
      fields = { lvl, next };
      memory = rest;
    } else {
      const lvl = levelAfter(storedLevel(entry), correct);
      fields = { lvl: lvl, next: dueAfter(lvl, secondsOf(atMs)) };
    }
    const before = Object.prototype.hasOwnProperty.call(this.progress[mode], word) ? entry : null;
    this.progress[mode][word] = Object.assign({}, entry, fields, memory || {});
    const event = this.write('review', {
      word: word, deck: 'a1', mode: mode, session: 's', at: atMs, correct: correct, levelBefore: storedLevel(entry),
      dueBefore: dueOf(entry), levelAfter: fields.lvl, dueAfter: fields.next, memory: memory, tookMs: 900,
      utcOffsetMin: 0, retention: adaptive ? 0.9 : undefined, parameters: adaptive && this.parameters ? this.parameters : undefined,
    }, this.tick(t));
    this.undoable.push({ event: event, before: before });
    this.answered.push(`${this.id}-${event.seq}`);
  }

  undo(t) {
    const step = this.undoable.pop();
    if (!step) return;
    const { word, mode } = step.event.body;
    if (step.before === null) delete this.progress[mode][word];
    else this.progress[mode][word] = step.before;
    const id = `${step.event.dev}-${step.event.seq}`;
    this.answered = this.answered.filter((answered) => answered !== id);
    this.write('undo', { review: id, word: word, mode: mode, undone: true }, this.tick(t));
  }

  fullReset(t) {
    this.progress = { flash: {}, write: {} };
    this.undoable = [];
    this.appliedReset = this.write('reset', {}, this.tick(t));
  }

  // What another device finds of this one's file `name` in its folder: all of it, or a part cut anywhere.
  snapshot(name, cut) {
    const text = this.written.get(name) || '';
    return cut === null ? text : text.slice(0, Math.floor(cut * text.length));
  }

  // A file of this device's own id arrived from elsewhere: another device took this id along with a
  // copy of the data folder. This one keeps its answers under a new id, the others' file as it came.
  ownFileArrived(name, text, newId) {
    const mine = this.written.get(name) || '';
    if (text === mine || mine.startsWith(text)) return false;
    const oldId = this.id;
    const lines = Array.from(this.written.values()).join('').split('\n').filter(Boolean).map((line) => JSON.parse(line));
    const theirs = new Set(text.split('\n').filter((line) => line.endsWith('}')));
    const lost = lines.filter((event) => !theirs.has(JSON.stringify(event)));
    for (const event of lost) this.events.delete(`${event.dev}-${event.seq}`);
    for (const key of this.offsets.keys()) if (key.startsWith(`${oldId}/`)) this.offsets.delete(key);
    this.id = newId;
    this.seq = 0;
    this.written = new Map();
    const renamed = new Map();
    for (const event of lost) {
      const body = event.type === 'undo' && renamed.has(event.body.review) ? Object.assign({}, event.body, { review: renamed.get(event.body.review) }) : event.body;
      const copy = this.write(event.type, body, event.clock);
      renamed.set(`${event.dev}-${event.seq}`, `${copy.dev}-${copy.seq}`);
    }
    this.answered = this.answered.map((id) => renamed.get(id) || id);
    this.undoable = this.undoable.map((step) => {
      const id = renamed.get(`${step.event.dev}-${step.event.seq}`);
      return id ? { event: this.events.get(id), before: step.before } : step;
    });
    return true;
  }

  // Reads the complete lines beyond what it read of `name` before; a cut line waits for the rest.
  read(name, text) {
    const from = this.offsets.get(name) || 0;
    const end = text.lastIndexOf('\n') + 1;
    if (end <= from) return;
    for (const line of text.slice(from, end).split('\n').filter(Boolean)) {
      const event = JSON.parse(line);
      this.observe(event.clock);
      const id = `${event.dev}-${event.seq}`;
      if (!this.events.has(id)) this.events.set(id, event);
      this.dirty.add(event.key);
    }
    this.offsets.set(name, end);
  }

  newestReset() {
    let newest = null;
    for (const event of this.events.values()) {
      if (event.type === 'reset' && (!newest || syncEventOrder(event, newest) > 0)) newest = event;
    }
    return newest;
  }

  // The merge: the words the new events name (own ones included) replayed; every word after a reset.
  merge() {
    const reset = this.newestReset();
    const resetIsNew = reset !== null && (this.appliedReset === null || syncEventOrder(reset, this.appliedReset) > 0);
    const groups = {};
    for (const event of this.events.values()) {
      if (!event.key.startsWith('["p"') || !(this.dirty.has(event.key) || resetIsNew)) continue;
      (groups[event.key] = groups[event.key] || []).push(event);
    }
    for (const { mode, word, entry } of syncProgressEntries(groups, reset, resetIsNew, this.progress)) {
      if (entry === null) delete this.progress[mode][word];
      else this.progress[mode][word] = plain(entry);
    }
    if (resetIsNew) {
      this.appliedReset = reset;
      this.undoable = [];
    }
    this.dirty.clear();
  }

  progressText() {
    const sorted = {};
    for (const mode of ['flash', 'write']) {
      sorted[mode] = Object.fromEntries(Object.keys(this.progress[mode]).sort().map((word) => [word, this.progress[mode][word]]));
    }
    return JSON.stringify(sorted);
  }
}

// The folder between the devices, as a file-sync engine keeps it: one version of each file. A device
// publishes its own files there; a version that does not continue the one in the folder (a clone's,
// written under the same id) is set aside as a conflict copy, which Lexivo never reads. A device
// fetches any file, whole or cut anywhere (a line half-written when the engine copied it).
function publish(folder, device, fileIndex) {
  const names = Array.from(device.written.keys());
  if (names.length === 0) return;
  const name = names[fileIndex % names.length];
  const mine = device.written.get(name);
  if (mine.startsWith(folder.get(name) || '')) folder.set(name, mine);
}

function fetch(folder, device, fileIndex, cut, newId) {
  const names = Array.from(folder.keys());
  if (names.length === 0) return;
  const name = names[fileIndex % names.length];
  const whole = folder.get(name);
  const text = cut === null ? whole : whole.slice(0, Math.floor(cut * whole.length));
  if (name.startsWith(`${device.id}/`) && !device.ownFileArrived(name, text, newId)) return;
  device.read(name, text);
}

const step = fc.oneof(
  { weight: 6, arbitrary: fc.record({ kind: fc.constant('answer'), device: fc.nat(), word: fc.constantFrom(...WORDS), mode: fc.constantFrom('flash', 'write'), correct: fc.boolean(), adaptive: fc.boolean() }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('undo'), device: fc.nat() }) },
  { weight: 3, arbitrary: fc.record({ kind: fc.constant('publish'), device: fc.nat(), file: fc.nat() }) },
  { weight: 4, arbitrary: fc.record({ kind: fc.constant('fetch'), device: fc.nat(), file: fc.nat(), cut: fc.option(fc.double({ min: 0, max: 1, noNaN: true }), { nil: null }) }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('merge'), device: fc.nat() }) },
  { weight: 3, arbitrary: fc.record({ kind: fc.constant('wait'), ms: fc.integer({ min: 1000, max: 3 * DAY_MS }) }) },
);

const scenario = fc.record({
  skews: fc.array(fc.integer({ min: -3 * DAY_MS, max: 3 * DAY_MS }), { minLength: 2, maxLength: 3 }),
  before: fc.array(fc.record({ device: fc.nat(), word: fc.constantFrom(...WORDS), lvl: fc.integer({ min: 1, max: 6 }), days: fc.integer({ min: -5, max: 20 }) }), { maxLength: 4 }),
  steps: fc.array(step, { maxLength: 60 }),
  resetAt: fc.option(fc.nat({ max: 59 }), { nil: null }),
  cloneAt: fc.option(fc.nat({ max: 59 }), { nil: null }),
});

// Runs a scenario, then publishes and fetches every file everywhere (a few rounds: a clone's new
// identity needs one more) and merges everywhere; answers the devices.
function run({ skews, before, steps, resetAt, cloneAt }) {
  // Every other device has fitted parameters of its own.
  const devices = skews.map((skew, i) => new Device(`d${i}`, skew, i % 2 ? FITTED : null));
  const folder = new Map();
  for (const { device, word, lvl, days } of before) {
    devices[device % devices.length].progress.flash[word] = { lvl: lvl, next: secondsOf(T0) + days * 86400 };
  }
  let t = T0;
  for (const device of devices) device.turnOn(t);
  steps.forEach((s, index) => {
    t += 1000;
    if (index === cloneAt) {
      const original = devices[0];
      const clone = new Device(original.id, original.skewMs + 3600000, original.parameters);
      for (const field of ['seq', 'clock', 'appliedReset']) clone[field] = structuredClone(original[field]);
      clone.written = new Map(original.written);
      clone.events = new Map(original.events);
      clone.offsets = new Map(original.offsets);
      clone.dirty = new Set(original.dirty);
      clone.progress = structuredClone(original.progress);
      devices.push(clone);
    }
    if (index === resetAt) devices[s.device === undefined ? 0 : s.device % devices.length].fullReset(t);
    const pick = (n) => devices[n % devices.length];
    if (s.kind === 'answer') pick(s.device).answer(t, s.word, s.mode, s.correct, s.adaptive);
    else if (s.kind === 'undo') pick(s.device).undo(t);
    else if (s.kind === 'merge') pick(s.device).merge();
    else if (s.kind === 'wait') t += s.ms;
    else if (s.kind === 'publish') publish(folder, pick(s.device), s.file);
    else if (s.kind === 'fetch') fetch(folder, pick(s.device), s.file, s.cut, `c${index}`);
  });
  for (let round = 0; round < 3; round++) {
    devices.forEach((device, i) => {
      for (let file = 0; file < device.written.size; file++) publish(folder, device, file);
      for (let file = 0; file < folder.size; file++) fetch(folder, device, file, null, `n${round}-${i}`);
    });
  }
  for (const device of devices) device.merge();
  return devices;
}

test('every device ends with the same progress, and every answer given and not undone counts', () => {
  fc.assert(fc.property(scenario, (input) => {
    const devices = run(input);
    const texts = devices.map((device) => device.progressText());
    for (const text of texts) assert.equal(text, texts[0]);
    // Every device holds every answer given anywhere and not undone, after the newest reset.
    const reset = devices[0].newestReset();
    for (const device of devices) {
      for (const other of devices) {
        for (const id of other.answered) {
          const event = device.events.get(id);
          assert.ok(event, `${device.id} holds ${id}`);
          if (reset && syncEventOrder(event, reset) < 0) continue;
          const { mode, word } = event.body;
          assert.ok(Object.prototype.hasOwnProperty.call(device.progress[mode], word), `${word} has an entry on ${device.id}`);
        }
      }
    }
  }), { numRuns: 300 });
});

test('the merge does not depend on arrival order, repeats, or which events of a word came first', () => {
  const events = [];
  const a = new Device('a', 0);
  const b = new Device('b', -2 * DAY_MS);
  a.progress.flash.casa = { lvl: 3, next: secondsOf(T0) + 86400 };
  a.turnOn(T0);
  a.answer(T0 + 1000, 'casa', 'flash', true, false);
  b.answer(T0 + 2000, 'casa', 'flash', false, true);
  a.answer(T0 + 3000, 'casa', 'flash', true, true);
  b.answer(T0 + 4000, 'casa', 'flash', true, false);
  // The adaptive answers were scored, not left out as unscorable.
  assert.equal(a.answered.length + b.answered.length, 4);
  a.undo(T0 + 5000);
  for (const device of [a, b]) events.push(...device.events.values());
  const expected = JSON.stringify(replayWordEvents(events));
  fc.assert(fc.property(fc.shuffledSubarray(events.concat(events), { minLength: events.length * 2 }), (shuffled) => {
    assert.equal(JSON.stringify(replayWordEvents(shuffled)), expected);
  }));
});

test('a device alone: replaying its own events gives what it stored as it answered, with its fitted parameters or without', () => {
  fc.assert(fc.property(fc.array(fc.tuple(fc.constantFrom(...WORDS), fc.boolean(), fc.boolean(), fc.integer({ min: 1, max: 5 * DAY_MS })), { maxLength: 30 }), fc.boolean(), (answers, fitted) => {
    const device = new Device('a', 0, fitted ? FITTED : null);
    device.progress.write.casa = { lvl: 5, next: secondsOf(T0) };
    device.turnOn(T0);
    let t = T0;
    for (const [word, correct, adaptive, wait] of answers) device.answer((t += wait), word, 'write', correct, adaptive);
    const stored = device.progressText();
    device.merge();
    assert.equal(device.progressText(), stored);
  }));
});

// One device's events for a table of cases: [type, body, clock ms] each; seq in order.
function eventsOf(dev, rows) {
  return rows.map(([type, body, ms], i) => {
    const event = { dev: dev, seq: i + 1, clock: [ms, 0], type: type, body: body };
    event.key = syncEventKey(event);
    return event;
  });
}

const review = (word, at, correct, extra = {}) => Object.assign({ word: word, mode: 'flash', deck: 'a1', session: 's', at: at, correct: correct, levelBefore: 0, dueBefore: 0, memory: null }, extra);

test('the replay of one word: baselines, reviews its writer had not seen, undo and redo, resets, hostile events', () => {
  const s = (ms) => secondsOf(ms);
  const base = (ms, lvl, seen = {}) => ['baseline', { word: 'w', mode: 'flash', entry: { lvl: lvl, next: s(ms), junk: 'x' }, seen: seen }, ms];
  const a = eventsOf('a', [
    ['review', review('w', T0, true), T0], // a-1
    base(T0 + 10, 4, { b: 1 }), // a-2: saw b-1 only
    ['review', review('w', T0 + 20, true), T0 + 20], // a-3
    ['undo', { review: 'a-3', word: 'w', mode: 'flash', undone: true }, T0 + 30], // a-4
  ]);
  const b = eventsOf('b', [
    ['review', review('w', T0 + 1, false), T0 + 1], // b-1: before the baseline and seen by it
    ['review', review('w', T0 + 5, true), T0 + 5], // b-2: before it by the clock, but unseen
  ]);
  const redo = Object.assign({}, a[3], { seq: 5, clock: [T0 + 40, 0], body: Object.assign({}, a[3].body, { undone: false }) });
  const cases = [
    ['no events', [], null, null],
    ['reviews alone start from the first one\'s levelBefore', [eventsOf('a', [['review', review('w', T0, true, { levelBefore: 2, dueBefore: 7 }), T0]])[0]], null, { lvl: 3, next: s(T0) + 86400 }],
    ['baseline, unseen review, undone review', a.concat(b), null, { lvl: 5, next: s(T0 + 5) + 1209600 }],
    ['undone again: the latest undo by the clock decides', a.concat(b, redo), null, { lvl: 6, next: s(T0 + 20) + 1209600 }],
    ['only undone reviews', eventsOf('a', [['review', review('w', T0, true), T0], ['undo', { review: 'a-1', word: 'w', mode: 'flash', undone: true }, T0 + 1]]), null, null],
    ['a reset: what came before does not count', a.concat(b), eventsOf('c', [['reset', {}, T0 + 15]])[0], null],
    ['a review filed under another word\'s key', [Object.assign(eventsOf('a', [['review', review('w', T0, true), T0]])[0], { key: '["p","flash","x"]' })], null, null],
    ['a review of no known shape', eventsOf('a', [['review', { word: 'w', mode: 'flash', at: 'soon', correct: true }, T0]]), null, null],
  ];
  for (const [name, events, reset, expected] of cases) assert.deepEqual(plain(replayWordEvents(events, reset)), expected, name);
});

test('a drilled verb form merges in the Verbs drill\'s own mode, apart from the cards of its word', () => {
  const form = 'falar|nos|preterito';
  const events = eventsOf('a', [['review', review(form, T0, true, { mode: 'verbs' }), T0], ['review', review('falar', T0 + 1, false), T0 + 1]]);
  assert.deepEqual(events.map((e) => e.key), [JSON.stringify(['p', 'verbs', form]), JSON.stringify(['p', 'flash', 'falar'])]);
  assert.deepEqual(plain(syncProgressEntries({ [events[0].key]: [events[0]], [events[1].key]: [events[1]] })), [
    { mode: 'verbs', word: form, entry: { lvl: 1, next: secondsOf(T0) + 60 } },
    { mode: 'flash', word: 'falar', entry: { lvl: 0, next: secondsOf(T0 + 1) } },
  ]);
});

test('a merge after a new reset removes every word no later event names', () => {
  const reset = eventsOf('b', [['reset', {}, T0 + 100]])[0];
  const later = eventsOf('a', [['review', review('gato', T0 + 200, true), T0 + 200]]);
  const progress = { flash: { casa: { lvl: 2, next: 5 }, gato: { lvl: 1, next: 1 } }, write: { casa: { lvl: 1, next: 1 } } };
  const entries = plain(syncProgressEntries({ [later[0].key]: later, '["l","casa"]': [] }, reset, true, progress));
  assert.deepEqual(entries, [
    { mode: 'flash', word: 'gato', entry: { lvl: 1, next: secondsOf(T0 + 200) + 60 } },
    { mode: 'flash', word: 'casa', entry: null },
    { mode: 'write', word: 'casa', entry: null },
  ]);
  assert.deepEqual(plain(syncProgressEntries({ [later[0].key]: later }, reset, false, progress)).length, 1, 'an old reset removes nothing more');
});

test('the streak after a merge: other devices\' days after lastDate, in day order; otherwise untouched', () => {
  const at = (day, hour = 12) => Date.parse(`${day}T${String(hour).padStart(2, '0')}:00:00Z`);
  const cases = [
    ['the day after', { count: 4, lastDate: '2026-01-05' }, [at('2026-01-06')], { count: 5, lastDate: '2026-01-06' }],
    ['two days in a row, given out of order', { count: 4, lastDate: '2026-01-05' }, [at('2026-01-07'), at('2026-01-06', 23)], { count: 6, lastDate: '2026-01-07' }],
    ['a gap starts again at one', { count: 4, lastDate: '2026-01-05' }, [at('2026-01-08')], { count: 1, lastDate: '2026-01-08' }],
    ['days up to lastDate change nothing, a hand-set count stays', { count: 99, lastDate: '2026-01-05', note: 1 }, [at('2026-01-05'), at('2026-01-01')], { count: 99, lastDate: '2026-01-05', note: 1 }],
    ['a day after today (a clock ahead) does not count', { count: 2, lastDate: '2026-01-05' }, [at('2026-01-09')], { count: 2, lastDate: '2026-01-05' }],
    ['no record yet', null, [at('2026-01-07')], { count: 1, lastDate: '2026-01-07' }],
  ];
  for (const [name, streak, times, expected] of cases) assert.deepEqual(plain(streakAfterSync(streak, times, '2026-01-08')), expected, name);
});

test('last writer wins per key, by the clock, whatever the order of arrival', () => {
  const list = eventsOf('a', [['list', { word: 'casa', listed: true }, T0], ['list', { word: 'casa', listed: false }, T0 + 2]])
    .concat(eventsOf('b', [['list', { word: 'casa', listed: true }, T0 + 1]]));
  assert.equal(lastWriterWins(list.slice().reverse()).body.listed, false);
  const settings = eventsOf('a', [['settings', { name: 'retention', value: 0.85 }, T0]]);
  assert.equal(lastWriterWins(settings, eventsOf('b', [['reset', {}, T0 + 1]])[0]), null, 'a reset forgets settings');
  assert.equal(lastWriterWins([]), null);
});

// Own decks, their cards and the personal list on simulated devices: each edits its copy as the page
// does and sends the fields it changed; a merge hands over every event of each key a new event names,
// and the device stores what syncDecidedChanges decides. Once everything has arrived everywhere, every
// device holds the same decks, cards and list, each field as its latest write by the clock left it.
const { syncDecidedChanges, applySyncedCards, SYNCED_CARD_FIELDS } = get('({ syncDecidedChanges, applySyncedCards, SYNCED_CARD_FIELDS })');

class EditingDevice {
  constructor(id, skewMs, parameters = null) {
    this.id = id;
    this.skewMs = skewMs;
    this.parameters = parameters; // the fitted set this device scores adaptive answers with, or null
    this.seq = 0;
    this.clock = [0, 0];
    this.events = new Map();
    this.decks = new Map(); // id → { title, listed, items }
    this.list = [];
  }

  send(t, type, body) {
    const wall = t + this.skewMs;
    this.clock = wall > this.clock[0] ? [wall, 0] : [this.clock[0], this.clock[1] + 1];
    this.seq += 1;
    const event = { dev: this.id, seq: this.seq, clock: this.clock.slice(), type: type, body: body };
    event.key = syncEventKey(event);
    this.events.set(`${this.id}-${this.seq}`, event);
  }

  deck(deckId) {
    if (!this.decks.has(deckId)) this.decks.set(deckId, { title: null, listed: false, items: {} });
    return this.decks.get(deckId);
  }

  edit(t, [kind, deckId, word, field, value]) {
    const deck = this.deck(deckId);
    if (kind === 'title') {
      deck.title = value;
      this.send(t, 'deck', { deck: deckId, field: 'title', value: value });
    } else if (kind === 'deleteDeck') {
      deck.listed = !deck.listed;
      this.send(t, 'deck', { deck: deckId, field: 'deleted', value: !deck.listed });
    } else if (kind === 'list') {
      const listed = !this.list.includes(word);
      this.list = listed ? this.list.concat(word) : this.list.filter((w) => w !== word);
      this.send(t, 'list', { word: word, listed: listed });
    } else if (kind === 'delete') {
      if (!(word in deck.items)) return;
      delete deck.items[word];
      this.send(t, 'card', { deck: deckId, word: word, field: 'deleted', value: true });
    } else if (!(word in deck.items)) {
      // A new card sends every field, so nothing of an earlier card of the word lingers.
      deck.items = Object.assign({}, deck.items, { [word]: { de: value } });
      for (const f of SYNCED_CARD_FIELDS) this.send(t, 'card', { deck: deckId, word: word, field: f, value: f === 'de' ? value : f === 'deleted' ? false : null });
    } else {
      deck.items[word] = Object.assign({}, deck.items[word], { [field]: value });
      this.send(t, 'card', { deck: deckId, word: word, field: field, value: value });
    }
  }

  receive(events, clock) {
    const keys = new Set();
    for (const event of events) {
      if (!this.events.has(`${event.dev}-${event.seq}`)) keys.add(event.key);
      this.events.set(`${event.dev}-${event.seq}`, event);
      if (syncEventOrder({ clock: event.clock, dev: '', seq: 0 }, { clock: this.clock, dev: '', seq: 0 }) > 0) this.clock = event.clock.slice();
    }
    const groups = {};
    for (const event of this.events.values()) if (keys.has(event.key)) (groups[event.key] ||= []).push(event);
    const decided = syncDecidedChanges(groups);
    for (const [word, listed] of decided.list) {
      this.list = this.list.filter((w) => w !== word).concat(listed ? [word] : []);
    }
    for (const [deckId, fields] of decided.decks) {
      const deck = this.deck(deckId);
      if ('title' in fields) deck.title = fields.title;
      if ('deleted' in fields) deck.listed = !fields.deleted;
    }
    for (const [deckId, cards] of decided.cards) this.deck(deckId).items = applySyncedCards(this.deck(deckId).items, cards);
  }

  // Places aside: a card keeps its place, and new ones from elsewhere come in as they arrive.
  text() {
    const decks = Array.from(this.decks).filter(([, deck]) => deck.title !== null || deck.listed || Object.keys(deck.items).length).sort().map(([id, deck]) =>
      [id, deck.title, deck.listed, Object.entries(deck.items).sort().map(([w, card]) => [w, Object.entries(card).sort()])]);
    return JSON.stringify([decks, this.list.slice().sort()]);
  }
}

test('own decks, cards and the list converge field by field, whatever arrives when', () => {
  const edit = fc.tuple(
    fc.constantFrom('title', 'deleteDeck', 'list', 'delete', 'card', 'card', 'card'),
    fc.constantFrom('own:aaaa', 'own:aaaa', 'own:bbbb'), fc.constantFrom('casa', 'gato'),
    fc.constantFrom('de', 'en', 'fr', 'audio'), fc.constantFrom('Haus', 'house', 'x', 'y'));
  const step = fc.oneof(
    fc.record({ device: fc.nat(2), edit: edit }),
    fc.record({ device: fc.nat(2), from: fc.nat(2), count: fc.nat(30) }));
  fc.assert(fc.property(fc.array(step, { maxLength: 40 }), (steps) => {
    const devices = [new EditingDevice('a', 0), new EditingDevice('b', 3 * DAY_MS), new EditingDevice('c', -DAY_MS)];
    steps.forEach((s, i) => {
      const device = devices[s.device];
      if (s.edit) {
        device.edit(T0 + i * 1000, s.edit);
        return;
      }
      const theirs = Array.from(devices[s.from].events.values());
      device.receive(theirs.slice(0, s.count).reverse());
    });
    for (const device of devices) for (const other of devices) device.receive(Array.from(other.events.values()));
    const texts = devices.map((device) => device.text());
    for (const text of texts) assert.equal(text, texts[0]);
    // Each card field is its latest write by the clock; a card is there unless its latest event deleted it.
    const all = Array.from(devices[0].events.values()).sort(syncEventOrder);
    const latest = new Map();
    for (const event of all.filter((e) => e.type === 'card')) latest.set(JSON.stringify([event.body.deck, event.body.word]), event);
    for (const [at, event] of latest) {
      const [deckId, word] = JSON.parse(at);
      const card = devices[0].deck(deckId).items[word];
      if (event.body.field === 'deleted' && event.body.value === true) {
        assert.equal(card, undefined, `${at} deleted`);
        continue;
      }
      assert.ok(card, `${at} is there`);
      for (const field of ['de', 'en', 'fr', 'audio']) {
        const last = all.filter((e) => e.type === 'card' && e.body.deck === deckId && e.body.word === word && e.body.field === field).pop();
        assert.equal(card[field], last && last.body.value !== null ? last.body.value : undefined, `${at} ${field}`);
      }
    }
  }), { numRuns: 300 });
});

test('the decided changes: settings and the order forget what came before a reset, hostile values are left out', () => {
  const a = new EditingDevice('a', 0);
  a.send(T0, 'settings', { name: 'retention', value: 0.85 });
  a.send(T0 + 1, 'settings', { name: 'schedule', value: 'adaptive' });
  a.send(T0 + 2, 'order', { order: { a1: 0, 'own:aaaa': 1 } });
  a.send(T0 + 3, 'settings', { name: 'muted', value: true });
  a.send(T0 + 4, 'deck', { deck: 'own:aaaa', field: 'title', value: 'x'.repeat(201) });
  a.send(T0 + 5, 'deck', { deck: 'own:aaaa', field: 'deleted', value: false });
  a.send(T0 + 6, 'card', { deck: 'own:aaaa', word: 'casa', field: 'audio', value: 'f.mp3' });
  a.send(T0 + 7, 'list', { word: 'casa', listed: true });
  const b = new EditingDevice('b', 0);
  b.send(T0 + 1, 'settings', { name: 'retention', value: 0.92 });
  const groups = {};
  for (const event of [...a.events.values(), ...b.events.values()]) (groups[event.key] ||= []).push(event);
  const cases = [
    ['no reset', null, { retention: 0.92, schedule: 'adaptive' }, { a1: 0, 'own:aaaa': 1 }],
    ['a reset between', { dev: 'c', seq: 1, clock: [T0 + 1, 5], type: 'reset', key: '["reset"]', body: {} }, {}, { a1: 0, 'own:aaaa': 1 }],
    ['a reset after all', { dev: 'c', seq: 1, clock: [T0 + 9, 0], type: 'reset', key: '["reset"]', body: {} }, {}, undefined],
  ];
  for (const [name, reset, settings, order] of cases) {
    const decided = syncDecidedChanges(groups, reset);
    assert.deepEqual(plain(decided.settings), settings, name);
    assert.deepEqual(plain({ order: decided.order }), plain({ order: order }), name);
    assert.deepEqual(plain(Array.from(decided.list)), [['casa', true]], `${name}: the list outlives a reset`);
    assert.deepEqual(plain(Array.from(decided.decks)), [['own:aaaa', { deleted: false }]], `${name}: a title over 200 characters is left out`);
    assert.deepEqual(plain(Array.from(decided.cards.get('own:aaaa'))), [['casa', { audio: 'f.mp3' }]], `${name}: a card's fields`);
    assert.equal(decided.keys.length, Object.keys(groups).length, `${name}: every key is decided`);
  }
  // A card deleted on one computer and edited on another: the later of the two by the clock decides.
  for (const [name, editAt, expected] of [['edited after', T0 + 20, { de: 'Haus', en: 'house', fr: null, it: null, audio: null }], ['edited before', T0 + 5, null]]) {
    const x = new EditingDevice('x', 0);
    const y = new EditingDevice('y', 0);
    x.edit(T0, ['card', 'own:aaaa', 'casa', 'de', 'Haus']);
    y.receive(Array.from(x.events.values()));
    x.edit(T0 + 10, ['delete', 'own:aaaa', 'casa']);
    y.edit(editAt, ['card', 'own:aaaa', 'casa', 'en', 'house']);
    const events = [...x.events.values(), ...y.events.values()];
    assert.deepEqual(plain(syncDecidedChanges({ [events[0].key]: events }).cards.get('own:aaaa').get('casa')), expected, name);
  }
  const applied = [
    ['deleted, new ones after in word order', { mar: { de: 'Meer' }, casa: { de: 'Haus' } }, [['casa', null], ['gato', { de: 'Katze' }], ['bola', { en: 'ball' }]],
      { mar: { de: 'Meer' }, bola: { en: 'ball' }, gato: { de: 'Katze' } }],
    ['fields laid over, null takes one off, the place kept', { casa: { de: 'Haus', audio: 'a.mp3' }, mar: { de: 'Meer' } }, [['casa', { en: 'house', audio: null }]],
      { casa: { de: 'Haus', en: 'house' }, mar: { de: 'Meer' } }],
    ['no prompt left: none', { casa: { de: 'Haus' } }, [['casa', { de: null }], ['sol', { audio: 'b.mp3' }]], {}],
  ];
  for (const [name, items, cards, expected] of applied) assert.deepEqual(plain(applySyncedCards(items, new Map(cards))), expected, name);
});
