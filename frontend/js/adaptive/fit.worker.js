// The schedule's optimiser (vendor/fsrs-browser, WebAssembly), away from the page's thread: each
// message { ratings, deltaTs, lengths } (see rules/schedule-fit.js, fitItems) is answered with
// { parameters } (the model's 21) or { error }. One thread and no pool (a pool needs memory shared
// between workers, which the page does not have), so the fit is one call whose progress cannot be
// read from outside; the page ends the worker to cancel it. A module worker, served with a policy
// that lets it compile WebAssembly (its name ends in .worker.js).
import initOptimiser, { Fsrs } from '../../vendor/fsrs-browser/fsrs_browser.js';

const WASM_URL = new URL('../../vendor/fsrs-browser/fsrs_browser_bg.wasm', self.location.href);
let loaded = null;

self.onmessage = async (event) => {
  try {
    loaded = loaded || initOptimiser({ module_or_path: WASM_URL });
    await loaded;
    const { ratings, deltaTs, lengths } = event.data;
    // Learning steps are short-term answers, which the schedule's model keeps apart.
    const parameters = new Fsrs().computeParameters(ratings, deltaTs, lengths, undefined, true);
    self.postMessage({ parameters: Array.from(parameters) });
  } catch (e) {
    self.postMessage({ error: String(e && e.message ? e.message : e) });
  }
};
