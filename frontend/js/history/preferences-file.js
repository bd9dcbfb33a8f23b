// The preferences that the full reset takes, mirrored from browser storage into a file in the data
// folder, so that every backup set holds them and a restore brings them back: the streak and the
// settings record (the schedule, the desired retention and the parameters fitted to the learner,
// beside the sound and the window size). The own word list the reset also takes is a data file of its
// own there. Browser storage stays what the page reads; the file follows each change, and is written
// once at start. Only the desktop host keeps backups.
// Provides: PREFERENCES_FILE, mirrorPreferences, restoreMirroredPreferences.
// Uses: fs.js (getRuntime, fsWriteJSON, fsReadJSON), storage.js (readPreference, writePreference,
//   removePreference), settings.js (SETTINGS_KEY), streak.js (STREAK_KEY).

const PREFERENCES_FILE = 'preferences.json';

function _mirroredKeys() {
  return [SETTINGS_KEY, STREAK_KEY];
}

// Resolves once written; a file that could not be written is reported, never in the learner's way.
// With nothing to mirror the file is left alone (a first start writes no data file) unless `emptied`
// says the entries were just taken, as the reset does.
async function mirrorPreferences({ emptied = false } = {}) {
  if (getRuntime() !== 'desktop') return;
  const entries = {};
  for (const key of _mirroredKeys()) {
    const value = readPreference(key);
    if (value !== null) entries[key] = value;
  }
  if (!emptied && Object.keys(entries).length === 0) return;
  try {
    await fsWriteJSON(PREFERENCES_FILE, entries);
  } catch (e) {
    console.error(`${PREFERENCES_FILE} could not be written:`, e);
  }
}

// After a restore: the entries the restored file holds (an entry it lacks is removed, as the reset
// had it); without a readable file, browser storage stays as it is.
async function restoreMirroredPreferences() {
  const entries = await fsReadJSON(PREFERENCES_FILE, null);
  if (entries === null || typeof entries !== 'object' || Array.isArray(entries)) return;
  for (const key of _mirroredKeys()) {
    if (typeof entries[key] === 'string') writePreference(key, entries[key]);
    else removePreference(key);
  }
}
