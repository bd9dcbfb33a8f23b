// Fitting the adaptive schedule to the learner, one training mode at a time, in a worker
// (adaptive/fit.worker.js, which runs rules/schedule-fit.js): the mode's answers in the review log
// teach the optimiser on the oldest 80 % of the time; its parameters and the defaults then predict
// the newest 20 %, and only when its own predict better is it run again on every answer and the
// result kept, with the schedule settings, as the mode's parameters (used from the next session on). Every fit leaves a record of what it found,
// which Settings shows. One fit at a time, in a worker kept for the next; cancelling ends the worker
// and changes nothing.
// Provides: FIT_WORKER_URL, modeReviewCount, runningScheduleFit, runScheduleFit, cancelScheduleFit,
//   forgetScheduleParameters, putOffFitHint.
// Uses: fs.js (getRuntime), settings.js (loadSettings, saveSettings), history/review-log.js
//   (readReviewTexts, readDayFigures), rules/schedule-fit.js (FIT_HINT_PAUSE_MS); adaptive/fit.worker.js.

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

// The worker lives on from one fit to the next: a new one would fetch and compile the optimiser's
// WebAssembly again, which takes fits run back to back most of their time and slows the answers
// given meanwhile. It is ended when a fit is cancelled (the only way to stop a fit
// in it), when it fails, and after a minute without a fit, so an idle page does not keep its memory.
const FIT_WORKER_IDLE_MS = 60000;

let _fitWorker = null; // { worker, idleTimer }

function _endFitWorker() {
  if (!_fitWorker) return;
  clearTimeout(_fitWorker.idleTimer);
  _fitWorker.worker.terminate();
  _fitWorker = null;
}

// On two processors the worker's computation would keep the page's thread waiting for one between
// its tasks, so the desktop host lowers the worker thread's priority once the worker has started
// (its first message says so; before that the thread may not exist yet). Nothing depends on it.
function _lowerOnStart(event) {
  if (!event.data || !event.data.started) return;
  event.target.removeEventListener('message', _lowerOnStart);
  if (getRuntime() !== 'desktop') return;
  __HOST_BRIDGE__.invoke('lower_worker_priority', {}).catch((e) => console.error('lower_worker_priority failed:', e));
}

function _takeFitWorker() {
  if (!_fitWorker) {
    _fitWorker = { worker: new Worker(FIT_WORKER_URL), idleTimer: null };
    _fitWorker.worker.addEventListener('message', _lowerOnStart);
  }
  clearTimeout(_fitWorker.idleTimer);
  return _fitWorker.worker;
}

function _putAsideFitWorker() {
  _fitWorker.idleTimer = setTimeout(_endFitWorker, FIT_WORKER_IDLE_MS);
}

// The whole fit (rules/schedule-fit.js, fitParameters) in the fit worker. The mode's rows travel as
// the JSON texts the log gave, which the worker parses: the page's thread never holds them as
// objects, so a fit costs it no long task.
function _fitInWorker(reviewTexts, mode, run) {
  if (run.cancelled) return Promise.reject(_cancelled());
  return new Promise((resolve, reject) => {
    const worker = _takeFitWorker();
    const finish = (settle, value, workerStillGood) => {
      worker.onmessage = null;
      worker.onerror = null;
      run.stop = null;
      if (workerStillGood) _putAsideFitWorker();
      else _endFitWorker();
      settle(value);
    };
    run.stop = () => finish(reject, _cancelled(), false);
    worker.onmessage = (event) => {
      const answer = event.data || {};
      if (answer.started) return;
      if (typeof answer.outcome === 'string') finish(resolve, answer, true);
      else finish(reject, new Error(`fit: ${answer.error || 'no answer'}`), false);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      finish(reject, new Error(`fit: ${event.message || 'the worker failed'}`), false);
    };
    worker.postMessage({ reviewTexts: reviewTexts, mode: mode, nowMs: Date.now() });
  });
}

function _changeSettings(change) {
  const settings = loadSettings();
  change(settings);
  saveSettings(settings);
}

// Fits `mode` (see rules/schedule-fit.js, fitParameters) and keeps what it found: the record, and the
// parameters when they are better. Resolves { outcome, record }; rejects when cancelled
// (error.cancelled) or when the log or the optimiser failed, changing nothing.
async function runScheduleFit(mode) {
  if (_fitRun) throw new Error('fit: one is running already');
  const run = { mode: mode, startedMs: Date.now(), cancelled: false, stop: null };
  _fitRun = run;
  try {
    const reviewTexts = await readReviewTexts({ mode: mode });
    const { outcome, record, parameters } = await _fitInWorker(reviewTexts, mode, run);
    if (record) {
      _changeSettings((settings) => {
        settings.fits = Object.assign({}, settings.fits, { [mode]: record });
        if (parameters) settings.parameters = Object.assign({}, settings.parameters, { [mode]: parameters });
      });
    }
    return { outcome: outcome, record: record };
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
