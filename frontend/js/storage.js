// The progress store: per-word progress for each training mode, stored training sessions, the deck
// order and the personal word list, all read and written whole through the file layer.

const STORAGE_KEYS = {
  THEME: 'lx_theme',
  SESSION: 'lx_session',
  DECK_ORDER: 'lx_deck_order',
  CUSTOM_LIST: 'lx_user_custom',
};

const CUSTOM_LIST_FILE = 'user_custom.json';
// Where an unreadable progress document or word list is kept before a change replaces it.
const CORRUPT_DATA_FILE = 'app_data.corrupt.json';
const CORRUPT_LIST_FILE = 'user_custom.corrupt.json';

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

// The document, or {} when there is none. Text that is there but is not a JSON object comes back
// as `unreadable`, so that a change can keep a copy of it before writing over it.
async function _readDocument() {
  const text = await fsReadText(DATA_FILE);
  if (text === null || text.trim() === '') return { doc: {}, unreadable: null };
  try {
    const doc = JSON.parse(text);
    if (_isPlainObject(doc)) return { doc: doc, unreadable: null };
  } catch (e) {
    // Falls through: kept aside by the next change.
  }
  return { doc: {}, unreadable: text };
}

function _readStore(pick) {
  return _enqueueStore(async () => pick((await _readDocument()).doc));
}

// `change` edits the document in place; the result is written back whole. When the stored text
// was unreadable it is copied aside first, and a failed copy stops the change.
function _changeStore(change) {
  return _enqueueStore(async () => {
    const { doc, unreadable } = await _readDocument();
    change(doc);
    if (unreadable !== null) await fsWriteText(CORRUPT_DATA_FILE, unreadable);
    await saveData(doc);
  });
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

// A list file that does not read as a list reads as empty; before a save replaces it, its text is
// kept aside like an unreadable progress document, so the words in it can still be recovered.
async function saveCustomList(list) {
  const text = await fsReadText(CUSTOM_LIST_FILE);
  if (text !== null && text.trim() !== '' && !_isJsonArray(text)) await fsWriteText(CORRUPT_LIST_FILE, text);
  await fsWriteJSON(CUSTOM_LIST_FILE, list);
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
    for (const key of RESET_BROWSER_KEYS) localStorage.removeItem(key);
  });
}
