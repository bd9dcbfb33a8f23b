// The whole fit away from the page's thread: the page posts the review log's rows of the mode as
// JSON texts of an array each, in pages ({ reviewTexts, mode, nowMs }; parsed and put in time order
// here, so the page never builds them) and gets
// back what rules/schedule-fit.js's fitParameters found ({ outcome, record, parameters }) or
// { error }; once, at its start, it posts { started: true }. Building each card's history, the
// optimiser's items, both optimiser runs (vendor/fsrs-browser, WebAssembly) and the scores all run
// here, so the page stays free to answer cards while a fit runs. One thread and no pool (a pool needs
// memory shared between workers, which the page does not have), so a fit's progress cannot be read
// from outside; the page ends the worker to cancel it. A classic worker, so that it loads the very
// rule scripts the page loads; the optimiser is an ES module, imported. Served with a policy that lets
// it compile WebAssembly (its name ends in .worker.js).
importScripts(
  '../rules/schedule.js', '../rules/session.js', '../rules/due-day.js', '../rules/adaptive-memory.js',
  '../../vendor/ts-fsrs/index.umd.js', '../rules/adaptive.js', '../rules/schedule-fit.js');

// Tells the page the worker's thread is running (the page has its priority lowered).
self.postMessage({ started: true });

let optimiserLoaded = null;

function loadOptimiser() {
  optimiserLoaded = optimiserLoaded || import('../../vendor/fsrs-browser/fsrs_browser.js').then(async (optimiser) => {
    await optimiser.default({ module_or_path: new URL('../../vendor/fsrs-browser/fsrs_browser_bg.wasm', self.location.href) });
    return optimiser;
  });
  return optimiserLoaded;
}

self.onmessage = async (event) => {
  try {
    const { reviewTexts, mode, nowMs } = event.data;
    const reviews = [].concat(...reviewTexts.map((text) => JSON.parse(text)));
    reviews.sort((a, b) => a.at - b.at || a.id - b.id);
    const { Fsrs } = await loadOptimiser();
    // Learning steps are short-term answers, which the schedule's model keeps apart.
    const optimise = (items) => Array.from(new Fsrs().computeParameters(items.ratings, items.deltaTs, items.lengths, undefined, true));
    self.postMessage(await fitParameters(reviews, mode, nowMs, optimise));
  } catch (e) {
    self.postMessage({ error: String(e && e.message ? e.message : e) });
  }
};
