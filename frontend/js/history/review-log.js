// The review log: every answer in either mode, kept beside the progress document for undo, the
// history and the statistics. The desktop host keeps it in an SQLite file of its own; a plain
// browser (and Capacitor's web view) in IndexedDB. A review is
//   { at (ms, UTC), word, deck, mode, session, correct, levelBefore, dueBefore, levelAfter, dueAfter,
//     memory (the schedule's state after the answer, or null), tookMs (at most REVIEW_TOOK_CAP_MS) }
// and the log adds id, first (the card's first answer in that session, undone ones not counted) and
// undone. Provides: REVIEW_TOOK_CAP_MS, newSessionId, sessionStartMs, logReview, markReviewUndone, readReviews,
// readReviewTexts, clearReviews, replaceBrowserReviews, readDayFigures.
// Uses: fs.js (getRuntime), rules/history-figures.js (dayFigures: loaded later, called after load).

const REVIEW_TOOK_CAP_MS = 60000;
const REVIEW_DB_NAME = 'lexivo-review-log';
const REVIEW_DB_SCHEMA = 1;

// Unique enough to tell two sessions of the same deck, count and mode apart, in any window.
function newSessionId() {
  const random = Math.floor(Math.random() * 0x100000000).toString(36);
  return `${Date.now().toString(36)}-${random}`;
}

// When the session of `sessionId` began (ms): the id starts with it. 0 for an id of another shape, so
// a reader looks from the beginning rather than miss a session's answers.
function sessionStartMs(sessionId) {
  const start = parseInt(String(sessionId).split('-')[0], 36);
  return Number.isSafeInteger(start) && start > 0 && start <= Date.now() ? start : 0;
}

// Resolves { id, first, kept }: kept names a log that could not be opened and was kept aside (once).
function logReview(review) {
  if (getRuntime() === 'desktop') return __HOST_BRIDGE__.invoke('review_log_append', { review: review });
  return _idbAppend(review);
}

// Resolves whether there was such a review.
async function markReviewUndone(id, undone = true) {
  if (getRuntime() === 'desktop') return (await __HOST_BRIDGE__.invoke('review_log_undo', { id: id, undone: undone })).found;
  return _idbSetUndone(id, undone);
}

// The reviews with from ≤ at < to (ms), oldest first; undone ones only with `withUndone`.
function readReviews({ from = 0, to = Number.MAX_SAFE_INTEGER, withUndone = false } = {}) {
  if (getRuntime() === 'desktop') return __HOST_BRIDGE__.invoke('review_log_read', { from: from, to: to, withUndone: withUndone });
  return _idbRead(from, to, withUndone);
}

// About 500 KB of JSON a page: a reply that size arrives on the page's thread well within a frame,
// where a whole log of many thousand rows in one reply would hold it for a long task.
const REVIEW_PAGE_ROWS = 2000;

// The same reviews, of `mode` only unless it is null, as JSON texts of an array each for a worker to
// parse and join: ten thousand rows as objects would each be built on the page's thread, and copied
// again on their way to the worker. The desktop host's pages come by id, not by time: whoever joins
// them puts them in time order (at, then id). Rows are only appended, so reading on after each page's
// last id loses and repeats none, even while answers are given.
async function readReviewTexts({ from = 0, to = Number.MAX_SAFE_INTEGER, withUndone = false, mode = null } = {}) {
  if (getRuntime() === 'desktop') {
    const texts = [];
    let afterId = 0;
    for (;;) {
      const page = await __HOST_BRIDGE__.invoke('review_log_read', {
        from: from, to: to, withUndone: withUndone, mode: mode, asJsonText: true, limit: REVIEW_PAGE_ROWS, afterId: afterId });
      if (page.count > 0) texts.push(page.rowsText);
      if (page.count < REVIEW_PAGE_ROWS) return texts;
      afterId = page.lastId;
    }
  }
  const rows = await _idbRead(from, to, withUndone);
  return [JSON.stringify(mode === null ? rows : rows.filter((r) => r.mode === mode))];
}

// ---- IndexedDB ----

let _reviewDb = null;

function _idbRequest(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function _idbOpen() {
  if (!_reviewDb) {
    const request = indexedDB.open(REVIEW_DB_NAME, REVIEW_DB_SCHEMA);
    request.onupgradeneeded = () => {
      const store = request.result.createObjectStore('reviews', { keyPath: 'id', autoIncrement: true });
      store.createIndex('at', 'at');
      store.createIndex('card', ['session', 'word', 'mode']);
    };
    _reviewDb = _idbRequest(request).catch((e) => {
      _reviewDb = null;
      throw e;
    });
  }
  return _reviewDb;
}

// Written with strict durability: the review is on disk when this resolves, as on the desktop.
function _idbTransaction(db, mode, work) {
  return new Promise((resolve, reject) => {
    const tx = db.transaction('reviews', mode, { durability: 'strict' });
    let result;
    tx.oncomplete = () => resolve(result);
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error || new Error('review log: aborted'));
    Promise.resolve(work(tx.objectStore('reviews'))).then((value) => { result = value; }, (e) => {
      try {
        tx.abort();
      } catch (ignored) {
        // Already finished.
      }
      reject(e);
    });
  });
}

async function _idbAppend(review) {
  const db = await _idbOpen();
  return _idbTransaction(db, 'readwrite', async (store) => {
    const earlier = await _idbRequest(store.index('card').getAll([review.session, review.word, review.mode]));
    const first = !earlier.some((r) => !r.undone);
    const id = await _idbRequest(store.add(Object.assign({}, review, { first: first, undone: false })));
    return { id: id, first: first, kept: null };
  });
}

async function _idbSetUndone(id, undone) {
  const db = await _idbOpen();
  return _idbTransaction(db, 'readwrite', async (store) => {
    const row = await _idbRequest(store.get(id));
    if (!row) return false;
    row.undone = undone;
    await _idbRequest(store.put(row));
    return true;
  });
}

async function _idbRead(from, to, withUndone) {
  const db = await _idbOpen();
  return _idbTransaction(db, 'readonly', async (store) => {
    const rows = await _idbRequest(store.index('at').getAll(IDBKeyRange.bound(from, to, false, true)));
    return withUndone ? rows : rows.filter((r) => !r.undone);
  });
}

// Removes every review (the full reset, after its backup).
async function clearReviews() {
  if (getRuntime() === 'desktop') {
    await __HOST_BRIDGE__.invoke('review_log_clear', {});
    return;
  }
  const db = await _idbOpen();
  await _idbTransaction(db, 'readwrite', (store) => _idbRequest(store.clear()));
}

// The browser's import: the log becomes exactly `rows` (as an export holds them), in one transaction.
async function replaceBrowserReviews(rows) {
  const db = await _idbOpen();
  await _idbTransaction(db, 'readwrite', async (store) => {
    await _idbRequest(store.clear());
    for (const row of rows) {
      const { id, ...kept } = row;
      store.add(Object.assign({ first: false, undone: false }, kept));
    }
  });
}

// The statistics' sums of the log (see rules/history-figures.js, dayFigures): the desktop host sums
// up in one pass over its file; elsewhere the page sums up the rows itself. `words`: an array, or
// null for every word.
async function readDayFigures({ mode, from, words }) {
  if (getRuntime() === 'desktop') {
    const args = { mode: mode, from: from };
    if (words) args.words = words;
    return __HOST_BRIDGE__.invoke('review_log_days', args);
  }
  const figures = dayFigures(await _idbRead(0, Number.MAX_SAFE_INTEGER, false), mode, words ? new Set(words) : null);
  for (const key of Object.keys(figures.days)) {
    if (Date.parse(key + 'T23:59:59') < from) delete figures.days[key];
  }
  return figures;
}
