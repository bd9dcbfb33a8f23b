// The settings page: the sound-effect switch, the voice of own cards (speech/voice-setting.js), the
// tenses of the Verbs drill (verbs-drill/verb-drill-view.js), the
// window size and the review schedule (the settings record in browser storage), a hand-set streak count for testing, the backups and the progress file (history/data-safety.js),
// the sync folder (sync/sync-settings-view.js), and the full reset of all learning data.

const SETTINGS_KEY = 'lx_settings';

// Width × height presets, in the order the select lists them.
const RESOLUTIONS = [
  { w: 1024, h: 768 },
  { w: 1280, h: 720 },
  { w: 1280, h: 800 },
  { w: 1366, h: 768 },
  { w: 1440, h: 900 },
  { w: 1920, h: 1080 },
];

function defaultSettings() {
  return { muted: false, windowSize: null };
}

// Stored fields lie over the defaults one by one; fields the defaults lack are carried along.
function loadSettings() {
  const settings = defaultSettings();
  try {
    const text = readPreference(SETTINGS_KEY);
    const stored = text ? JSON.parse(text) : null;
    if (stored !== null && typeof stored === 'object' && !Array.isArray(stored)) Object.assign(settings, stored);
  } catch (e) {
    // Unreadable: the defaults, overwritten by the next change.
  }
  return settings;
}

// A choice that could not be kept is said so: it lasts only as long as the page.
// The file beside the data (history/preferences-file.js) follows, for the backups.
function saveSettings(settings) {
  const before = loadSettings();
  if (writePreference(SETTINGS_KEY, JSON.stringify(settings))) {
    // The schedule's fields travel to the other computers (sync/sync-store.js).
    if (typeof syncSettingsChanged === 'function') syncSettingsChanged(before, settings);
  } else if (typeof showNotice === 'function') {
    showNotice(__('notice.not_saved'));
  }
  if (typeof mirrorPreferences === 'function') mirrorPreferences();
}

// The sound effects ask before every effect; recordings do not.
function isMuted() {
  return loadSettings().muted === true;
}

function _settingsRow(label, desc, control) {
  return (
    '<div class="settings-section"><div class="settings-item">' +
    '<div class="settings-item-info">' +
    `<div class="settings-item-label">${escapeHtml(label)}</div>` +
    `<div class="settings-item-desc">${escapeHtml(desc)}</div>` +
    `</div>${control}</div></div>`
  );
}

function _resolutionOptions(stored) {
  let html = `<option value="">${escapeHtml(__('page.settings.window_size_default'))}</option>`;
  for (const r of RESOLUTIONS) {
    const selected = stored && stored.w === r.w && stored.h === r.h ? ' selected' : '';
    html += `<option value="${r.w}x${r.h}"${selected}>${r.w} \u00d7 ${r.h}</option>`;
  }
  return html;
}

function showSettings() {
  showPage('page-settings');
  const content = document.getElementById('settings-content');
  if (!content) return;
  const settings = loadSettings();
  const streakCount = typeof loadStreak === 'function' ? Number(loadStreak().count) || 0 : 0;

  const soundSwitch =
    '<label class="toggle-switch">' +
    `<input type="checkbox" id="mute-toggle" aria-label="${escapeAttr(__('page.settings.sound'))}"${settings.muted ? '' : ' checked'}` +
    ' onchange="toggleMute()">' +
    '<span class="toggle-slider"></span></label>';
  const sizeSelect =
    `<select id="resolution-select" class="settings-select" aria-label="${escapeAttr(__('page.settings.window_size'))}"` +
    ' onchange="applyResolution(this.value)">' +
    `${_resolutionOptions(settings.windowSize)}</select>`;
  const streakField =
    '<input type="number" id="streak-input" class="settings-select" aria-label="Streak (Test)" min="0" max="999" style="width:80px"' +
    ` value="${streakCount}" onchange="setStreak(this.value)">`;

  const schedule = scheduleChoice();
  const scheduleSelect =
    `<select id="schedule-select" class="settings-select" aria-label="${escapeAttr(__('page.settings.schedule'))}"` +
    ' onchange="chooseSchedule(this.value)">' +
    `<option value="fixed"${schedule.adaptive ? '' : ' selected'}>${escapeHtml(__('page.settings.schedule_fixed'))}</option>` +
    `<option value="adaptive"${schedule.adaptive ? ' selected' : ''}>${escapeHtml(__('page.settings.schedule_adaptive'))}</option>` +
    '</select>';
  const retentionPercent = Math.round(schedule.retention * 100);
  const retentionSelect =
    `<select id="retention-select" class="settings-select" aria-label="${escapeAttr(__('page.settings.retention'))}"` +
    ' onchange="chooseRetention(this.value)">' +
    retentionPercentOptions().map((p) => `<option value="${p}"${p === retentionPercent ? ' selected' : ''}>${p} %</option>`).join('') +
    '</select>';

  const contrast = getContrast();
  const contrastSelect =
    `<select id="contrast-select" class="settings-select" aria-label="${escapeAttr(__('page.settings.contrast'))}"` +
    ' onchange="setContrast(this.value)">' +
    CONTRAST_CHOICES.map((c) => `<option value="${c}"${c === contrast ? ' selected' : ''}>${escapeHtml(__(`page.settings.contrast_${c}`))}</option>`).join('') +
    '</select>';

  content.innerHTML =
    '<div class="settings-header">' +
    `<button class="back-btn" aria-label="${escapeAttr(__('common.back'))}" onclick="navigate('')">\u2039</button>` +
    `<h1>${escapeHtml(__('page.settings.title'))}</h1>` +
    '</div>' +
    '<div class="settings-container">' +
    _settingsRow(__('page.settings.sound'), __('page.settings.sound_desc'), soundSwitch) +
    voiceSettingHtml() +
    verbTensesSettingHtml() +
    _settingsRow(__('page.settings.window_size'), __('page.settings.window_size_desc'), sizeSelect) +
    _settingsRow('Streak (Test)', 'Streak-Zähler zum Testen setzen', streakField) +
    _settingsRow(__('page.settings.schedule'),
      __(schedule.adaptive ? 'page.settings.schedule_adaptive_desc' : 'page.settings.schedule_fixed_desc'), scheduleSelect) +
    (schedule.adaptive ? _settingsRow(__('page.settings.retention'), __('page.settings.retention_desc'), retentionSelect) + scheduleFitSectionHtml() : '') +
    _settingsRow(__('page.settings.contrast'), __('page.settings.contrast_desc'), contrastSelect) +
    dataSafetySectionsHtml() +
    syncSectionHtml() +
    '<div class="settings-section">' +
    `<button class="reset-link" onclick="confirmResetAll()">${escapeHtml(__('page.settings.reset_btn'))}</button>` +
    '</div></div>';
  fillBackupList();
  fillSyncSection();
  fillScheduleFit();
  fillVoiceChoices();
  fillVerbTenses();
}

// The switch shows the sound being on, so a checked box means not muted.
function toggleMute() {
  const box = document.getElementById('mute-toggle');
  const settings = loadSettings();
  settings.muted = !(box && box.checked);
  saveSettings(settings);
}

// Switching on first gives every card its memory state; the page is drawn again with the choice's
// own description (and the retention only for the adaptive schedule), keeping the keyboard on the select.
async function chooseSchedule(value) {
  try {
    await switchSchedule(value === 'adaptive');
  } catch (e) {
    console.error('schedule:', e);
    showNotice(__('notice.not_saved'));
  }
  if (document.getElementById('page-settings').classList.contains('hidden')) return;
  showSettings();
  const select = document.getElementById('schedule-select');
  if (select) select.focus();
}

// The default option only forgets the stored size: the window keeps whatever size it has.
function applyResolution(value) {
  if (!value) {
    const settings = loadSettings();
    settings.windowSize = null;
    saveSettings(settings);
    return;
  }
  const parts = String(value).split('x');
  const w = parseInt(parts[0], 10);
  const h = parseInt(parts[1], 10);
  if (Number.isNaN(w) || Number.isNaN(h)) return;
  const settings = loadSettings();
  settings.windowSize = { w: w, h: h };
  saveSettings(settings);
  tryResizeWindow(w, h);
}

// Only the desktop host can resize; elsewhere, and on any failure, the choice just stays stored.
async function tryResizeWindow(w, h) {
  try {
    const api = typeof __HOST_API__ !== 'undefined' ? __HOST_API__ : null;
    const core = api && api.core;
    if (!core || typeof core.invoke !== 'function') return;
    await core.invoke('resize_window', { width: w, height: h });
  } catch (e) {
    // Not reported: the window simply keeps its size.
  }
}

// A test aid: the field's 0..999 hint is not enforced, only non-numbers and negatives are ignored.
function setStreak(value) {
  const count = parseInt(value, 10);
  if (Number.isNaN(count) || count < 0) return;
  const data = { count: count, lastDate: new Date().toISOString().slice(0, 10) };
  if (typeof saveStreak === 'function') saveStreak(data);
  if (typeof renderStreak === 'function') renderStreak(data);
}

async function confirmResetAll() {
  // A backup comes first only where there are backups: the plain browser's question says so.
  const question = getRuntime() === 'desktop' ? 'page.settings.reset_confirm' : 'page.settings.reset_confirm_browser';
  if (!(await showConfirm(__(question), 'common.reset'))) return;
  try {
    // Nothing is reset without a backup of it; the log goes last, after the document.
    await backupBeforeReset();
    await syncBeforeReset();
    await resetAllProgress();
    await mirrorPreferences({ emptied: true });
    await clearReviews();
    if (typeof renderStreak === 'function') renderStreak();
    navigate('');
  } catch (e) {
    showNotice(__('notice.not_saved'));
    // The desktop host rejects with plain text, which has no message of its own.
    const line = document.createElement('div');
    line.setAttribute('style', 'color:#e53935;text-align:center;margin-top:12px;font-size:13px;');
    line.textContent = 'Fehler: ' + (e && e.message ? e.message : e);
    const content = document.getElementById('settings-content');
    if (content) content.appendChild(line);
  }
}
