// What the adaptive schedule keeps of a card beside lvl and next in its progress entry, and whether a
// stored one can be trusted. Progress files travel between machines and people, so a memory may hold
// anything; one that is not valid counts as absent and the card starts from what the ladder knows.
// Provides: MEMORY_FIELDS, STABILITY_MIN_DAYS, STABILITY_MAX_DAYS, UTC_OFFSET_MAX_MIN, isUtcOffset,
//   hasValidMemory, withoutMemory. Uses: due-day.js (isMomentMs).

// adaptiveNext is the due time the model gave: while next still equals it, no ladder answer has
// moved the card since, and the memory is the card's own. lastReviewUtcOffsetMin is the learner's
// UTC offset at the last review, so its day is the same wherever the card is answered next.
const MEMORY_FIELDS = ['stability', 'difficulty', 'state', 'step', 'reps', 'lapses', 'lastReview', 'adaptiveNext', 'lastReviewUtcOffsetMin'];

// The model's own bounds: a stability (days) below the floor or a difficulty outside 1–10 it refuses.
const STABILITY_MIN_DAYS = 0.001;
const STABILITY_MAX_DAYS = 36500;
const DIFFICULTY_MIN = 1;
const DIFFICULTY_MAX = 10;
const MEMORY_STATE_MAX = 3;
// UTC−12 to UTC+14, in minutes.
const UTC_OFFSET_MAX_MIN = 14 * 60;

function _isRecordLike(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function _isCount(value) {
  return Number.isInteger(value) && value >= 0;
}

function isUtcOffset(value) {
  return Number.isInteger(value) && Math.abs(value) <= UTC_OFFSET_MAX_MIN;
}

// Every memory field within what the model accepts; lastReview (required once the card has been
// reviewed) not after `nowSeconds` when that is given. An entry whose ladder answer has since moved
// it (adaptiveNext ≠ next) still has a valid memory, only not a current one.
function hasValidMemory(entry, nowSeconds = Infinity) {
  if (!_isRecordLike(entry)) return false;
  const { stability, difficulty, state, step, reps, lapses, lastReview, adaptiveNext, lastReviewUtcOffsetMin } = entry;
  if (!(_isCount(state) && state <= MEMORY_STATE_MAX) || !_isCount(step) || !_isCount(reps) || !_isCount(lapses)) return false;
  // A card the model has never reviewed may hold no stability and difficulty yet (both 0).
  const unset = state === 0 && stability === 0 && difficulty === 0;
  if (!unset && !(typeof stability === 'number' && stability >= STABILITY_MIN_DAYS && stability <= STABILITY_MAX_DAYS)) return false;
  if (!unset && !(typeof difficulty === 'number' && difficulty >= DIFFICULTY_MIN && difficulty <= DIFFICULTY_MAX)) return false;
  if (!isMomentMs(adaptiveNext * 1000)) return false;
  // A card the model has never reviewed (state 0) has no last review.
  const hasLastReview = lastReview !== null && lastReview !== undefined;
  if (hasLastReview ? !(isMomentMs(lastReview * 1000) && lastReview <= nowSeconds) : state !== 0) return false;
  return lastReviewUtcOffsetMin === undefined || lastReviewUtcOffsetMin === null || isUtcOffset(lastReviewUtcOffsetMin);
}

// A copy of `entry` without the memory fields.
function withoutMemory(entry) {
  const kept = Object.assign({}, entry);
  for (const field of MEMORY_FIELDS) delete kept[field];
  return kept;
}
