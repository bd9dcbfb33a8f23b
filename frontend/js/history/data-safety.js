// What keeps the learner's data safe beyond one write: the daily backup and the check of the data
// files at start, the backups and the progress file in Settings (export, import, restore), and the
// notices that say when something could not be stored.
// Provides: backupToday, startDataSafety, openDataFolderAction, dataSafetySectionsHtml, fillBackupList,
// exportProgress, importProgress, restoreBackupSet, backupBeforeReset, collectPreferences.
// Uses: fs.js, storage.js, history/review-log.js, history/preferences-file.js, rules/progress-file.js,
// router.js (showNotice, showConfirm), sync/sync-store.js (syncBeforeReplace, syncAfterReplace).

// The preferences a progress file carries; the rest of browser storage is the data files' own.
const EXPORTED_PREFERENCES = ['lx_theme', 'lx_lang', 'lx_settings', 'lx_streak'];
const IMPORT_PROBLEMS = { malformed: 'import.malformed', truncated: 'import.truncated', foreign: 'import.foreign', future: 'import.future' };

function _hasBackups() {
  return getRuntime() === 'desktop';
}

// Only the desktop host can show the data folder.
function openDataFolderAction() {
  if (getRuntime() !== 'desktop') return undefined;
  return {
    label: __('notice.open_folder'),
    run: () => __HOST_BRIDGE__.invoke('open_data_folder', {}).catch((e) => console.error('open_data_folder failed:', e)),
  };
}

function _noticeError(prefix, error, after = null) {
  console.error(prefix, error);
  showNotice(__('notice.not_saved'), undefined, { after: after });
}

// The day's backup, in the background; the host makes at most one a day and none of an empty data
// folder. Asked at start and again after each finished session: on a learner's first day there was
// nothing to back up at start, and that day's answers should not wait for the next start.
function backupToday() {
  if (!_hasBackups()) return;
  // The preferences' file first, so that the day's set holds them as they are.
  mirrorPreferences()
    .then(() => __HOST_BRIDGE__.invoke('backup_daily', {}))
    .catch((e) => console.error('daily backup failed:', e));
}

// At start: the day's backup and a look at the data files, so a damaged one is kept aside and
// reported now, not at the first answer, and an unreadable one is named at once.
async function startDataSafety() {
  backupToday();
  for (const filename of [DATA_FILE, CUSTOM_LIST_FILE]) {
    // Read through the store, which keeps what it read: the deck list's reads then ask only whether
    // the file changed.
    let entry;
    try {
      entry = await _enqueueStore(() => _currentEntry(filename));
    } catch (e) {
      continue; // no data folder: nothing stored yet
    }
    if (entry.error) {
      console.error(`${filename} cannot be read: ${entry.error}`);
      showNotice(__format('notice.unreadable', { name: filename }), openDataFolderAction());
    } else if (entry.damaged) {
      try {
        await _changeFile(filename, (value) => value); // keeps the bytes aside, then stores the empty value
      } catch (e) {
        _noticeError(`${filename} could not be kept aside:`, e);
      }
    }
  }
}

function collectPreferences() {
  const preferences = {};
  for (const key of EXPORTED_PREFERENCES) {
    const value = readPreference(key);
    if (value !== null) preferences[key] = value;
  }
  return preferences;
}

// A language the page does not speak is ignored: the learner's own choice stays.
function _applyPreferences(preferences) {
  for (const key of EXPORTED_PREFERENCES) {
    if (key === I18N_STORAGE_KEY && typeof preferences[key] === 'string' && !SUPPORTED_LANGS.includes(preferences[key])) continue;
    if (typeof preferences[key] === 'string') writePreference(key, preferences[key]);
    else removePreference(key);
  }
}

// ---- Settings ----

function _dateTimeText(ms) {
  return new Date(ms).toLocaleString(formatLocale(), { dateStyle: 'medium', timeStyle: 'short' });
}

function dataSafetySectionsHtml() {
  let html =
    '<div class="settings-section"><div class="settings-item">' +
    '<div class="settings-item-info">' +
    `<div class="settings-item-label">${escapeHtml(__('page.settings.transfer'))}</div>` +
    `<div class="settings-item-desc">${escapeHtml(__('page.settings.transfer_desc'))}</div></div>` +
    '<div class="settings-actions">' +
    `<button class="settings-btn" id="export-progress" onclick="exportProgress()">${escapeHtml(__('page.settings.export_btn'))}</button>` +
    `<button class="settings-btn" id="import-progress" onclick="importProgress()">${escapeHtml(__('page.settings.import_btn'))}</button>` +
    '</div></div></div>';
  if (_hasBackups()) {
    html +=
      '<div class="settings-section"><div class="settings-item backup-box"><div class="settings-item-info">' +
      `<div class="settings-item-label">${escapeHtml(__('page.settings.backups'))}</div>` +
      `<div class="settings-item-desc">${escapeHtml(__('page.settings.backups_desc'))}</div></div>` +
      '<ul class="backup-list" id="backup-list" aria-busy="true"></ul></div>';
  }
  return html;
}

async function fillBackupList() {
  const list = document.getElementById('backup-list');
  if (!list) return;
  let sets = [];
  try {
    sets = await __HOST_BRIDGE__.invoke('backups_list', {});
  } catch (e) {
    console.error('backups_list failed:', e);
  }
  if (!list.isConnected) return;
  list.innerHTML = sets.length
    ? sets
        .map((set) => {
          const date = _dateTimeText(set.made);
          const reason = __(`page.settings.backup_reason.${set.reason}`);
          const count = (n) => Number(n).toLocaleString(formatLocale());
          const figures = __format('page.settings.backup_row', { words: count(set.words), reviews: count(set.reviews) });
          return (
            `<li class="backup-row" data-backup="${escapeAttr(set.name)}">` +
            `<span class="backup-date">${escapeHtml(date)}</span>` +
            `<span class="backup-figures">${escapeHtml(reason)} · ${escapeHtml(figures)}</span>` +
            `<button class="settings-btn backup-restore" data-name="${escapeAttr(set.name)}" data-date="${escapeAttr(date)}"` +
            ` onclick="restoreBackupSet(this.dataset.name, this.dataset.date)">${escapeHtml(__('page.settings.restore_btn'))}</button></li>`
          );
        })
        .join('')
    : `<li class="backup-none">${escapeHtml(__('page.settings.backups_none'))}</li>`;
  list.setAttribute('aria-busy', 'false');
}

async function restoreBackupSet(name, date) {
  if (!(await showConfirm(__format('page.settings.restore_confirm', { date: date }), 'common.restore'))) return;
  let synced = null;
  try {
    synced = await syncBeforeReplace();
    await __HOST_BRIDGE__.invoke('backup_restore', { name: name });
  } catch (e) {
    _noticeError('backup_restore failed:', e);
    return;
  }
  await restoreMirroredPreferences();
  await _syncReplaced('restore', synced);
  window.location.reload(); // every copy the page holds is out of date
}

// Before the full reset; rejects when no backup could be made, so nothing is reset without one.
async function backupBeforeReset() {
  if (_hasBackups()) await __HOST_BRIDGE__.invoke('backup_make', { reason: 'reset' });
}

// ---- Export and import ----

// What export and import say goes under their buttons, not over the foot of the page.
function _transferSection() {
  const button = document.getElementById('export-progress');
  return button ? button.closest('.settings-section') : null;
}

async function exportProgress() {
  try {
    if (getRuntime() === 'desktop') {
      const answer = await __HOST_BRIDGE__.invoke('progress_export', {
        preferences: collectPreferences(),
        title: __('page.settings.export_btn').replace('…', ''),
      });
      if (answer.saved) showNotice(__format('notice.exported', { name: answer.name }), undefined, { success: true, after: _transferSection() });
      return;
    }
    const text = buildProgressFile({
      progress: await _readStore((doc) => doc),
      personalList: await loadCustomList(),
      ownDecks: await _ownDecksForExport(),
      reviews: await readReviews({ withUndone: true }),
      preferences: collectPreferences(),
      exported: Date.now(),
    });
    const name = `lexivo-progress-${new Date().toISOString().slice(0, 10)}.json`;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    showNotice(__format('notice.exported', { name: name }), undefined, { success: true, after: _transferSection() });
  } catch (e) {
    _noticeError('export failed:', e, _transferSection());
  }
}

// The chosen file's text ('' for one too large to be a progress file). Null when none was chosen.
async function _chooseProgressFile() {
  const chosen = await chooseTextFile({
    title: __('page.settings.import_btn').replace('…', ''),
    accept: '.json,application/json',
    inputId: 'import-file-input',
  });
  return chosen === null ? null : chosen.tooLarge ? '' : chosen.text;
}

function _importQuestion(summary) {
  const range = summary.reviews
    ? `${new Date(summary.from).toLocaleDateString(formatLocale())} – ${new Date(summary.to).toLocaleDateString(formatLocale())}`
    : __('import.no_reviews');
  return __format('import.confirm', { words: summary.words, list: summary.list, reviews: summary.reviews, range: range });
}

async function importProgress() {
  let text;
  try {
    text = await _chooseProgressFile();
  } catch (e) {
    _noticeError('import failed:', e, _transferSection());
    return;
  }
  if (text === null) return;
  const read = readProgressFile(text, Date.now());
  if (!read.ok) {
    showNotice(__(IMPORT_PROBLEMS[read.problem]), undefined, { after: _transferSection() });
    return;
  }
  if (!(await showConfirm(_importQuestion(read.summary), 'common.import'))) return;
  const { progress, personalList, reviews, preferences, ownDecks, ownMedia } = read.file;
  let synced = null;
  try {
    synced = await syncBeforeReplace();
    if (getRuntime() === 'desktop') {
      await __HOST_BRIDGE__.invoke('progress_replace', { progress: progress, personalList: personalList, reviews: reviews, ownDecks: ownDecks, ownMedia: ownMedia });
    } else {
      await _replaceBrowserProgress(progress, personalList, reviews, ownDecks);
    }
  } catch (e) {
    console.error('import failed:', e);
    showNotice(__(e instanceof BrowserImportFailure ? (e.restored ? 'import.not_stored' : 'import.not_restored') : 'notice.not_saved'), undefined,
      { after: _transferSection() });
    return;
  }
  _applyPreferences(preferences);
  await _syncReplaced('import', synced);
  window.location.reload(); // every copy the page holds is out of date
}

// The other computers hear of what replaced the data here (sync/sync-store.js). The data stays
// replaced whatever happens there: a folder that cannot be written shows in the sync section.
async function _syncReplaced(cause, synced) {
  try {
    await syncAfterReplace(cause, synced);
  } catch (e) {
    console.error('sync after ' + cause + ':', e);
  }
}

// The own decks as the progress file carries them: [{ id, deck }] in index order.
async function _ownDecksForExport() {
  const decks = [];
  for (const id of await loadOwnDeckIds()) decks.push({ id: id, deck: await readOwnDeckFile(id) });
  return decks;
}

// A browser import that stored nothing: `restored` tells whether everything it had written was put
// back as it was (else the learner is told that not all of it could be).
class BrowserImportFailure extends Error {
  constructor(cause, restored) {
    super(`import: ${_fsErrorText(cause)}`);
    this.cause = cause;
    this.restored = restored;
  }
}

// The plain browser keeps no backups: its storage is the browser's own to keep. Own decks the file
// does not name stay in storage, off the index (as on the desktop); a file without own decks
// (null) leaves them as they are. All or nothing: browser storage that fills up half-way (or a log
// that cannot be written) gets back every entry as it was, and the log stays as it was.
async function _replaceBrowserProgress(progress, personalList, reviews, ownDecks) {
  const files = [[DATA_FILE, progress], [CUSTOM_LIST_FILE, personalList]];
  if (ownDecks !== null) {
    for (const { id, deck } of ownDecks) files.push([ownDeckFileName(id), deck]);
    files.push([OWN_DECK_INDEX_FILE, { decks: ownDecks.map(({ id }) => ({ id: id })) }]);
  }
  await _enqueueStore(async () => {
    const keys = files.map(([filename]) => BROWSER_FILE_PREFIX + filename);
    const before = keys.map((key) => localStorage.getItem(key));
    try {
      for (const [filename, value] of files) {
        _storedFiles.delete(filename);
        if (value === null) localStorage.removeItem(BROWSER_FILE_PREFIX + filename);
        else await fsReplaceFile(filename, JSON.stringify(value));
      }
      // One transaction: the log is replaced whole or not at all.
      await replaceBrowserReviews(reviews);
    } catch (e) {
      throw new BrowserImportFailure(e, _putBackEntries(keys, before));
    } finally {
      for (const [filename] of files) _storedFiles.delete(filename);
    }
  });
}

// Every entry first goes, then the old texts come back: they fitted together before.
function _putBackEntries(keys, texts) {
  try {
    keys.forEach((key) => localStorage.removeItem(key));
    keys.forEach((key, i) => {
      if (texts[i] !== null) localStorage.setItem(key, texts[i]);
    });
    return true;
  } catch (e) {
    console.error('import: the entries from before could not all be put back:', e);
    return false;
  }
}
