// The adaptive review schedule: a memory model (ts-fsrs, vendor/ts-fsrs) keeps, per card and mode,
// how stable the card is in memory and how hard it is, and makes the card due when the chance of
// recalling it has fallen to the learner's desired retention. Two grades: wrong = Again, right = Good.
// Provides: RETENTION_DEFAULT, RETENTION_MIN, RETENTION_MAX, MEMORY_FIELDS, gradeOf, levelForInterval,
//   memoryCard, cardFromLadder, levelOfCard, entryFromCard, answerAdaptive, replayReviews, adaptiveEntry,
//   switchOnProgress, isNewCard, buildAdaptiveSession.
// Uses: FSRS (vendor/ts-fsrs), schedule.js (INTERVALS, storedLevel), session.js (dueOf, cardsByDue).
// Pure rules: no page, no clock; callers pass the time in (whole Unix seconds, as the store keeps it).

const RETENTION_DEFAULT = 0.9;
const RETENTION_MIN = 0.8;
const RETENTION_MAX = 0.95;

// What the model keeps of a card, beside lvl and next in its progress entry. adaptiveNext is the due
// time the model gave: while next still equals it, no ladder answer has moved the card since, and the
// memory is the card's own; once the ladder has moved it, the memory is out of date.
const MEMORY_FIELDS = ['stability', 'difficulty', 'state', 'step', 'reps', 'lapses', 'lastReview', 'adaptiveNext'];

// The ladder's first-day steps (1 and 10 minutes) are the model's learning steps, and again after a
// lapse, as the ladder starts over: one 10-minute step alone lets a learner who keeps missing a card
// slide into ever shorter memory (the simulation in bench/ shows it). No fuzz: the same answers always give the same due times (undo, replay, tests).
const _schedulers = new Map();
function _scheduler(retention) {
  const r = Math.min(RETENTION_MAX, Math.max(RETENTION_MIN, Number(retention) || RETENTION_DEFAULT));
  if (!_schedulers.has(r)) {
    _schedulers.set(r, FSRS.fsrs(FSRS.generatorParameters({
      request_retention: r,
      learning_steps: ['1m', '10m'],
      relearning_steps: ['1m', '10m'],
      enable_fuzz: false,
      enable_short_term: true,
    })));
  }
  return _schedulers.get(r);
}

function gradeOf(correct) {
  return correct ? FSRS.Rating.Good : FSRS.Rating.Again;
}

// The largest ladder level whose interval is at most `seconds` (1 minute → 1, 10 minutes → 2, 1 day
// → 3, 4 days up to under 14 → 4, 14 days and more → 5): what the overview ring, the statistics bars
// and every other reader of lvl make of an adaptive card.
function levelForInterval(seconds) {
  for (let level = INTERVALS.length - 1; level > 0; level--) {
    if (seconds >= INTERVALS[level]) return level;
  }
  return 0;
}

function _isFiniteNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

// The model's card kept in `entry`, or null when there is none or the ladder has moved the card since.
function memoryCard(entry) {
  if (!entry || typeof entry !== 'object') return null;
  const { stability, difficulty, state, step, reps, lapses, lastReview, adaptiveNext } = entry;
  const numbers = [stability, difficulty, state, step, reps, lapses, adaptiveNext];
  if (!numbers.every(_isFiniteNumber) || adaptiveNext !== dueOf(entry)) return null;
  if (!(state >= 0 && state <= 3) || (state !== FSRS.State.New && !_isFiniteNumber(lastReview))) return null;
  return {
    due: new Date(adaptiveNext * 1000),
    stability: stability,
    difficulty: difficulty,
    elapsed_days: 0,
    scheduled_days: 0,
    learning_steps: step,
    reps: reps,
    lapses: lapses,
    state: state,
    last_review: state === FSRS.State.New ? undefined : new Date(lastReview * 1000),
  };
}

// A card the model has not seen, from what the ladder knows of it. Level 0 is new (the ladder forgot
// the rest); levels 1 and 2 wait in the first-day step that a right answer leads to; from level 3 the card was recalled after
// its last interval, which is taken as its stability (the cautious guess), with the difficulty of a
// card never missed.
function cardFromLadder(entry) {
  const level = storedLevel(entry);
  const empty = FSRS.createEmptyCard(new Date(0));
  if (level <= 0) return empty;
  const f = _scheduler(RETENTION_DEFAULT);
  const next = dueOf(entry);
  const interval = INTERVALS[Math.min(level, INTERVALS.length - 1)];
  const learning = level < 3;
  return Object.assign(empty, {
    due: new Date(next * 1000),
    stability: learning ? f.init_stability(FSRS.Rating.Good) : interval / 86400,
    difficulty: f.init_difficulty(FSRS.Rating.Good),
    learning_steps: learning ? 1 : 0,
    reps: level,
    state: learning ? FSRS.State.Learning : FSRS.State.Review,
    last_review: new Date((next - interval) * 1000),
  });
}

// Level 0 after a miss and for a new card; else the ladder level of the interval the model gave. A
// card waits in the first step (1 minute) only after Again; a right answer moves it to the second.
function levelOfCard(card) {
  const stepping = card.state === FSRS.State.Learning || card.state === FSRS.State.Relearning;
  const missed = stepping && card.learning_steps === 0;
  if (card.state === FSRS.State.New || missed || !card.last_review) return 0;
  return levelForInterval(Math.round((card.due.getTime() - card.last_review.getTime()) / 1000));
}

// The progress entry fields for the model's card: { lvl, next } and the memory.
function entryFromCard(card) {
  const next = Math.floor(card.due.getTime() / 1000);
  return {
    lvl: levelOfCard(card),
    next: next,
    stability: card.stability,
    difficulty: card.difficulty,
    state: card.state,
    step: card.learning_steps,
    reps: card.reps,
    lapses: card.lapses,
    lastReview: card.last_review ? Math.floor(card.last_review.getTime() / 1000) : null,
    adaptiveNext: next,
  };
}

// One answer at `nowSeconds` to the card whose progress entry (or card item) is `entry`: the entry
// fields the answer sets.
function answerAdaptive(entry, correct, nowSeconds, retention) {
  const card = memoryCard(entry) || cardFromLadder(entry);
  const answered = _scheduler(retention).next(card, new Date(nowSeconds * 1000), gradeOf(correct)).card;
  return entryFromCard(answered);
}

// The card's answers in the log (one word, one mode, oldest first, undone ones left out) played
// through the model, from what the ladder knew before the first of them. Null when the log does not
// end where the entry stands (answers missing from it): the ladder's view is then the better one.
function replayReviews(reviews, entry, retention) {
  if (!Array.isArray(reviews) || reviews.length === 0) return null;
  const last = reviews[reviews.length - 1];
  if (last.levelAfter !== storedLevel(entry) || last.dueAfter !== dueOf(entry)) return null;
  const first = reviews[0];
  let card = cardFromLadder({ lvl: first.levelBefore, next: first.dueBefore });
  const f = _scheduler(retention);
  for (const review of reviews) {
    card = f.next(card, new Date(review.at), gradeOf(review.correct)).card;
  }
  return entryFromCard(card);
}

// The entry as the adaptive schedule starts from it: its own memory while that is current, else the
// replayed log, else what the ladder knows (due time kept).
function adaptiveEntry(entry, reviews, retention) {
  if (memoryCard(entry)) return entry;
  const replayed = replayReviews(reviews, entry, retention);
  if (replayed) return Object.assign({}, entry, replayed);
  const fields = entryFromCard(cardFromLadder(entry));
  return Object.assign({}, entry, fields, { lvl: storedLevel(entry) > 0 ? fields.lvl : storedLevel(entry), next: dueOf(entry), adaptiveNext: dueOf(entry) });
}

// Switching the adaptive schedule on: every entry of a mode's progress map (word → entry) that has no
// current memory gets one; `reviewsOf(word)` gives the card's answers in that mode. Answers only the
// entries that change. Entries with current memory stay as they are, so switching on twice with no
// answer between changes nothing the second time.
function switchOnProgress(progress, reviewsOf, retention) {
  const changed = {};
  for (const [word, entry] of Object.entries(progress || {})) {
    if (!entry || typeof entry !== 'object' || memoryCard(entry)) continue;
    changed[word] = adaptiveEntry(entry, reviewsOf(word), retention);
  }
  return changed;
}

// Never answered in this mode (and no due time from the deck file).
function isNewCard(item) {
  return storedLevel(item) === 0 && dueOf(item) === 0;
}

// An adaptive session: the cards due now, earliest first, then new cards in the deck's order, up to
// `limit`. Cards not yet due stay out: reviewing them early spends the learner's time for little.
function buildAdaptiveSession(items, limit, nowSeconds) {
  const sorted = cardsByDue(items);
  const due = sorted.filter((word) => !isNewCard(items[word]) && dueOf(items[word]) <= nowSeconds);
  const fresh = Object.keys(items).filter((word) => isNewCard(items[word]));
  return due.concat(fresh).slice(0, limit);
}
