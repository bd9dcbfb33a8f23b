// The progress store: per-word progress for each training mode, stored training sessions, the deck
// order and the personal word list, all read and written whole through the file layer.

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

function writePreference(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch (e) {
    // Not kept: the choice lasts as long as the page.
  }
}

function removePreference(key) {
  try {
    localStorage.removeItem(key);
  } catch (e) {
    // Nothing was kept either.
  }
}

// Browser-storage entries that the full reset removes; theme and language stay.
const RESET_BROWSER_KEYS = [STORAGE_KEYS.CUSTOM_LIST, 'lx_streak', 'lx_settings'];

// Every access to the progress document waits for the ones started before it. A change is a read
// followed by a write, and two changes in flight together would otherwise both start from the same
// old document, the later write dropping the earlier change. Reads queue too, so they see every
// change started before them.
let _storeQueue = Promise.resolve();

function _enqueueStore(task) {
  const result = _storeQueue.then(task);
  _storeQueue = result.catch(() => {});
  return result;
}

function _isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The document, or {} when there is none. A stored document that does not read as a JSON object
// (bytes that are no text, text that is no JSON object) comes back `damaged`: the next change keeps
// its bytes aside before it writes. One the system refuses to read comes back with its `error`: no
// change may replace what nobody has seen.
async function _readDocument() {
  const file = await fsReadFileState(DATA_FILE);
  if (file.state === 'missing') return { doc: {}, damaged: false, error: null };
  if (file.state === 'unreadable') return { doc: {}, damaged: false, error: file.error };
  if (file.state === 'ok') {
    if (file.text.trim() === '') return { doc: {}, damaged: false, error: null };
    try {
      const doc = JSON.parse(file.text);
      if (_isPlainObject(doc)) return { doc: doc, damaged: false, error: null };
    } catch (e) {
      // Falls through: kept aside by the next change.
    }
  }
  return { doc: {}, damaged: true, error: null };
}

// Reads fail soft: whatever goes wrong, the caller sees an empty document.
function _readStore(pick) {
  return _enqueueStore(async () => {
    let doc = {};
    try {
      doc = (await _readDocument()).doc;
    } catch (e) {
      // No data folder: nothing stored, as far as a reader is concerned.
    }
    return pick(doc);
  });
}

// `change` edits the document in place; the result is written back whole.
function _changeStore(change) {
  return _enqueueStore(async () => {
    const { doc, damaged, error } = await _readDocument();
    if (error) throw error;
    change(doc);
    _reportKept(DATA_FILE, (await fsReplaceFile(DATA_FILE, JSON.stringify(doc), damaged)).kept);
  });
}

// Until the page shows it, the console says what was kept of a damaged file, and where.
function _reportKept(filename, kept) {
  if (kept) console.warn(`${filename} could not be read; what it held was kept as ${kept.path}`);
}

function _progressKey(mode) {
  return mode === 'write' ? 'word_progress_write' : 'word_progress';
}

function getSessionKey(deckId, limit, mode) {
  return `${STORAGE_KEYS.SESSION}:${deckId}:${limit}:${mode || 'flash'}`;
}

function loadAllWordProgress(mode) {
  return _readStore((doc) => doc[_progressKey(mode)] || {});
}

function saveWordProgress(word, lvl, next, mode) {
  return _changeStore((doc) => {
    const key = _progressKey(mode);
    if (!_isPlainObject(doc[key])) doc[key] = {};
    doc[key][word] = { lvl: lvl, next: next };
  });
}

function saveSession(deckId, limit, session, mode) {
  return _changeStore((doc) => {
    doc[getSessionKey(deckId, limit, mode)] = session;
  });
}

function loadSession(deckId, limit, mode) {
  return _readStore((doc) => {
    const record = doc[getSessionKey(deckId, limit, mode)];
    return record === undefined ? null : record;
  });
}

function clearSession(deckId, limit, mode) {
  return _changeStore((doc) => {
    delete doc[getSessionKey(deckId, limit, mode)];
  });
}

function loadDeckOrder() {
  return _readStore((doc) => doc[STORAGE_KEYS.DECK_ORDER] || {});
}

function saveDeckOrder(order) {
  return _changeStore((doc) => {
    doc[STORAGE_KEYS.DECK_ORDER] = order;
  });
}

function loadCustomList() {
  return fsReadJSON(CUSTOM_LIST_FILE, []);
}

// A list file that does not read as a list reads as empty; before a save replaces it, its bytes are
// kept aside like those of a damaged progress document, so the words in it can still be recovered.
// A list the system refuses to read is not replaced at all: the save fails with the reason.
async function saveCustomList(list) {
  const file = await fsReadFileState(CUSTOM_LIST_FILE);
  if (file.state === 'unreadable') throw file.error;
  const damaged = file.state === 'damaged' || (file.state === 'ok' && file.text.trim() !== '' && !_isJsonArray(file.text));
  _reportKept(CUSTOM_LIST_FILE, (await fsReplaceFile(CUSTOM_LIST_FILE, JSON.stringify(list), damaged)).kept);
}

function _isJsonArray(text) {
  try {
    return Array.isArray(JSON.parse(text));
  } catch (e) {
    return false;
  }
}

// Removes all learning progress, sessions and the deck order, then the streak and settings records.
// The personal word list, unknown document keys, theme and language stay. A failed write rejects
// before any browser-storage entry is touched.
function resetAllProgress() {
  const sessionPrefix = STORAGE_KEYS.SESSION + ':';
  return _changeStore((doc) => {
    delete doc.word_progress;
    delete doc.word_progress_write;
    for (const key of Object.keys(doc)) {
      if (key.startsWith(sessionPrefix)) delete doc[key];
    }
    delete doc[STORAGE_KEYS.DECK_ORDER];
  }).then(() => {
    for (const key of RESET_BROWSER_KEYS) removePreference(key);
  });
}
