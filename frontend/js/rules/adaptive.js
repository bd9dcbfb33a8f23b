// The adaptive review schedule: a memory model (ts-fsrs, vendor/ts-fsrs) keeps, per card and mode,
// how stable the card is in memory and how hard it is, and makes the card due when the chance of
// recalling it has fallen to the learner's desired retention. Two grades: wrong = Again, right = Good.
// Whatever a stored entry or a log holds and whenever an answer is timed, these rules answer: a memory
// that is not valid counts as absent, and an answer before the last review finds no time elapsed.
// The model runs with its published default parameters, or with a learner's own (fitted from their
// reviews, see schedule-fit.js) where the caller passes a usable set.
// Provides: RETENTION_DEFAULT, RETENTION_MIN, RETENTION_MAX, PARAMETER_COUNT, usableParameters,
//   memoryModel, gradeOf, levelForInterval, memoryCard, cardFromLadder, levelOfCard, entryFromCard,
//   answerAdaptive, replayReviews, adaptiveEntry, switchOnProgress, buildAdaptiveSession.
// Uses: FSRS (vendor/ts-fsrs), schedule.js (INTERVALS, storedNumber, storedLevel), session.js (dueOf, cardsByDue),
//   due-day.js (isMomentMs, usableDueSeconds, localOffsetMin, learnerClockMs, isNewCard, isDueNow),
//   adaptive-memory.js (hasValidMemory, isUtcOffset).
// Pure rules: no page, no clock; callers pass the time in (whole Unix seconds, as the store keeps it)
// and the learner's UTC offset in minutes (else the offset of the machine that runs them).

const RETENTION_DEFAULT = 0.9;
const RETENTION_MIN = 0.8;
const RETENTION_MAX = 0.95;
// The model's version (FSRS-6) takes 21 parameters.
const PARAMETER_COUNT = 21;

// The ladder's first-day steps (1 and 10 minutes) are the model's learning steps, and again after a
// lapse, as the ladder starts over: one 10-minute step alone lets a learner who keeps missing a card
// slide into ever shorter memory (the simulation in bench/ shows it). No fuzz: the same answers always give the same due times (undo, replay, tests).
// The model keeps the parameters it is given within its own bounds (some bounds depend on the
// relearning steps), so `parameters` is what a set becomes here, not always what was stored.
const _schedulers = new Map();
function _scheduler(retention, parameters = null) {
  const r = Math.min(RETENTION_MAX, Math.max(RETENTION_MIN, storedNumber(retention) || RETENTION_DEFAULT));
  const w = usableParameters(parameters);
  const key = w ? `${r} ${w.join(' ')}` : String(r);
  if (!_schedulers.has(key)) {
    // Merged answers bring other computers' sets: a handful in practice, any number from a damaged file.
    if (_schedulers.size >= 64) _schedulers.clear();
    _schedulers.set(key, FSRS.fsrs(FSRS.generatorParameters({
      request_retention: r,
      learning_steps: ['1m', '10m'],
      relearning_steps: ['1m', '10m'],
      enable_fuzz: false,
      enable_short_term: true,
      w: w || undefined,
    })));
  }
  return _schedulers.get(key);
}

// A parameter set this model takes: 21 finite numbers (a plain copy), else null (the defaults).
function usableParameters(values) {
  if (!values || typeof values !== 'object' || typeof values.length !== 'number' || values.length !== PARAMETER_COUNT) return null;
  const copy = Array.from(values, Number);
  return copy.every(Number.isFinite) ? copy : null;
}

// The model as the schedule runs it with `parameters` (null: the defaults), for looking at a card's
// history without scheduling it: `parameters` as the model keeps them; `next(state, days, correct)`
// the memory ({ stability, difficulty }, null before the first answer) after an answer given `days`
// learner's days after the previous one; `recall(state, days)` the chance of recalling it then.
function memoryModel(parameters = null) {
  const f = _scheduler(RETENTION_DEFAULT, parameters);
  return {
    parameters: Array.from(f.parameters.w),
    next: (state, days, correct) => f.next_state(state, days, gradeOf(correct)),
    recall: (state, days) => f.forgetting_curve(days, state.stability),
  };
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

// What the ladder knows of a card, as the model can take it: a level below 0 counts as 0 and one no
// answers could reach as a million; a due time is a whole second, 0 when no Date can hold it.
const _LARGEST_LEVEL = 1e6;
function _ladderState(entry) {
  return { level: Math.min(Math.max(0, storedLevel(entry)), _LARGEST_LEVEL), next: Math.floor(usableDueSeconds(entry)) };
}

// The model's card kept in `entry`, or null when there is none, when it is not valid (or its last
// review lies after `nowSeconds`, when given), or when the ladder has moved the card since.
function memoryCard(entry, nowSeconds = Infinity) {
  if (!hasValidMemory(entry, nowSeconds) || entry.adaptiveNext !== dueOf(entry)) return null;
  const { stability, difficulty, state, step, reps, lapses, lastReview, adaptiveNext } = entry;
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
function cardFromLadder(entry, parameters = null) {
  const { level, next } = _ladderState(entry);
  const empty = FSRS.createEmptyCard(new Date(0));
  if (level <= 0) return empty;
  const f = _scheduler(RETENTION_DEFAULT, parameters);
  const interval = INTERVALS[Math.min(level, INTERVALS.length - 1)];
  const learning = level < 3;
  return Object.assign(empty, {
    due: new Date(next * 1000),
    stability: learning ? f.init_stability(FSRS.Rating.Good) : interval / 86400,
    difficulty: f.init_difficulty(FSRS.Rating.Good),
    learning_steps: learning ? 1 : 0,
    reps: level,
    state: learning ? FSRS.State.Learning : FSRS.State.Review,
    // A due time the ladder never gave (before 1970 and one interval) puts the last review at 1970.
    last_review: new Date(Math.max(0, next - interval) * 1000),
  });
}

// One answer at `atMs` through the model, on the learner's days. The model counts the days between
// two reviews by their UTC dates, so each moment is moved to where its UTC date is the learner's day
// at the UTC offset in force then (`lastOffsetMin` at the last review, undefined for this machine's;
// `offsetMin` now): learning steps at 23:55 and 00:06 stay on one day, and a replay in another time
// zone counts the same days. An answer timed before the last review (a clock set back, a file from a
// machine with a wrong clock) finds no time elapsed.
function _answerCard(card, lastOffsetMin, correct, atMs, offsetMin, retention, parameters) {
  const shift = learnerClockMs(atMs, offsetMin) - atMs;
  const now = atMs + shift;
  const moved = Object.assign({}, card, { due: new Date(card.due.getTime() + shift) });
  if (card.last_review) {
    moved.last_review = new Date(Math.min(learnerClockMs(card.last_review.getTime(), lastOffsetMin), now));
  }
  const answered = _scheduler(retention, parameters).next(moved, new Date(now), gradeOf(correct)).card;
  return Object.assign(answered, { due: new Date(answered.due.getTime() - shift), last_review: new Date(atMs) });
}

function _offsetOr(offsetMin, atMs) {
  return isUtcOffset(offsetMin) ? offsetMin : localOffsetMin(atMs);
}

// Level 0 after a miss and for a new card; else the ladder level of the interval the model gave. A
// card waits in the first step (1 minute) only after Again; a right answer moves it to the second.
function levelOfCard(card) {
  const stepping = card.state === FSRS.State.Learning || card.state === FSRS.State.Relearning;
  const missed = stepping && card.learning_steps === 0;
  if (card.state === FSRS.State.New || missed || !card.last_review) return 0;
  return levelForInterval(Math.round((card.due.getTime() - card.last_review.getTime()) / 1000));
}

// The progress entry fields for the model's card: { lvl, next } and the memory; `offsetMin` is the
// learner's UTC offset at its last review (null when unknown).
function entryFromCard(card, offsetMin = null) {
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
    lastReviewUtcOffsetMin: card.last_review && isUtcOffset(offsetMin) ? offsetMin : null,
  };
}

// One answer at `nowSeconds` (the learner's UTC offset then: `utcOffsetMin`) to the card whose
// progress entry (or card item) is `entry`, whatever it holds: the entry fields the answer sets.
// `parameters`: the mode's own (null: the defaults).
function answerAdaptive(entry, correct, nowSeconds, retention, utcOffsetMin, parameters = null) {
  const atMs = nowSeconds * 1000;
  const offset = _offsetOr(utcOffsetMin, atMs);
  const memory = memoryCard(entry);
  const lastOffset = memory && isUtcOffset(entry.lastReviewUtcOffsetMin) ? entry.lastReviewUtcOffsetMin : undefined;
  return entryFromCard(_answerCard(memory || cardFromLadder(entry, parameters), lastOffset, correct, atMs, offset, retention, parameters), offset);
}

function _isPlayable(review) {
  return review !== null && typeof review === 'object' && isMomentMs(review.at) && typeof review.correct === 'boolean';
}

// The card's answers in the log (one word, one mode, oldest first, undone ones left out) played
// through the model, from what the ladder knew before the first of them; each answer on the day of
// the UTC offset it was given at (a row from before offsets were kept: this machine's), at the whole
// second the store kept. Null when a row cannot be played (no time, no answer) or the log does not
// end where the entry stands (answers missing from it): the ladder's view is then the better one.
function replayReviews(reviews, entry, retention, parameters = null) {
  if (!Array.isArray(reviews) || reviews.length === 0 || !reviews.every(_isPlayable)) return null;
  const last = reviews[reviews.length - 1];
  if (last.levelAfter !== storedLevel(entry) || last.dueAfter !== dueOf(entry)) return null;
  const first = reviews[0];
  let card = cardFromLadder({ lvl: first.levelBefore, next: first.dueBefore }, parameters);
  let lastOffset;
  for (const review of reviews) {
    const atMs = Math.floor(review.at / 1000) * 1000;
    const offset = _offsetOr(review.utcOffsetMin, atMs);
    card = _answerCard(card, lastOffset, review.correct, atMs, offset, retention, parameters);
    lastOffset = offset;
  }
  return entryFromCard(card, lastOffset);
}

// The entry as the adaptive schedule starts from it: its own memory while that is current (and its
// last review not after `nowSeconds`), else the replayed log, else what the ladder knows (due time kept).
function adaptiveEntry(entry, reviews, retention, nowSeconds = Infinity, parameters = null) {
  if (memoryCard(entry, nowSeconds)) return entry;
  const replayed = replayReviews(reviews, entry, retention, parameters);
  if (replayed) return Object.assign({}, entry, replayed);
  const { level, next } = _ladderState(entry);
  const fields = entryFromCard(cardFromLadder(entry, parameters));
  return Object.assign({}, entry, fields, { lvl: level > 0 ? fields.lvl : 0, next: next, adaptiveNext: next });
}

// Switching the adaptive schedule on at `nowSeconds`: every entry of a mode's progress map (word →
// entry) that has no current, valid memory gets one; `reviewsOf(word)` gives the card's answers in
// that mode. Answers only the entries that change. Entries with current memory stay as they are, so
// switching on twice with no answer between changes nothing the second time.
function switchOnProgress(progress, reviewsOf, retention, nowSeconds = Infinity, parameters = null) {
  const changed = [];
  for (const [word, entry] of Object.entries(progress || {})) {
    if (!entry || typeof entry !== 'object' || memoryCard(entry, nowSeconds)) continue;
    changed.push([word, adaptiveEntry(entry, reviewsOf(word), retention, nowSeconds, parameters)]);
  }
  // Made from entries, so a word such as "__proto__" is a key like any other.
  return Object.fromEntries(changed);
}

// An adaptive session: the cards due now by the one due rule (see due-day.js), earliest first, then
// new cards in the deck's order, up to `limit`. Cards not yet due stay out: reviewing them early
// spends the learner's time for little.
function buildAdaptiveSession(items, limit, nowSeconds) {
  const nowMs = nowSeconds * 1000;
  const due = cardsByDue(items).filter((word) => isDueNow(items[word], nowMs));
  const fresh = Object.keys(items).filter((word) => isNewCard(items[word]));
  return due.concat(fresh).slice(0, limit);
}
