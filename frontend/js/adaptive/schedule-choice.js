// Which review schedule the learner chose: the fixed ladder (the default) or the adaptive one, with
// its desired retention; both kept in the settings record. Switching the adaptive schedule on gives
// every card with progress a memory state first, from its review log where the log reaches it, else
// from its ladder level; switching off changes nothing stored, and the ladder goes on from lvl and next.
// Beside them the record keeps each training mode's own parameters, once a fit found better ones
// (adaptive/schedule-fit.js): `parameters: { flash, write }`, each 21 numbers.
// Provides: SCHEDULE_MODES, scheduleChoice, switchSchedule, giveMemoryStates, chooseRetention,
//   retentionPercentOptions.
// Uses: settings.js (loadSettings, saveSettings), storage.js (PROGRESS_MODES, loadAllWordProgress, saveProgressEntries),
// history/review-log.js (readReviews), rules/adaptive.js, rules/schedule.js (secondsOf).

const RETENTION_STEP_PERCENT = 1;
// The training modes as the log names them; each has its own memory of every card.
const SCHEDULE_MODES = ['flash', 'write'];

// { adaptive, retention, parameters: { flash, write } }; a stored retention outside the offered range
// is brought into it, and a mode's parameters are null (the defaults) unless the record holds a set
// the model takes (a progress file may bring anything).
function scheduleChoice() {
  const settings = loadSettings();
  const stored = Number(settings.retention);
  const retention = Number.isFinite(stored) ? Math.min(RETENTION_MAX, Math.max(RETENTION_MIN, stored)) : RETENTION_DEFAULT;
  const kept = settings.parameters !== null && typeof settings.parameters === 'object' ? settings.parameters : {};
  const parameters = {};
  for (const mode of SCHEDULE_MODES) parameters[mode] = usableParameters(kept[mode]);
  return { adaptive: settings.schedule === 'adaptive', retention: retention, parameters: parameters };
}

function retentionPercentOptions() {
  const options = [];
  for (let p = Math.round(RETENTION_MIN * 100); p <= Math.round(RETENTION_MAX * 100); p += RETENTION_STEP_PERCENT) options.push(p);
  return options;
}

// The log's answers by mode and word, oldest first. A log that cannot be read leaves the ladder's view.
async function _reviewsByCard() {
  const byCard = Object.fromEntries(PROGRESS_MODES.map((mode) => [mode, new Map()]));
  let reviews = [];
  try {
    reviews = await readReviews({});
  } catch (e) {
    console.error('review log:', e);
  }
  for (const review of reviews) {
    // Each mode's answers stay its own: a drilled verb form is no flashcard.
    const cards = byCard[PROGRESS_MODES.includes(review.mode) ? review.mode : 'flash'];
    if (!cards.has(review.word)) cards.set(review.word, []);
    cards.get(review.word).push(review);
  }
  return byCard;
}

// Every card with progress and no memory state gets one (also when another computer switched on).
async function giveMemoryStates() {
  const { retention, parameters } = scheduleChoice();
  const byCard = await _reviewsByCard();
  const changes = {};
  // The Verbs drill has no parameters of its own to fit: its forms go with the defaults.
  for (const mode of PROGRESS_MODES) {
    const progress = await loadAllWordProgress(mode);
    changes[mode] = switchOnProgress(progress, (word) => byCard[mode].get(word) || [], retention, secondsOf(Date.now()), parameters[mode] || null);
  }
  await saveProgressEntries(changes);
}

// Resolves once the choice is kept; rejects (nothing switched) when the memory states could not be
// stored. The states go first, so a schedule that is on always finds them.
async function switchSchedule(adaptive) {
  if (adaptive) await giveMemoryStates();
  const settings = loadSettings();
  settings.schedule = adaptive ? 'adaptive' : 'fixed';
  saveSettings(settings);
}

// Applies from the next answer: due times already given stay.
function chooseRetention(percent) {
  const value = Number(percent) / 100;
  if (!Number.isFinite(value) || value < RETENTION_MIN || value > RETENTION_MAX) return;
  const settings = loadSettings();
  settings.retention = value;
  saveSettings(settings);
}
