// Sync through a folder, the page's side (desktop only): this computer's events go to the host after
// each answer (once the next card is drawn, so the answer itself waits for nothing), after an undo and
// before a full reset; other computers' events are merged at start, when the host sees the folder
// change, and every few minutes. The host keeps the files and the review log; the page replays each
// word it names (rules/sync-merge.js) and writes the result through the normal store.
// The learner's other changes (the personal list, own decks and cards, the deck order, the schedule's
// settings) are sent where they are stored, as the fields they changed; what the other computers
// changed is decided field by field (last writer wins by the clock) and stored through the same files,
// without being sent back.
// Provides: isSyncAvailable, startSync, syncSoon, syncMergeNow, syncBeforeReset, syncConfigure,
//   syncState, onSyncChange, syncListChanged, syncOwnDeckChanged, syncOwnCardChanged,
//   syncDeckOrderChanged, syncSettingsChanged, syncBeforeReplace, syncAfterReplace.
// Uses: fs.js (getRuntime), storage.js (PROGRESS_MODES, loadAllWordProgress, saveSyncedEntries, saveSyncedDeckOrder,
//   loadCustomList, loadDeckOrder, changeStoreFile, readPreference, writePreference), rules/sync-merge.js,
//   own-decks/own-decks.js (loadOwnDeckIds, readOwnDeckFile, applySyncedOwnDecks), settings.js
//   (loadSettings, SETTINGS_KEY), history/preferences-file.js (mirrorPreferences),
//   adaptive/schedule-choice.js (scheduleChoice, giveMemoryStates), streak.js, router.js (showNotice), i18n.js.

const SYNC_MERGE_EVERY_MS = 3 * 60 * 1000;
// Answers given in quick succession travel together.
const SYNC_APPEND_DELAY_MS = 400;
// Events sent per call (baselines when sync is turned on, a large import), so no call carries a huge list.
const SYNC_BASELINE_BATCH = 2000;

let _syncAppendTimer = null;
let _syncRunning = Promise.resolve();
let _syncLastState = null;
const _syncListeners = [];

function isSyncAvailable() {
  return getRuntime() === 'desktop';
}

// One sync step at a time: an append never overtakes a merge, nor two merges each other.
function _syncQueue(task) {
  const next = _syncRunning.then(task, task);
  _syncRunning = next.catch(() => {});
  return next;
}

// What adaptive answers are scored with here, sent with them so the others replay them alike: the
// retention, and the fitted set of each mode that has one.
function _syncScoring() {
  if (typeof scheduleChoice !== 'function') return {};
  const { retention, parameters } = scheduleChoice();
  const fitted = Object.entries(parameters).filter(([, set]) => set);
  return fitted.length ? { retention: retention, parameters: Object.fromEntries(fitted) } : { retention: retention };
}

// Whoever shows the state (the settings page) hears of every new one.
function onSyncChange(listener) {
  _syncListeners.push(listener);
}

function _syncTell(state) {
  _syncLastState = Object.assign({}, _syncLastState || {}, state);
  for (const listener of _syncListeners) {
    try {
      listener(_syncLastState);
    } catch (e) {
      console.error('sync listener:', e);
    }
  }
}

async function syncState() {
  const state = await __HOST_BRIDGE__.invoke('sync_state', {});
  _syncTell(state);
  return state;
}

// After an answer or an undo: the review log's new rows become events a moment later.
function syncSoon() {
  if (!isSyncAvailable()) return;
  clearTimeout(_syncAppendTimer);
  _syncAppendTimer = setTimeout(() => {
    _syncAppendTimer = null;
    _syncQueue(() => __HOST_BRIDGE__.invoke('sync_append', _syncScoring()))
      .then((answer) => {
        if (answer && answer.problem !== undefined) _syncTell({ problem: answer.problem });
      })
      .catch((e) => console.error('sync append:', e));
  }, SYNC_APPEND_DELAY_MS);
}

// This computer's own changes: one append per change, in the order they were stored (the queue keeps
// it). With sync off the host answers at once and keeps nothing.
function _syncSend(events) {
  if (!isSyncAvailable()) return;
  // A large import into an own deck goes in several calls, none of them huge.
  for (let start = 0; start < events.length; start += SYNC_BASELINE_BATCH) {
    const batch = events.slice(start, start + SYNC_BASELINE_BATCH);
    _syncQueue(() => __HOST_BRIDGE__.invoke('sync_append', { events: batch }))
      .then((answer) => {
        if (answer && answer.problem !== undefined) _syncTell({ problem: answer.problem });
      })
      .catch((e) => console.error('sync append:', e));
  }
}

const _syncListEvent = (word, listed) => ({ type: 'list', key: JSON.stringify(['l', word]), body: { word: word, listed: listed } });
const _syncDeckEvent = (deckId, field, value) => ({ type: 'deck', key: JSON.stringify(['d', deckId]), body: { deck: deckId, field: field, value: value } });
const _syncCardEvent = (deckId, word, field, value) =>
  ({ type: 'card', key: JSON.stringify(['c', deckId, word]), body: { deck: deckId, word: word, field: field, value: value } });
const _syncOrderEvent = (order) => ({ type: 'order', key: JSON.stringify(['o']), body: { order: order } });
const _syncSettingEvent = (name, value) => ({ type: 'settings', key: JSON.stringify(['s', name]), body: { name: name, value: value } });

function syncListChanged(before, after) {
  const had = new Set(before);
  const has = new Set(after);
  _syncSend([
    ...after.filter((word, i) => !had.has(word) && after.indexOf(word) === i).map((word) => _syncListEvent(word, true)),
    ...before.filter((word, i) => !has.has(word) && before.indexOf(word) === i).map((word) => _syncListEvent(word, false)),
  ]);
}

function syncOwnDeckChanged(deckId, fields) {
  _syncSend(Object.entries(fields).map(([field, value]) => _syncDeckEvent(deckId, field, value)));
}

// A card's fields that changed: all of them for a card that is new (or back), so that nothing of an
// earlier card of the same word lingers on the other computers; only `deleted` for one taken out.
function _cardEvents(deckId, { word, before, after }) {
  if (after === null) return [_syncCardEvent(deckId, word, 'deleted', true)];
  const events = [];
  for (const field of SYNCED_CARD_FIELDS) {
    if (field === 'deleted') continue;
    const value = typeof after[field] === 'string' ? after[field] : null;
    const was = before && typeof before[field] === 'string' ? before[field] : null;
    if (before === null || value !== was) events.push(_syncCardEvent(deckId, word, field, value));
  }
  if (before === null) events.push(_syncCardEvent(deckId, word, 'deleted', false));
  return events;
}

function syncOwnCardChanged(deckId, changes) {
  _syncSend(changes.flatMap((change) => _cardEvents(deckId, change)));
}

function syncDeckOrderChanged(order) {
  _syncSend([_syncOrderEvent(order)]);
}

function syncSettingsChanged(before, after) {
  _syncSend(SYNCED_SETTINGS.filter((name) => name in after && JSON.stringify(before[name]) !== JSON.stringify(after[name]))
    .map((name) => _syncSettingEvent(name, after[name])));
}

// Everything beside progress as it stands, for turning sync on: the list's words, each own deck with
// its cards, the deck order, the schedule's settings.
async function _currentStateEvents() {
  const events = (await loadCustomList()).filter((word) => typeof word === 'string' && word !== '').map((word) => _syncListEvent(word, true));
  for (const deckId of await loadOwnDeckIds()) {
    const deck = await readOwnDeckFile(deckId);
    const titles = (deck._metadata && deck._metadata.titles) || {};
    const title = Object.values(titles).find((value) => typeof value === 'string' && value !== '');
    if (title) events.push(_syncDeckEvent(deckId, 'title', title));
    events.push(_syncDeckEvent(deckId, 'deleted', false));
    for (const [word, card] of Object.entries(deck.items)) events.push(..._cardEvents(deckId, { word: word, before: null, after: card }));
  }
  const order = await loadDeckOrder();
  if (order && typeof order === 'object' && Object.keys(order).length) events.push(_syncOrderEvent(order));
  const settings = loadSettings();
  for (const name of SYNCED_SETTINGS) if (name in settings) events.push(_syncSettingEvent(name, settings[name]));
  return events;
}

// What the other computers changed beside progress, stored here and sent nowhere.
async function _applyDecided(decided) {
  if (decided.list.size) {
    await changeStoreFile(CUSTOM_LIST_FILE, (list) => {
      let next = list.slice();
      for (const [word, listed] of decided.list) {
        if (listed && !next.includes(word)) next.push(word);
        if (!listed) next = next.filter((w) => w !== word);
      }
      return JSON.stringify(next) === JSON.stringify(list) ? null : next;
    });
  }
  await applySyncedOwnDecks(decided.decks, decided.cards);
  if (decided.order !== undefined) await saveSyncedDeckOrder(decided.order);
  const names = Object.keys(decided.settings);
  if (names.length) {
    const settings = loadSettings();
    if (decided.settings.schedule === 'adaptive' && settings.schedule !== 'adaptive' && typeof giveMemoryStates === 'function') await giveMemoryStates();
    for (const name of names) settings[name] = decided.settings[name];
    writePreference(SETTINGS_KEY, JSON.stringify(settings));
    if (typeof mirrorPreferences === 'function') mirrorPreferences();
  }
}

// The reset event is in the folder before anything is cleared here: a kill in between leaves the
// reset to be carried out again, never a clearing the other computers do not hear of.
async function syncBeforeReset() {
  if (!isSyncAvailable()) return;
  await _syncQueue(() => __HOST_BRIDGE__.invoke('sync_append', { events: [{ type: 'reset', key: JSON.stringify(['reset']), body: {} }] }));
}

// An import or a restore replaced this computer's data: the other computers hear of it as a reset
// (saying which), then the file's answers (the host sends the whole new review log after a reset), then
// a baseline per progress entry and the rest as it stands. The baselines come after the answers on
// purpose: a word's replay starts from its latest baseline, and the file's progress already holds what
// its answers did, so answers after it would count twice. Words and own decks the replaced data had and
// the new one lacks are taken off on the other computers too (a reset leaves the list and own decks
// alone). `before` is what syncBeforeReplace read (null: sync is off, and nothing is sent).
async function syncBeforeReplace() {
  if (!isSyncAvailable()) return null;
  const state = _syncLastState || (await syncState());
  if (!state.enabled) return null;
  return { list: await loadCustomList(), decks: await loadOwnDeckIds() };
}

async function syncAfterReplace(cause, before) {
  if (!isSyncAvailable() || before === null) return;
  await _syncQueue(() => __HOST_BRIDGE__.invoke('sync_append', { events: [{ type: 'reset', key: JSON.stringify(['reset']), body: { cause: cause } }] }));
  const list = await loadCustomList();
  const decks = await loadOwnDeckIds();
  const gone = [
    ...before.list.filter((word, i) => !list.includes(word) && before.list.indexOf(word) === i).map((word) => _syncListEvent(word, false)),
    ...before.decks.filter((deckId) => !decks.includes(deckId)).map((deckId) => _syncDeckEvent(deckId, 'deleted', true)),
  ];
  await _sendBaselines(gone);
}

// Turning on (or moving to another folder) sends the baselines first, then merges what the folder holds.
async function syncConfigure(changes) {
  const state = await __HOST_BRIDGE__.invoke('sync_configure', changes);
  _syncTell(state);
  if (state.baselinesWanted) await _sendBaselines();
  if (state.enabled && !state.problem) await syncMergeNow();
  return state;
}

// One baseline per progress entry: progress that no review explains travels as it stands; then the
// rest as it stands, and `more`.
async function _sendBaselines(more = []) {
  const events = [];
  for (const mode of PROGRESS_MODES) {
    const progress = await loadAllWordProgress(mode);
    for (const [word, entry] of Object.entries(progress)) {
      if (entry === null || typeof entry !== 'object') continue;
      events.push({ type: 'baseline', key: JSON.stringify(['p', mode, word]), body: { word: word, mode: mode, entry: entry } });
    }
  }
  events.push(...(await _currentStateEvents()), ...more);
  for (let start = 0; start < events.length; start += SYNC_BASELINE_BATCH) {
    await _syncQueue(() =>
      __HOST_BRIDGE__.invoke('sync_append', Object.assign(_syncScoring(), { events: events.slice(start, start + SYNC_BASELINE_BATCH) })));
  }
}

function _progressKeyParts(key) {
  try {
    const parts = JSON.parse(key);
    return Array.isArray(parts) ? parts : null;
  } catch (e) {
    return null;
  }
}

// What the host read is replayed and written; the keys done are those whose result is stored (the
// device names need nothing), so a kind the page does not take yet waits for a later version.
async function _mergeOnce() {
  const answer = await __HOST_BRIDGE__.invoke('sync_merge', _syncScoring());
  _syncTell({ enabled: answer.enabled, problem: answer.problem, devices: answer.devices, lastMerge: answer.lastMerge });
  if (!answer.enabled || answer.problem) return answer;
  // One JSON text, parsed at once: far quicker than thousands of events handed over one by one.
  const groups = JSON.parse(answer.groups);
  const progress = {};
  if (answer.resetIsNew) {
    for (const mode of PROGRESS_MODES) progress[mode] = await loadAllWordProgress(mode);
  }
  const entries = syncProgressEntries(groups, answer.reset, answer.resetIsNew, progress);
  await saveSyncedEntries(entries);
  const decided = syncDecidedChanges(groups, answer.reset);
  await _applyDecided(decided);
  const done = Object.keys(groups).filter((key) => {
    const parts = _progressKeyParts(key);
    return parts && (parts[0] === 'p' || parts[0] === 'n' || parts[0] === 'reset');
  }).concat(decided.keys);
  await __HOST_BRIDGE__.invoke('sync_merge_done', { keys: done, reset: answer.reset ? answer.reset.id : null });
  if (Array.isArray(answer.arrived) && answer.arrived.length && typeof loadStreak === 'function') {
    const today = new Date().toISOString().slice(0, 10);
    const before = loadStreak();
    const after = streakAfterSync(before, answer.arrived, today);
    if (after !== before) {
      saveStreak(after);
      if (typeof renderStreak === 'function') renderStreak(after);
    }
  }
  if (answer.resetIsNew) showNotice(_resetArrivedText(answer.reset, entries, answer.arrived));
  return answer;
}

// What came in with another computer's reset, import or restore.
function _resetArrivedText(reset, entries, arrived) {
  const cause = reset && reset.body ? reset.body.cause : null;
  if (cause !== 'import' && cause !== 'restore') return __('sync.notice.reset_arrived');
  const words = new Set(entries.filter(({ entry }) => entry !== null).map(({ word }) => word)).size;
  const answers = Array.isArray(arrived) ? arrived.length : 0;
  return __format(`sync.notice.${cause}_arrived`, { words: __plural('sync.notice.words', words), answers: __plural('sync.notice.answers', answers) });
}

function syncMergeNow() {
  if (!isSyncAvailable()) return Promise.resolve(null);
  return _syncQueue(_mergeOnce).catch((e) => {
    console.error('sync merge:', e);
    return null;
  });
}

// At start, then every few minutes, and whenever the host tells of a change in the folder.
function startSync() {
  if (!isSyncAvailable()) return;
  // The state first: its answer points the host's folder watch at the folder.
  syncState().catch((e) => console.error('sync state:', e)).then(() => syncMergeNow());
  setInterval(syncMergeNow, SYNC_MERGE_EVERY_MS);
  window.addEventListener('lexivo-sync-folder-changed', () => syncMergeNow());
}
