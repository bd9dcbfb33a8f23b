// The progress file that export writes and import reads: one JSON object with the progress document,
// the personal list, the own decks, every review (undone ones too) and the page's preferences, under a format name
// and version. The desktop host writes the same shape itself (its log never crosses the bridge whole).
// Provides: PROGRESS_FILE_FORMAT, PROGRESS_FILE_VERSION, buildProgressFile, readProgressFile,
// wordsLearned. Uses: adaptive-memory.js (MEMORY_FIELDS, hasValidMemory, withoutMemory),
// rules/own-deck-file.js (cleanOwnDeck). No DOM: runs under Node for the rules tests.

const PROGRESS_FILE_FORMAT = 'lexivo-progress';
const PROGRESS_FILE_VERSION = 1;

function _isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Words at level 1 or more in either card mode, each counted once (the Verbs drill's forms are no words).
function wordsLearned(progress) {
  const words = new Set();
  if (!_isRecord(progress)) return 0;
  for (const key of ['word_progress', 'word_progress_write']) {
    const entries = progress[key];
    if (!_isRecord(entries)) continue;
    for (const [word, entry] of Object.entries(entries)) {
      if (_isRecord(entry) && typeof entry.lvl === 'number' && entry.lvl >= 1) words.add(word);
    }
  }
  return words.size;
}

function buildProgressFile({ progress, personalList, ownDecks = null, reviews, preferences, exported }) {
  return JSON.stringify({
    format: PROGRESS_FILE_FORMAT,
    version: PROGRESS_FILE_VERSION,
    exported: exported,
    progress: progress === undefined ? null : progress,
    personalList: personalList === undefined ? null : personalList,
    ownDecks: ownDecks,
    reviews: reviews.map((review) => {
      const { id, ...kept } = review; // ids belong to one log
      return kept;
    }),
    preferences: preferences,
  });
}

function _validEntry(entry) {
  return _isRecord(entry) && Number.isInteger(entry.lvl) && entry.lvl >= 0 && typeof entry.next === 'number' && Number.isFinite(entry.next);
}

// The document's progress maps, one per training mode (the Verbs drill's keyed by verb form).
const PROGRESS_MAP_KEYS = ['word_progress', 'word_progress_write', 'verb_progress'];

function _validProgress(progress) {
  if (progress === null) return true;
  if (!_isRecord(progress)) return false;
  for (const key of PROGRESS_MAP_KEYS) {
    if (progress[key] === undefined) continue;
    if (!_isRecord(progress[key]) || !Object.values(progress[key]).every(_validEntry)) return false;
  }
  return true;
}

// An entry's adaptive memory that is not valid (outside what the model takes, or a last review after
// `nowSeconds`) is dropped: the entry then starts from its level and due time, as one without memory.
function _withValidMemory(progress, nowSeconds) {
  if (progress === null) return null;
  const checked = Object.assign({}, progress);
  for (const key of PROGRESS_MAP_KEYS) {
    if (progress[key] === undefined) continue;
    checked[key] = Object.fromEntries(Object.entries(progress[key]).map(([word, entry]) => {
      const hasMemory = MEMORY_FIELDS.some((field) => Object.prototype.hasOwnProperty.call(entry, field));
      return [word, hasMemory && !hasValidMemory(entry, nowSeconds) ? withoutMemory(entry) : entry];
    }));
  }
  return checked;
}

function _optionalNumber(value) {
  return value === null || value === undefined || (typeof value === 'number' && Number.isFinite(value));
}

function _validReview(review) {
  return (
    _isRecord(review) &&
    typeof review.at === 'number' && Number.isFinite(review.at) &&
    ['word', 'deck', 'mode', 'session'].every((key) => typeof review[key] === 'string') &&
    typeof review.correct === 'boolean' &&
    ['levelBefore', 'dueBefore', 'levelAfter', 'dueAfter', 'tookMs', 'utcOffsetMin'].every((key) => _optionalNumber(review[key]))
  );
}

// [{ id: "own:<name>", deck: { items: {…}, … } }], each id once, or null (a file from before own
// decks). A file naming one deck twice says two things about it: neither is taken.
function _validOwnDecks(ownDecks) {
  if (ownDecks === null) return true;
  return Array.isArray(ownDecks) && ownDecks.every((entry) => _isRecord(entry) && typeof entry.id === 'string' &&
    /^own:[a-z0-9]{4,32}$/.test(entry.id) && _isRecord(entry.deck) && _isRecord(entry.deck.items)) &&
    new Set(ownDecks.map((entry) => entry.id)).size === ownDecks.length;
}

function _validPreferences(preferences) {
  return _isRecord(preferences) && Object.values(preferences).every((value) => typeof value === 'string');
}

// A text whose brackets (or a string) are still open at its end was cut off; the parser's own
// messages differ between engines, the brackets do not.
function _looksCutOff(text) {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === '\\') i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === '{' || c === '[') depth++;
    else if (c === '}' || c === ']') depth--;
    if (depth < 0) return false;
  }
  return text.trim() !== '' && (depth > 0 || inString);
}

// { ok: true, file: { progress, personalList, reviews, preferences }, summary: { words, list, reviews,
// from, to } } or { ok: false, problem: 'malformed' | 'truncated' | 'foreign' | 'future' }. The whole
// file is checked before anything may change; read at `nowMs`, it keeps no adaptive memory whose
// last review is still to come.
function readProgressFile(text, nowMs = Infinity) {
  let file;
  try {
    file = JSON.parse(text);
  } catch (e) {
    if (typeof text === 'string' && _looksCutOff(text)) return { ok: false, problem: 'truncated' };
    if (typeof text === 'string' && !text.includes(`"${PROGRESS_FILE_FORMAT}"`)) return { ok: false, problem: 'foreign' };
    return { ok: false, problem: 'malformed' };
  }
  if (!_isRecord(file) || file.format !== PROGRESS_FILE_FORMAT) return { ok: false, problem: 'foreign' };
  if (!Number.isInteger(file.version) || file.version < 1) return { ok: false, problem: 'malformed' };
  if (file.version > PROGRESS_FILE_VERSION) return { ok: false, problem: 'future' };
  const personalList = file.personalList === undefined ? null : file.personalList;
  const given = file.progress === undefined ? null : file.progress;
  const preferences = file.preferences === undefined ? {} : file.preferences;
  const ownDecks = file.ownDecks === undefined ? null : file.ownDecks;
  const ownMedia = file.ownMedia === undefined ? null : file.ownMedia;
  if (
    !_validProgress(given) ||
    !(personalList === null || Array.isArray(personalList)) ||
    !Array.isArray(file.reviews) ||
    !file.reviews.every(_validReview) ||
    !_validPreferences(preferences) ||
    !_validOwnDecks(ownDecks) ||
    !(ownMedia === null || (_isRecord(ownMedia) && Object.values(ownMedia).every((bytes) => typeof bytes === 'string')))
  ) {
    return { ok: false, problem: 'malformed' };
  }
  const progress = _withValidMemory(given, nowMs / 1000);
  const counted = file.reviews.filter((review) => !review.undone);
  const times = counted.map((review) => review.at);
  return {
    ok: true,
    file: {
      progress: progress,
      personalList: personalList,
      reviews: file.reviews,
      preferences: preferences,
      ownDecks: ownDecks === null ? null : ownDecks.map((entry) => ({ id: entry.id, deck: cleanOwnDeck(entry.deck) })),
      ownMedia: ownMedia,
    },
    summary: {
      words: wordsLearned(progress),
      list: personalList === null ? 0 : personalList.length,
      reviews: counted.length,
      from: times.length ? Math.min(...times) : null,
      to: times.length ? Math.max(...times) : null,
    },
  };
}

