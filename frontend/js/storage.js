// The progress store: per-word progress for each training mode, stored training sessions, the deck
// order and the personal word list, read and written whole through the file layer; and the small
// preferences in browser storage.
// Provides: STORAGE_KEYS, PROGRESS_MODES, readPreference, writePreference, removePreference, getSessionKey, the load*
//   and save* functions, readStoreFile, changeStoreFile, copyWordProgress, saveProgressEntries, saveSyncedEntries, saveSyncedDeckOrder, recordAnswer, peekWordProgress, restoreAnswer, changeCustomList, resetAllProgress.
//   Uses: fs.js, rules/own-deck-file.js (cleanOwnDeck).

const STORAGE_KEYS = {
  THEME: 'lx_theme',
  SESSION: 'lx_session',
  DECK_ORDER: 'lx_deck_order',
  CUSTOM_LIST: 'lx_user_custom',
};

const CUSTOM_LIST_FILE = 'user_custom.json';

// Small preferences in browser storage (theme, language, settings, streak). A browser with site data
// blocked throws on every access: a preference then reads as unset and is not kept, and the page goes
// on with its defaults instead of stopping half-drawn.
function readPreference(key) {
  try {
    return localStorage.getItem(key);
  } catch (e) {
    return null;
  }
}

// Whether it was kept: when not, the choice lasts as long as the page.
function writePreference(key, value) {
  try {
    localStorage.setItem(key, value);
    return true;
  } catch (e) {
    return false;
  }
}

function removePreference(key) {
  try {
    localStorage.removeItem(key);
    return true;
  } catch (e) {
    return false;
  }
}

// Browser-storage entries that the full reset removes; theme and language stay.
const RESET_BROWSER_KEYS = [STORAGE_KEYS.CUSTOM_LIST, 'lx_streak', 'lx_settings'];

// Every access to the data files waits for the ones started before it, so reads see every change
// started before them and changes never start from the same old text.
let _storeQueue = Promise.resolve();

function _enqueueStore(task) {
  const result = _storeQueue.then(task);
  _storeQueue = result.catch(() => {});
  return result;
}

function _isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The learner's own decks: an index of their ids, and one file per deck in the deck format.
const OWN_DECK_INDEX_FILE = 'own_decks.json';
const OWN_DECK_FILE_PATTERN = /^deck-[a-z0-9]{4,32}\.json$/;

// The data files: their shape, and what they hold when there is nothing (or nothing readable).
const STORE_FILES = {
  [DATA_FILE]: { fits: _isPlainObject, empty: () => ({}) },
  [CUSTOM_LIST_FILE]: { fits: Array.isArray, empty: () => [] },
  [OWN_DECK_INDEX_FILE]: { fits: (v) => _isPlainObject(v) && Array.isArray(v.decks), empty: () => ({ decks: [] }) },
};
// An own deck's file is read through cleanOwnDeck (rules/own-deck-file.js): what it says about the
// deck beyond its titles is dropped on every read, and so from the file with the next change.
const OWN_DECK_SHAPE = {
  fits: (v) => _isPlainObject(v) && _isPlainObject(v.items),
  empty: () => ({ _metadata: { titles: {} }, items: {} }),
  clean: (v) => cleanOwnDeck(v),
};

function _shapeOf(filename) {
  if (STORE_FILES[filename]) return STORE_FILES[filename];
  if (OWN_DECK_FILE_PATTERN.test(filename)) return OWN_DECK_SHAPE;
  throw new Error(`${filename}: not a file of the store`);
}

// Each file as the page last read or wrote it: { value, version, damaged }. The page keeps the parsed
// value between changes and asks the host only whether the file moved on (its version), so a change
// costs one write and no read, while another window's writes are still seen.
const _storedFiles = new Map();

// What `file` (as fsReadFileState gives it) holds for the store. A file that does not read as its
// shape (bytes that are no text, text that is no JSON of it) is `damaged`: it reads as empty, and the
// next change keeps its bytes aside before it writes. One the system refuses to read carries its
// `error`: no change may replace what nobody has seen.
function _storedEntry(filename, file) {
  const shape = _shapeOf(filename);
  const entry = { value: shape.empty(), version: file.version, damaged: false, error: null };
  if (file.state === 'unreadable') entry.error = file.error;
  else if (file.state === 'damaged') entry.damaged = true;
  else if (file.state === 'ok' && file.text.trim() !== '') {
    try {
      const value = JSON.parse(file.text);
      if (shape.fits(value)) entry.value = shape.clean ? shape.clean(value) : value;
      else entry.damaged = true;
    } catch (e) {
      entry.damaged = true;
    }
  }
  return entry;
}

async function _currentEntry(filename) {
  const known = _storedFiles.get(filename);
  const file = await fsReadFileState(filename, known ? known.version : undefined);
  if (file.state === 'unchanged' && known) return known;
  const entry = _storedEntry(filename, file);
  if (entry.error) _storedFiles.delete(filename);
  else _storedFiles.set(filename, entry);
  return entry;
}

// Reads fail soft: whatever goes wrong, the caller sees the empty value. The caller gets its own copy.
function _readFile(filename, pick) {
  return _enqueueStore(async () => {
    let value = _shapeOf(filename).empty();
    try {
      value = (await _currentEntry(filename)).value;
    } catch (e) {
      // No data folder: nothing stored, as far as a reader is concerned.
    }
    const picked = pick(value);
    return picked === undefined ? undefined : structuredClone(picked);
  });
}

// `change(value)` returns the new value (it may change `value` itself), or null to write nothing;
// resolves whether it wrote. The write replaces only the version the change was made to: when another
// window wrote meanwhile, the change is made again to what that window stored, so neither loses
// anything. A failed write forgets the page's copy, which holds a change that was not stored.
function _changeFile(filename, change) {
  return _enqueueStore(() => _changeFileNow(filename, change));
}

// The body of _changeFile, for callers already in the queue.
async function _changeFileNow(filename, change) {
  // What the page holds needs no asking: the write itself tells whether the file moved on.
  let entry = _storedFiles.get(filename) || (await _currentEntry(filename));
  for (let attempt = 1; ; attempt++) {
    if (entry.error) throw entry.error;
    const value = change(entry.value);
    if (value === null) return false;
    let answer;
    try {
      answer = await fsReplaceFile(filename, JSON.stringify(value), { keepAside: entry.damaged, base: entry.version });
    } catch (e) {
      _storedFiles.delete(filename);
      throw e;
    }
    if (!answer.conflict) {
      _reportKept(filename, answer.kept);
      _storedFiles.set(filename, { value: value, version: answer.version, damaged: false, error: null });
      return true;
    }
    _storedFiles.delete(filename);
    if (attempt >= 50) throw new Error(`${filename} keeps changing under another window`);
    entry = _storedEntry(filename, answer.current);
  }
}

// Any file of the store (the own decks' index and deck files among them), read and changed with the
// same care as the progress document: a copy for the caller, and changes made again on what another
// window stored meanwhile.
function readStoreFile(filename) {
  return _readFile(filename, (value) => value);
}

function changeStoreFile(filename, change) {
  return _changeFile(filename, change);
}

function _readStore(pick) {
  return _readFile(DATA_FILE, pick);
}

function _changeStore(change) {
  return _changeFile(DATA_FILE, (doc) => {
    change(doc);
    return doc;
  });
}

// A document's own member by name. Keys are words, and a word may be "__proto__" or "constructor":
// never what every object inherits, and never set through the prototype's setter.
function _ownMember(obj, key) {
  return Object.prototype.hasOwnProperty.call(obj, key) ? obj[key] : undefined;
}

function _setOwnMember(obj, key, value) {
  Object.defineProperty(obj, key, { value: value, writable: true, enumerable: true, configurable: true });
}

// Makes `changes` ({ path, value } or { path, remove: true }) to a document in place, as the host does.
function _applyChanges(doc, changes) {
  for (const change of changes) {
    let at = doc;
    for (const key of change.path.slice(0, -1)) {
      if (change.remove && !_isPlainObject(_ownMember(at, key))) {
        at = null;
        break;
      }
      if (!_isPlainObject(_ownMember(at, key))) _setOwnMember(at, key, {});
      at = at[key];
    }
    const last = change.path[change.path.length - 1];
    if (!at) continue;
    if (change.remove) delete at[last];
    else _setOwnMember(at, last, structuredClone(change.value));
  }
}

// The hot path of the document (an answer, a session record, a deck move): only the changed values go
// to the host, which makes them to the file as it is now. Where the host offers no such change, the
// page holds no readable copy, or the file is damaged, the document is written whole instead.
function _patchStore(changes) {
  return _enqueueStore(async () => {
    const entry = _storedFiles.get(DATA_FILE);
    if (!entry || !entry.damaged) {
      let answer;
      try {
        answer = await fsPatchFile(DATA_FILE, changes, entry ? entry.version : undefined);
      } catch (e) {
        _storedFiles.delete(DATA_FILE);
        if (!(typeof e === 'string' && e.startsWith('patch:'))) throw e;
        answer = null;
      }
      if (answer) {
        // When another window wrote meanwhile, the page's copy lacks that: the next read reads.
        if (entry && !answer.merged) {
          _applyChanges(entry.value, changes);
          entry.version = answer.version;
        } else {
          _storedFiles.delete(DATA_FILE);
        }
        return;
      }
    }
    await _changeFileNow(DATA_FILE, (doc) => {
      _applyChanges(doc, changes);
      return doc;
    });
  });
}

// The console says what was kept of a damaged file, and where; the learner gets a notice.
function _reportKept(filename, kept) {
  if (!kept) return;
  console.warn(`${filename} could not be read; what it held was kept as ${kept.path}`);
  if (typeof reportKeptFile === 'function') reportKeptFile(kept.name);
}

// Every training mode with a progress map of its own, and the map's key in the document: the Verbs
// drill's entries are keyed `<infinitive>|<person>|<tense>`; any other mode is the flashcards'.
const PROGRESS_MODES = ['flash', 'write', 'verbs'];
const _PROGRESS_KEYS = { write: 'word_progress_write', verbs: 'verb_progress' };

function _progressKey(mode) {
  return Object.prototype.hasOwnProperty.call(_PROGRESS_KEYS, mode) ? _PROGRESS_KEYS[mode] : 'word_progress';
}

function getSessionKey(deckId, limit, mode) {
  return `${STORAGE_KEYS.SESSION}:${deckId}:${limit}:${mode || 'flash'}`;
}

function loadAllWordProgress(mode) {
  return _readStore((doc) => doc[_progressKey(mode)] || {});
}

// The entries of `words` alone: a page about one deck needs no copy of every word's entry, and
// copying a large document's took longer than reading it.
function loadWordProgressOf(words, mode) {
  return _readStore((doc) => {
    const all = doc[_progressKey(mode)] || {};
    return Object.fromEntries(words.filter((word) => Object.prototype.hasOwnProperty.call(all, word)).map((word) => [word, all[word]]));
  });
}

// One change per field of a progress entry: an entry keeps the fields a write does not set (the
// adaptive schedule's memory beside lvl and next stays through a ladder answer, and back).
function _entryChanges(mode, word, fields) {
  return Object.entries(fields).map(([field, value]) => ({ path: [_progressKey(mode), word, field], value: value }));
}

function saveWordProgress(word, lvl, next, mode) {
  return _patchStore(_entryChanges(mode, word, { lvl: lvl, next: next }));
}

// Several entries of any modes as one change ({ flash: { word: fields }, write: { … } }): switching
// the adaptive schedule on.
function saveProgressEntries(byMode) {
  const changes = [];
  for (const [mode, entries] of Object.entries(byMode)) {
    for (const [word, fields] of Object.entries(entries)) changes.push(..._entryChanges(mode, word, fields));
  }
  return changes.length ? _patchStore(changes) : Promise.resolve();
}

function saveSession(deckId, limit, session, mode) {
  return _patchStore([{ path: [getSessionKey(deckId, limit, mode)], value: session }]);
}

function loadSession(deckId, limit, mode) {
  return _readStore((doc) => {
    const record = doc[getSessionKey(deckId, limit, mode)];
    return record === undefined ? null : record;
  });
}

function clearSession(deckId, limit, mode) {
  return _patchStore([{ path: [getSessionKey(deckId, limit, mode)], remove: true }]);
}

function loadDeckOrder() {
  return _readStore((doc) => doc[STORAGE_KEYS.DECK_ORDER] || {});
}

// The learner's order travels to the other computers (sync/sync-store.js); one that came from them
// is stored through saveSyncedDeckOrder and goes nowhere.
async function saveDeckOrder(order) {
  await saveSyncedDeckOrder(order);
  if (typeof syncDeckOrderChanged === 'function') syncDeckOrderChanged(order);
}

function saveSyncedDeckOrder(order) {
  return _patchStore([{ path: [STORAGE_KEYS.DECK_ORDER], value: order }]);
}

// The list, or [] when there is none or it does not read as a list.
function loadCustomList() {
  return _readFile(CUSTOM_LIST_FILE, (list) => list);
}

// A list file that does not read as a list reads as empty; before a save replaces it, its bytes are
// kept aside like those of a damaged progress document, so the words in it can still be recovered.
// A list the system refuses to read is not replaced at all: the save fails with the reason.
async function saveCustomList(list) {
  await _changeFile(CUSTOM_LIST_FILE, () => list.slice());
}

// `change(list)` returns the new list, or null to leave the file as it is; resolves whether it wrote.
// Made again on what another window stored meanwhile, so quick saves in two windows keep both words.
// The words it added or took off travel to the other computers (sync/sync-store.js).
async function changeCustomList(change) {
  let before = [];
  let after = null;
  const wrote = await _changeFile(CUSTOM_LIST_FILE, (list) => {
    before = list;
    after = change(list.slice());
    return after;
  });
  if (wrote && after && typeof syncListChanged === 'function') syncListChanged(before, after);
  return wrote;
}

// A card's word edited: its progress in both modes goes with it to the new word, where that word has
// none of its own. The old word keeps its entries (another deck may hold it).
async function copyWordProgress(from, to) {
  const byMode = {};
  for (const mode of ['flash', 'write']) {
    const progress = await loadAllWordProgress(mode);
    if (_isPlainObject(progress[from]) && !Object.prototype.hasOwnProperty.call(progress, to)) byMode[mode] = { [to]: progress[from] };
  }
  await saveProgressEntries(byMode);
}

// What a sync merge made of some words, as one change: each entry whole as the replay gave it (so two
// computers that read the same answers hold the same bytes), null removing it.
function saveSyncedEntries(entries) {
  const changes = entries.map(({ mode, word, entry }) =>
    entry === null ? { path: [_progressKey(mode), word], remove: true } : { path: [_progressKey(mode), word], value: entry });
  return changes.length ? _patchStore(changes) : Promise.resolve();
}

// One answer, stored as one change of the document: the card's progress entry in its mode (with the
// adaptive schedule's `memory` fields when given) and, when given, the record of the session it was
// given in.
function recordAnswer({ word, level, next, mode, session, memory }) {
  const changes = _entryChanges(mode, word, Object.assign({ lvl: level, next: next }, memory || {}));
  if (session) changes.push({ path: [getSessionKey(session.deckId, session.limit, mode)], value: session.record });
  return _patchStore(changes);
}

// The progress entry of `word` in `mode` as the page last read or wrote it, without asking the host:
// a copy, null when there is none, undefined when the page holds no copy of the document.
function peekWordProgress(word, mode) {
  const entry = _storedFiles.get(DATA_FILE);
  if (!entry || entry.damaged || entry.error) return undefined;
  const progress = entry.value[_progressKey(mode)];
  if (!_isPlainObject(progress) || !Object.prototype.hasOwnProperty.call(progress, word)) return null;
  return structuredClone(progress[word]);
}

// Undoes an answer as one change: the entry as it was before (null: there was none) and the session
// record as it was, or none when `session.record` is null (the session had finished).
function restoreAnswer({ word, entry, mode, session }) {
  const progressPath = [_progressKey(mode), word];
  const changes = [entry === null ? { path: progressPath, remove: true } : { path: progressPath, value: entry }];
  if (session) {
    const path = [getSessionKey(session.deckId, session.limit, mode)];
    changes.push(session.record === null ? { path: path, remove: true } : { path: path, value: session.record });
  }
  return _patchStore(changes);
}

// Removes all learning progress, sessions and the deck order, then the streak and settings records.
// The personal word list, unknown document keys, theme and language stay. A failed write rejects
// before any browser-storage entry is touched.
function resetAllProgress() {
  const sessionPrefix = STORAGE_KEYS.SESSION + ':';
  return _changeStore((doc) => {
    for (const mode of PROGRESS_MODES) delete doc[_progressKey(mode)];
    for (const key of Object.keys(doc)) {
      if (key.startsWith(sessionPrefix)) delete doc[key];
    }
    delete doc[STORAGE_KEYS.DECK_ORDER];
  }).then(() => {
    for (const key of RESET_BROWSER_KEYS) removePreference(key);
  });
}
