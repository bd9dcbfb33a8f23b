// Fitting the adaptive schedule to the learner, one training mode at a time: the mode's answers in
// the review log teach the optimiser (in a worker, adaptive/fit.worker.js) on the oldest 80 % of the
// time; its parameters and the defaults then predict the newest 20 %, and only when its own predict
// better is it run again on every answer and the result kept, with the schedule settings, as the
// mode's parameters (used from the next session on). Every fit leaves a record of what it found,
// which Settings shows. One fit at a time; cancelling ends the worker and changes nothing.
// Provides: FIT_WORKER_URL, modeReviewCount, runningScheduleFit, runScheduleFit, cancelScheduleFit,
//   forgetScheduleParameters, putOffFitHint.
// Uses: settings.js (loadSettings, saveSettings), history/review-log.js (readReviews, readDayFigures),
//   rules/schedule-fit.js, rules/adaptive.js (usableParameters, memoryModel).

const FIT_WORKER_URL = 'js/adaptive/fit.worker.js';

let _fitRun = null;

// How many counted answers (undone ones left out) the log holds in `mode`.
async function modeReviewCount(mode) {
  const figures = await readDayFigures({ mode: mode, from: Date.now(), words: null });
  return Number(figures.total) || 0;
}

// { mode, startedMs } of the fit running now, or null.
function runningScheduleFit() {
  return _fitRun ? { mode: _fitRun.mode, startedMs: _fitRun.startedMs } : null;
}

function _cancelled() {
  return Object.assign(new Error('the fit was cancelled'), { cancelled: true });
}

// One optimiser call in a worker of its own, ended when it answers or when the fit is cancelled.
function _optimise(items, run) {
  if (run.cancelled) return Promise.reject(_cancelled());
  return new Promise((resolve, reject) => {
    const worker = new Worker(FIT_WORKER_URL, { type: 'module' });
    const finish = (settle, value) => {
      worker.terminate();
      run.stop = null;
      settle(value);
    };
    run.stop = () => finish(reject, _cancelled());
    worker.onmessage = (event) => {
      const answer = event.data || {};
      if (Array.isArray(answer.parameters)) finish(resolve, answer.parameters);
      else finish(reject, new Error(`fit: ${answer.error || 'no answer'}`));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      finish(reject, new Error(`fit: ${event.message || 'the worker failed'}`));
    };
    worker.postMessage(items, [items.ratings.buffer, items.deltaTs.buffer, items.lengths.buffer]);
  });
}

// What the optimiser answered, as a set the model takes; anything else is refused, never used.
async function _fittedParameters(items, run) {
  const parameters = usableParameters(await _optimise(items, run));
  if (!parameters) throw new Error('fit: the optimiser gave no parameter set of the schedule\'s model');
  return parameters;
}

function _scores(evaluation) {
  return { logLoss: evaluation.logLoss, rmse: evaluation.rmse };
}

function _changeSettings(change) {
  const settings = loadSettings();
  change(settings);
  saveSettings(settings);
}

// Fits `mode` and resolves { outcome, record }: outcome 'applied' (better parameters now in use),
// 'kept' (none better: nothing changed) or 'too-few' (fewer than FIT_MIN_REVIEWS answers; no record).
// Rejects when cancelled (error.cancelled) or when the log or the optimiser failed.
async function runScheduleFit(mode) {
  if (_fitRun) throw new Error('fit: one is running already');
  const run = { mode: mode, startedMs: Date.now(), cancelled: false, stop: null };
  _fitRun = run;
  try {
    const reviews = await readReviews({});
    if (run.cancelled) throw _cancelled();
    const counted = countedReviews(reviews, mode);
    if (counted < FIT_MIN_REVIEWS) return { outcome: 'too-few', record: null };
    const histories = fitHistories(reviews, mode);
    const split = fitSplitTime(histories);
    const early = await _fittedParameters(fitItems(histories, split), run);
    const defaults = evaluateParameters(histories, null, split);
    const fitted = evaluateParameters(histories, early, split);
    const record = {
      at: Date.now(),
      reviews: counted,
      trained: histories.reduce((sum, history) => sum + history.filter((answer) => answer.at < split).length, 0),
      checked: defaults.answers,
      defaults: _scores(defaults),
      fitted: _scores(fitted),
      applied: fitIsBetter(defaults, fitted),
    };
    const parameters = record.applied ? memoryModel(await _fittedParameters(fitItems(histories), run)).parameters : null;
    _changeSettings((settings) => {
      settings.fits = Object.assign({}, settings.fits, { [mode]: record });
      if (parameters) settings.parameters = Object.assign({}, settings.parameters, { [mode]: parameters });
    });
    return { outcome: record.applied ? 'applied' : 'kept', record: record };
  } finally {
    if (_fitRun === run) _fitRun = null;
  }
}

function cancelScheduleFit() {
  if (!_fitRun) return;
  _fitRun.cancelled = true;
  if (_fitRun.stop) _fitRun.stop();
}

// "Back to default parameters": the mode's own are forgotten; the record of the last fit stays.
function forgetScheduleParameters(mode) {
  _changeSettings((settings) => {
    const kept = Object.assign({}, settings.parameters);
    delete kept[mode];
    settings.parameters = kept;
  });
}

function putOffFitHint(nowMs) {
  _changeSettings((settings) => {
    settings.fitHintHiddenUntil = nowMs + FIT_HINT_PAUSE_MS;
  });
}
