// Fitting the adaptive schedule to one learner: the model's parameters learnt from that learner's own
// answers in one training mode, by the optimiser (vendor/fsrs-browser, run in a worker by the page),
// and kept only when they predict the learner's newest answers better than the defaults do.
// A card's answers become the optimiser's training items the way the model sees them: each answer a
// grade (wrong = Again, right = Good) and the learner's days since the card's previous answer (days
// from 04:00 to 04:00 local time, as the schedule counts them); every answer on a later day than the
// one before it is an item, holding the card's answers up to it. The check: the answers of the
// oldest 80 % of the time fit the parameters; the newest 20 % are predicted by them and by the
// defaults, scored by log loss and by the calibration error (how far the predicted chance of
// recalling is from the share recalled, over groups of like predictions).
// Provides: FIT_MIN_REVIEWS, FIT_TEST_SHARE, FIT_HINT_FACTOR, FIT_HINT_PAUSE_MS, countedReviews,
//   fitHistories, fitSplitTime, fitItems, evaluateParameters, fitIsBetter, fitParameters, fitHintDue.
// Uses: adaptive.js (memoryModel, gradeOf, usableParameters), due-day.js (learnerDayNumber, isNewCard),
//   adaptive-memory.js (isUtcOffset).
// Pure rules: no page, no clock (the caller passes the optimiser in); times in ms since the epoch.

const FIT_MIN_REVIEWS = 400;
const FIT_TEST_SHARE = 0.2;
// Settings suggests fitting again once the log holds this many times the reviews of the last fit...
const FIT_HINT_FACTOR = 1.5;
// ...and, told not now, waits this long before saying so again.
const FIT_HINT_PAUSE_MS = 30 * 86400000;
const _CALIBRATION_BINS = 20;
// A prediction of exactly 0 or 1 that turns out wrong would cost an infinite log loss.
const _CHANCE_FLOOR = 1e-6;

function _counts(review, mode) {
  return review !== null && typeof review === 'object' && !review.undone && review.mode === mode &&
    typeof review.correct === 'boolean' && Number.isFinite(review.at);
}

// The answers of `mode` the log counts (undone ones left out).
function countedReviews(reviews, mode) {
  let count = 0;
  for (const review of reviews) if (_counts(review, mode)) count++;
  return count;
}

// Each card's counted answers in `mode`, oldest first, as { at, correct, days } (days: the learner's
// days since the card's previous answer, 0 for its first). A card the log does not show from its
// first answer on (progress from before the log, a log started anew) is left out: the model cannot
// know what came before.
function fitHistories(reviews, mode) {
  const byWord = new Map();
  for (const review of reviews) {
    if (!_counts(review, mode)) continue;
    if (!byWord.has(review.word)) byWord.set(review.word, []);
    byWord.get(review.word).push(review);
  }
  const histories = [];
  for (const rows of byWord.values()) {
    rows.sort((a, b) => a.at - b.at);
    if (!isNewCard({ lvl: rows[0].levelBefore, next: rows[0].dueBefore })) continue;
    let previousDay = null;
    histories.push(rows.map((row) => {
      const day = learnerDayNumber(row.at, isUtcOffset(row.utcOffsetMin) ? row.utcOffsetMin : undefined);
      // A clock set back counts as the same day, as the schedule takes it.
      const days = previousDay === null ? 0 : Math.max(0, day - previousDay);
      previousDay = Math.max(day, previousDay === null ? day : previousDay);
      return { at: row.at, correct: row.correct, days: days };
    }));
  }
  return histories;
}

// The moment that parts the oldest (1 − FIT_TEST_SHARE) of the answers from the newest: answers from
// it on are the check.
function fitSplitTime(histories) {
  const times = histories.flatMap((history) => history.map((answer) => answer.at)).sort((a, b) => a - b);
  if (times.length === 0) return Infinity;
  return times[Math.min(times.length - 1, Math.floor(times.length * (1 - FIT_TEST_SHARE)))];
}

// The optimiser's input from the answers given before `untilMs`: { ratings, deltaTs, lengths } (each
// item's answers one after the other, its length in `lengths`) and `items`, their number.
function fitItems(histories, untilMs = Infinity) {
  const ratings = [];
  const deltaTs = [];
  const lengths = [];
  for (const history of histories) {
    for (let i = 1; i < history.length && history[i].at < untilMs; i++) {
      if (history[i].days === 0) continue;
      for (let k = 0; k <= i; k++) {
        ratings.push(gradeOf(history[k].correct));
        deltaTs.push(history[k].days);
      }
      lengths.push(i + 1);
    }
  }
  return { ratings: Uint32Array.from(ratings), deltaTs: Uint32Array.from(deltaTs), lengths: Uint32Array.from(lengths), items: lengths.length };
}

// How well `parameters` (null: the defaults) predict the answers given from `fromMs` on that came a
// day or more after the card's previous one: { answers, logLoss, rmse } (rmse: the calibration error
// over groups of predictions 5 points wide, each weighted by its answers; both null without answers).
function evaluateParameters(histories, parameters, fromMs) {
  const model = memoryModel(parameters);
  const bins = Array.from({ length: _CALIBRATION_BINS }, () => ({ predicted: 0, recalled: 0, answers: 0 }));
  let loss = 0;
  let answers = 0;
  for (const history of histories) {
    let state = null;
    for (const answer of history) {
      if (state !== null && answer.days > 0 && answer.at >= fromMs) {
        const chance = Math.min(1 - _CHANCE_FLOOR, Math.max(_CHANCE_FLOOR, model.recall(state, answer.days)));
        loss -= Math.log(answer.correct ? chance : 1 - chance);
        answers++;
        const bin = bins[Math.min(_CALIBRATION_BINS - 1, Math.floor(chance * _CALIBRATION_BINS))];
        bin.predicted += chance;
        bin.recalled += answer.correct ? 1 : 0;
        bin.answers++;
      }
      state = model.next(state, answer.days, answer.correct);
    }
  }
  if (answers === 0) return { answers: 0, logLoss: null, rmse: null };
  let squares = 0;
  for (const bin of bins) {
    if (bin.answers > 0) squares += ((bin.predicted - bin.recalled) / bin.answers) ** 2 * bin.answers;
  }
  return { answers: answers, logLoss: loss / answers, rmse: Math.sqrt(squares / answers) };
}

// Whether the fitted parameters predicted the check better than the defaults (by log loss).
function fitIsBetter(defaults, fitted) {
  return defaults.answers > 0 && fitted.logLoss !== null && fitted.logLoss < defaults.logLoss;
}

// What the optimiser answered, as a set the model takes; anything else is refused, never used.
async function _fitted(optimise, items) {
  const parameters = usableParameters(await optimise(items));
  if (!parameters) throw new Error('fit: the optimiser gave no parameter set of the schedule\'s model');
  return parameters;
}

// The whole fit of `mode` from the log's `reviews` at `nowMs`, with `optimise(items)` resolving the
// optimiser's answer for fitItems' input: { outcome, record, parameters }. outcome 'too-few' (fewer
// than FIT_MIN_REVIEWS counted answers; no record), 'kept' (the fit predicted the check no better
// than the defaults) or 'applied' (then `parameters`, fitted on every answer, as the model keeps
// them). The record says what was found: when, the answers counted, learnt from and checked, the
// scores of defaults and fit.
async function fitParameters(reviews, mode, nowMs, optimise) {
  const counted = countedReviews(reviews, mode);
  if (counted < FIT_MIN_REVIEWS) return { outcome: 'too-few', record: null, parameters: null };
  const histories = fitHistories(reviews, mode);
  const split = fitSplitTime(histories);
  const early = await _fitted(optimise, fitItems(histories, split));
  const defaults = evaluateParameters(histories, null, split);
  const fitted = evaluateParameters(histories, early, split);
  const scores = (evaluation) => ({ logLoss: evaluation.logLoss, rmse: evaluation.rmse });
  const record = {
    at: nowMs,
    reviews: counted,
    trained: histories.reduce((sum, history) => sum + history.filter((answer) => answer.at < split).length, 0),
    checked: defaults.answers,
    defaults: scores(defaults),
    fitted: scores(fitted),
    applied: fitIsBetter(defaults, fitted),
  };
  if (!record.applied) return { outcome: 'kept', record: record, parameters: null };
  const parameters = memoryModel(await _fitted(optimise, fitItems(histories))).parameters;
  return { outcome: 'applied', record: record, parameters: parameters };
}

// Whether Settings suggests fitting again: the log holds FIT_HINT_FACTOR times the reviews of the
// last fit (`lastFitReviews`; none: no fit yet, no hint), and the learner has not put the hint off
// until after `nowMs`.
function fitHintDue(lastFitReviews, reviewsNow, nowMs, hiddenUntilMs) {
  if (!(lastFitReviews > 0) || reviewsNow < FIT_HINT_FACTOR * lastFitReviews) return false;
  return !(Number(hiddenUntilMs) > nowMs);
}
