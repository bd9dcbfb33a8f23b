// Sync through a folder, the page's side (desktop only): this computer's events go to the host after
// each answer (once the next card is drawn, so the answer itself waits for nothing), after an undo and
// before a full reset; other computers' events are merged at start, when the host sees the folder
// change, and every few minutes. The host keeps the files and the review log; the page replays each
// word it names (rules/sync-merge.js) and writes the result through the normal store.
// Provides: isSyncAvailable, startSync, syncSoon, syncMergeNow, syncBeforeReset, syncConfigure,
//   syncState, onSyncChange.
// Uses: fs.js (getRuntime), storage.js (loadAllWordProgress, saveSyncedEntries), rules/sync-merge.js,
//   adaptive/schedule-choice.js (scheduleChoice), streak.js, router.js (showNotice), i18n.js.

const SYNC_MERGE_EVERY_MS = 3 * 60 * 1000;
// Answers given in quick succession travel together.
const SYNC_APPEND_DELAY_MS = 400;
// Baselines sent per call when sync is turned on, so one call never carries a huge list.
const SYNC_BASELINE_BATCH = 2000;

let _syncAppendTimer = null;
let _syncRunning = Promise.resolve();
let _syncLastState = null;
const _syncListeners = [];

function isSyncAvailable() {
  return getRuntime() === 'desktop';
}

// One sync step at a time: an append never overtakes a merge, nor two merges each other.
function _syncQueue(task) {
  const next = _syncRunning.then(task, task);
  _syncRunning = next.catch(() => {});
  return next;
}

function _syncRetention() {
  return typeof scheduleChoice === 'function' ? scheduleChoice().retention : undefined;
}

// Whoever shows the state (the settings page) hears of every new one.
function onSyncChange(listener) {
  _syncListeners.push(listener);
}

function _syncTell(state) {
  _syncLastState = Object.assign({}, _syncLastState || {}, state);
  for (const listener of _syncListeners) {
    try {
      listener(_syncLastState);
    } catch (e) {
      console.error('sync listener:', e);
    }
  }
}

async function syncState() {
  const state = await __HOST_BRIDGE__.invoke('sync_state', {});
  _syncTell(state);
  return state;
}

// After an answer or an undo: the review log's new rows become events a moment later.
function syncSoon() {
  if (!isSyncAvailable()) return;
  clearTimeout(_syncAppendTimer);
  _syncAppendTimer = setTimeout(() => {
    _syncAppendTimer = null;
    _syncQueue(() => __HOST_BRIDGE__.invoke('sync_append', { retention: _syncRetention() }))
      .then((answer) => {
        if (answer && answer.problem !== undefined) _syncTell({ problem: answer.problem });
      })
      .catch((e) => console.error('sync append:', e));
  }, SYNC_APPEND_DELAY_MS);
}

// The reset event is in the folder before anything is cleared here: a kill in between leaves the
// reset to be carried out again, never a clearing the other computers do not hear of.
async function syncBeforeReset() {
  if (!isSyncAvailable()) return;
  await _syncQueue(() => __HOST_BRIDGE__.invoke('sync_append', { events: [{ type: 'reset', key: JSON.stringify(['reset']), body: {} }] }));
}

// Turning on (or moving to another folder) sends the baselines first, then merges what the folder holds.
async function syncConfigure(changes) {
  const state = await __HOST_BRIDGE__.invoke('sync_configure', changes);
  _syncTell(state);
  if (state.baselinesWanted) await _sendBaselines();
  if (state.enabled && !state.problem) await syncMergeNow();
  return state;
}

// One baseline per progress entry: progress that no review explains travels as it stands.
async function _sendBaselines() {
  const events = [];
  for (const mode of ['flash', 'write']) {
    const progress = await loadAllWordProgress(mode);
    for (const [word, entry] of Object.entries(progress)) {
      if (entry === null || typeof entry !== 'object') continue;
      events.push({ type: 'baseline', key: JSON.stringify(['p', mode, word]), body: { word: word, mode: mode, entry: entry } });
    }
  }
  for (let start = 0; start < events.length; start += SYNC_BASELINE_BATCH) {
    await _syncQueue(() =>
      __HOST_BRIDGE__.invoke('sync_append', { retention: _syncRetention(), events: events.slice(start, start + SYNC_BASELINE_BATCH) }));
  }
}

function _progressKeyParts(key) {
  try {
    const parts = JSON.parse(key);
    return Array.isArray(parts) ? parts : null;
  } catch (e) {
    return null;
  }
}

// What the host read is replayed and written; the keys done are those whose result is stored (the
// device names need nothing), so a kind the page does not take yet waits for a later version.
async function _mergeOnce() {
  const answer = await __HOST_BRIDGE__.invoke('sync_merge', { retention: _syncRetention() });
  _syncTell({ enabled: answer.enabled, problem: answer.problem, devices: answer.devices, lastMerge: answer.lastMerge });
  if (!answer.enabled || answer.problem) return answer;
  const groups = answer.groups || {};
  const progress = {};
  if (answer.resetIsNew) {
    for (const mode of ['flash', 'write']) progress[mode] = await loadAllWordProgress(mode);
  }
  const entries = syncProgressEntries(groups, answer.reset, answer.resetIsNew, progress);
  await saveSyncedEntries(entries);
  const done = Object.keys(groups).filter((key) => {
    const parts = _progressKeyParts(key);
    return parts && (parts[0] === 'p' || parts[0] === 'n' || parts[0] === 'reset');
  });
  await __HOST_BRIDGE__.invoke('sync_merge_done', { keys: done, reset: answer.reset ? answer.reset.id : null });
  if (Array.isArray(answer.arrived) && answer.arrived.length && typeof loadStreak === 'function') {
    const today = new Date().toISOString().slice(0, 10);
    const before = loadStreak();
    const after = streakAfterSync(before, answer.arrived, today);
    if (after !== before) {
      saveStreak(after);
      if (typeof renderStreak === 'function') renderStreak(after);
    }
  }
  if (answer.resetIsNew) showNotice(__('sync.notice.reset_arrived'));
  return answer;
}

function syncMergeNow() {
  if (!isSyncAvailable()) return Promise.resolve(null);
  return _syncQueue(_mergeOnce).catch((e) => {
    console.error('sync merge:', e);
    return null;
  });
}

// At start, then every few minutes, and whenever the host tells of a change in the folder.
function startSync() {
  if (!isSyncAvailable()) return;
  // The state first: its answer points the host's folder watch at the folder.
  syncState().catch((e) => console.error('sync state:', e)).then(() => syncMergeNow());
  setInterval(syncMergeNow, SYNC_MERGE_EVERY_MS);
  window.addEventListener('lexivo-sync-folder-changed', () => syncMergeNow());
}
