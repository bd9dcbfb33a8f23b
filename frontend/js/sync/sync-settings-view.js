// The settings page's "Sync folder": the folder chosen through the desktop's folder dialog, this
// computer's name (editable), the other computers with the time of their last answer, the last merge,
// any problem in the learner's words, and turning it off. A plain browser only says that sync is a
// desktop feature.
// Provides: syncSectionHtml, fillSyncSection, chooseSyncFolder, renameSyncDevice, turnSyncOff.
// Uses: sync/sync-store.js, fs.js (getRuntime), i18n.js, router.js (showNotice, escapeHtml, escapeAttr).

const SYNC_PROBLEMS = ['missing', 'unwritable', 'failed'];

function syncSectionHtml() {
  const head =
    '<div class="settings-item-info">' +
    `<div class="settings-item-label">${escapeHtml(__('page.settings.sync'))}</div>` +
    `<div class="settings-item-desc" id="sync-desc">${escapeHtml(__(isSyncAvailable() ? 'page.settings.sync_desc' : 'page.settings.sync_desktop_only'))}</div>` +
    '</div>';
  if (!isSyncAvailable()) return `<div class="settings-section"><div class="settings-item" id="sync-section">${head}</div></div>`;
  return (
    '<div class="settings-section"><div class="settings-item sync-box" id="sync-section" aria-busy="true">' +
    head +
    '<div class="settings-actions">' +
    `<button class="settings-btn" id="sync-choose" onclick="chooseSyncFolder()">${escapeHtml(__('page.settings.sync_choose_btn'))}</button>` +
    '</div><div class="sync-state" id="sync-state"></div></div></div>'
  );
}

function _syncTimeText(ms) {
  return new Date(ms).toLocaleString(formatLocale(), { dateStyle: 'medium', timeStyle: 'short' });
}

function _syncStateHtml(state) {
  if (!state || !state.enabled) return `<p class="sync-line" id="sync-off">${escapeHtml(__('page.settings.sync_off'))}</p>`;
  let html =
    `<p class="sync-line" id="sync-folder">${escapeHtml(__format('page.settings.sync_folder', { folder: state.folder || '' }))}</p>` +
    '<label class="sync-line sync-name">' +
    `<span>${escapeHtml(__('page.settings.sync_device_name'))}</span> ` +
    `<input type="text" id="sync-device-name" class="settings-select" maxlength="200" value="${escapeAttr(state.deviceName || '')}"` +
    ' onchange="renameSyncDevice(this.value)"></label>';
  if (state.problem) {
    const problem = SYNC_PROBLEMS.includes(state.problem) ? state.problem : 'failed';
    html += `<p class="sync-line sync-problem" id="sync-problem" role="alert">${escapeHtml(__(`page.settings.sync_problem.${problem}`))}</p>`;
  }
  const devices = Array.isArray(state.devices) ? state.devices : [];
  html += `<p class="sync-line" id="sync-device-count">${escapeHtml(__plural('page.settings.sync_devices', devices.length))}</p>`;
  if (devices.length) {
    html += '<ul class="sync-devices" id="sync-devices">';
    for (const device of devices) {
      const name = device.name || device.id;
      const last = Number.isFinite(device.lastEvent)
        ? __format('page.settings.sync_last_event', { time: _syncTimeText(device.lastEvent) })
        : __('page.settings.sync_no_event');
      const damaged = device.problem ? ` · ${__('page.settings.sync_problem.damaged')}` : '';
      html += `<li class="sync-device" data-device="${escapeAttr(device.id)}"><span class="sync-device-name">${escapeHtml(name)}</span> ` +
        `<span class="sync-device-last">${escapeHtml(last + damaged)}</span></li>`;
    }
    html += '</ul>';
  }
  html +=
    `<p class="sync-line" id="sync-last-merge">${escapeHtml(Number.isFinite(state.lastMerge)
      ? __format('page.settings.sync_last_merge', { time: _syncTimeText(state.lastMerge) })
      : __('page.settings.sync_never_merged'))}</p>` +
    `<button class="settings-btn" id="sync-off-btn" onclick="turnSyncOff()">${escapeHtml(__('page.settings.sync_off_btn'))}</button>`;
  return html;
}

function _drawSyncState(state) {
  const box = document.getElementById('sync-state');
  if (!box || !box.isConnected) return;
  box.innerHTML = _syncStateHtml(state);
  const section = document.getElementById('sync-section');
  if (section) section.removeAttribute('aria-busy');
}

let _syncViewListening = false;

async function fillSyncSection() {
  if (!isSyncAvailable() || !document.getElementById('sync-state')) return;
  if (!_syncViewListening) {
    _syncViewListening = true;
    onSyncChange(_drawSyncState);
  }
  try {
    await syncState();
  } catch (e) {
    console.error('sync_state failed:', e);
    _drawSyncState({ enabled: true, problem: 'failed', devices: [] });
  }
}

async function _syncConfigure(changes) {
  try {
    return await syncConfigure(changes);
  } catch (e) {
    console.error('sync_configure failed:', e);
    showNotice(__('notice.not_saved'));
    return null;
  }
}

async function chooseSyncFolder() {
  let chosen;
  try {
    chosen = await __HOST_BRIDGE__.invoke('sync_choose_folder', { title: __('page.settings.sync_choose_title') });
  } catch (e) {
    console.error('sync_choose_folder failed:', e);
    showNotice(__('notice.not_saved'));
    return;
  }
  if (!chosen || chosen.cancelled || typeof chosen.folder !== 'string') return;
  await _syncConfigure({ folder: chosen.folder, enabled: true });
}

async function renameSyncDevice(value) {
  const name = String(value).trim();
  if (!name) return fillSyncSection();
  await _syncConfigure({ deviceName: name });
}

async function turnSyncOff() {
  await _syncConfigure({ enabled: false });
}
