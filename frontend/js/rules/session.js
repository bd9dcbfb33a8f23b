// Training sessions as plain data: building one or resuming it, the figures of its progress, which
// card comes next, and what an answer does to it in either mode.
// Provides: IGNORE_QUEUE_SIZE, dueOf, cardsByDue, buildSession, sessionRecord, sessionFigures,
//   pickFlashcard, pickWritingCard, isTypedMode, scoreAnswer. Uses: schedule.js (storedNumber, storedLevel, levelAfter, dueAfter).
// Pure rules: a session is { sessionCards, history, ignore } (arrays of word keys); functions return
// new arrays and never change their arguments.

const IGNORE_QUEUE_SIZE = 3;

function dueOf(item) {
  return (item && storedNumber(item.next)) || 0;
}

function _sessionHasOwn(obj, key) {
  return Object.prototype.hasOwnProperty.call(obj, key);
}

function _uniqueWords(list) {
  return list.filter((word, i) => list.indexOf(word) === i);
}

// Word keys by due time, earliest first; the sort is stable, so ties keep the deck's order and new
// cards (due 0) come first. Cards are not filtered by being due.
function cardsByDue(items) {
  return Object.keys(items).sort((a, b) => dueOf(items[a]) - dueOf(items[b]));
}

// A new session takes the first `limit` cards by due time (or `fresh`, the cards another schedule
// chose), under `newId`. A stored record is resumed
// instead, under its own id (records from before ids had none: they take `newId`): its cards less
// those that left the deck, and its history and ignore queue less entries for such cards (so done
// never exceeds total).
function buildSession(items, limit, record, newId = null, fresh = null) {
  if (record && Array.isArray(record.cardIds)) {
    const sessionCards = record.cardIds.filter((word) => typeof word === 'string' && _sessionHasOwn(items, word));
    const inSession = (word) => sessionCards.includes(word);
    const listOf = (value) => (Array.isArray(value) ? value.filter(inSession) : []);
    return {
      sessionId: typeof record.id === 'string' && record.id !== '' ? record.id : newId,
      sessionCards: _uniqueWords(sessionCards),
      history: _uniqueWords(listOf(record.history)),
      ignore: _uniqueWords(listOf(record.ignore)).slice(-IGNORE_QUEUE_SIZE),
    };
  }
  const sessionCards = Array.isArray(fresh) ? fresh.slice(0, limit) : cardsByDue(items).slice(0, limit);
  return { sessionId: newId, sessionCards: sessionCards, history: [], ignore: [] };
}

// What the store keeps of a session. The id ties the session's answers in the review log together.
function sessionRecord(session) {
  const record = { cardIds: session.sessionCards.slice(), history: session.history.slice(), ignore: session.ignore.slice() };
  if (typeof session.sessionId === 'string') record.id = session.sessionId;
  return record;
}

// remaining: session cards not yet answered right, in session order.
function sessionFigures(session) {
  const remaining = session.sessionCards.filter((word) => !session.history.includes(word));
  const done = session.history.length;
  const total = session.sessionCards.length;
  return { remaining: remaining, done: done, total: total, progress: total === 0 ? 0 : (done / total) * 100 };
}

// The (up to three) most recently missed cards wait while any other card remains; when every remaining
// card waits, the first in session order comes. `random` is a number in [0, 1).
function pickFlashcard(session, remaining, random) {
  const available = remaining.filter((word) => !session.ignore.includes(word));
  if (available.length === 0) return remaining[0];
  return available[Math.floor(random * available.length)];
}

// The writing mode draws from every remaining card: a missed word may come up again at once.
function pickWritingCard(remaining, random) {
  return remaining[Math.floor(random * remaining.length)];
}

// The modes whose answer is typed (the writing mode and the Verbs drill) are scored alike.
function isTypedMode(mode) {
  return mode === 'write' || mode === 'verbs';
}

// One answer to `word`, whose card item is `item`, in `mode` (a typed mode or flashcards), at
// `nowSeconds`. Both kinds raise a right answer one level, into the history and out of the ignore
// queue, and send a wrong one back to new, due at once. A flashcard miss leaves the history and waits
// in the ignore queue (the oldest of more than three drops out); a typed miss keeps the history and
// moves the card to the end of the session. Answers { level, next, session }.
function scoreAnswer(session, word, item, correct, mode, nowSeconds) {
  const level = levelAfter(storedLevel(item), correct);
  const next = dueAfter(level, nowSeconds);
  let { sessionCards, history, ignore } = session;
  const others = (list) => list.filter((w) => w !== word);
  if (correct) {
    history = history.includes(word) ? history.slice() : history.concat(word);
    ignore = others(ignore);
  } else if (isTypedMode(mode)) {
    sessionCards = others(sessionCards).concat(word);
    history = history.slice();
    ignore = ignore.slice();
  } else {
    history = others(history);
    ignore = others(ignore).concat(word).slice(-IGNORE_QUEUE_SIZE);
  }
  return { level: level, next: next, session: { sessionCards: sessionCards.slice(), history: history, ignore: ignore } };
}
