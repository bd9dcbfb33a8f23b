// Settings' "Fit my schedule", shown with the adaptive schedule: for each training mode how many
// reviews the log holds (and how many more a fit needs), which parameters are in use, what the last
// fit found in plain words, a button that fits and one back to the defaults. While a fit runs: an
// indicator without an end (the fit's progress cannot be read), the time it has taken, and Cancel.
// When the log has grown to half again the reviews of the last fit, a hint says so until put off.
// Provides: scheduleFitSectionHtml, fillScheduleFit, fitSchedule, cancelFit, backToDefaultParameters,
//   dismissFitHint.
// Uses: adaptive/schedule-fit.js, adaptive/schedule-choice.js (SCHEDULE_MODES, scheduleChoice),
//   rules/schedule-fit.js, settings.js (loadSettings), i18n.js (__, __format, __plural, getLang).

const _FIT_MODE_LABELS = { flash: 'page.trainer.mode_flash', write: 'page.trainer.mode_write' };
// What the last fit of each mode ended in, when it changed nothing stored (cancelled, failed): said
// once, where the result goes.
const _fitNotes = {};
let _fitClock = null;

function scheduleFitSectionHtml() {
  return (
    '<div class="settings-section"><div class="settings-item fit-box" id="schedule-fit">' +
    '<div class="settings-item-info">' +
    `<div class="settings-item-label">${escapeHtml(__('page.settings.fit'))}</div>` +
    `<div class="settings-item-desc">${escapeHtml(__('page.settings.fit_desc'))}</div></div>` +
    '<div class="fit-hint hidden" role="note"></div>' +
    SCHEDULE_MODES.map((mode) => `<div class="fit-mode" data-mode="${mode}" aria-busy="true"></div>`).join('') +
    '</div></div>'
  );
}

function _fitDate(ms) {
  return new Date(ms).toLocaleDateString(getLang(), { dateStyle: 'medium' });
}

function _elapsedText(ms) {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

function _lossText(value) {
  return value === null ? '–' : new Intl.NumberFormat(getLang(), { minimumFractionDigits: 3, maximumFractionDigits: 3 }).format(value);
}

function _errorText(value) {
  return value === null ? '–' : new Intl.NumberFormat(getLang(), { style: 'percent', minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(value);
}

// What the last fit found, in plain words.
function _fitRecordText(record) {
  const reviews = (count) => __plural('page.settings.fit_reviews', count);
  return [
    __format('page.settings.fit_last', { date: _fitDate(record.at), trained: reviews(record.trained), checked: reviews(record.checked) }),
    __format('page.settings.fit_scores', {
      fittedLoss: _lossText(record.fitted.logLoss), defaultLoss: _lossText(record.defaults.logLoss),
      fittedError: _errorText(record.fitted.rmse), defaultError: _errorText(record.defaults.rmse),
    }),
    record.applied ? __format('page.settings.fit_applied', { reviews: reviews(record.reviews) }) : __('page.settings.fit_kept'),
  ].join(' ');
}

function _isFitRecord(record) {
  return record !== null && typeof record === 'object' && Number.isFinite(record.at) && record.fitted && record.defaults;
}

function _fitModeHtml(mode, count, running) {
  const settings = loadSettings();
  const record = settings.fits && _isFitRecord(settings.fits[mode]) ? settings.fits[mode] : null;
  const own = scheduleChoice().parameters[mode];
  const label = escapeHtml(__(_FIT_MODE_LABELS[mode]));
  const needed = FIT_MIN_REVIEWS - count;
  let status = `${escapeHtml(__plural('page.settings.fit_reviews', count))}. `;
  if (needed > 0) status += escapeHtml(__plural('page.settings.fit_needed', needed));
  else status += escapeHtml(own && record && record.applied ? __format('page.settings.fit_own_used', { date: _fitDate(record.at) }) : __('page.settings.fit_defaults_used'));
  let actions;
  if (running && running.mode === mode) {
    actions =
      `<progress class="fit-progress" aria-label="${escapeAttr(__('page.settings.fit'))}"></progress>` +
      `<span class="fit-elapsed" role="timer">${escapeHtml(__format('page.settings.fit_running', { time: _elapsedText(Date.now() - running.startedMs) }))}</span>` +
      `<button class="settings-btn fit-cancel" onclick="cancelFit()">${escapeHtml(__('page.settings.fit_cancel'))}</button>`;
  } else {
    const disabled = needed > 0 || running ? ' disabled' : '';
    actions =
      `<button class="settings-btn fit-start" data-mode="${mode}" onclick="fitSchedule(this.dataset.mode)"${disabled}>${escapeHtml(__('page.settings.fit_btn'))}</button>` +
      (own ? `<button class="settings-btn fit-back" data-mode="${mode}" onclick="backToDefaultParameters(this.dataset.mode)"${running ? ' disabled' : ''}>${escapeHtml(__('page.settings.fit_back_btn'))}</button>` : '');
  }
  const note = _fitNotes[mode] ? __(_fitNotes[mode]) : record ? _fitRecordText(record) : '';
  return (
    `<div class="fit-mode-label">${label}</div>` +
    `<p class="fit-status">${status}</p>` +
    `<div class="fit-actions">${actions}</div>` +
    `<p class="fit-result" aria-live="polite">${escapeHtml(note)}</p>`
  );
}

function _drawFitHint(box, counts) {
  const hint = box.querySelector('.fit-hint');
  const settings = loadSettings();
  const fits = settings.fits || {};
  const due = SCHEDULE_MODES.some((mode) => _isFitRecord(fits[mode]) && fitHintDue(fits[mode].reviews, counts[mode], Date.now(), settings.fitHintHiddenUntil));
  hint.classList.toggle('hidden', !due);
  hint.innerHTML = due
    ? `<span>${escapeHtml(__('page.settings.fit_hint'))}</span> <button class="settings-btn fit-hint-dismiss" onclick="dismissFitHint()">${escapeHtml(__('page.settings.fit_hint_dismiss'))}</button>`
    : '';
}

function _tickFitClock() {
  const running = runningScheduleFit();
  const elapsed = document.querySelector('#schedule-fit .fit-elapsed');
  if (!running || !elapsed) {
    clearInterval(_fitClock);
    _fitClock = null;
    return;
  }
  elapsed.textContent = __format('page.settings.fit_running', { time: _elapsedText(Date.now() - running.startedMs) });
}

// Draws every mode of the section (when Settings shows it) from the log's counts and the settings.
async function fillScheduleFit() {
  const box = document.getElementById('schedule-fit');
  if (!box) return;
  const counts = {};
  for (const mode of SCHEDULE_MODES) {
    try {
      counts[mode] = await modeReviewCount(mode);
    } catch (e) {
      console.error('review count:', e);
      counts[mode] = 0;
    }
  }
  if (!box.isConnected) return;
  const running = runningScheduleFit();
  for (const holder of box.querySelectorAll('.fit-mode')) {
    const hadFocus = holder.contains(document.activeElement);
    holder.innerHTML = _fitModeHtml(holder.dataset.mode, counts[holder.dataset.mode], running);
    holder.setAttribute('aria-busy', 'false');
    // The keyboard stays with the mode's controls as they change (fit → Cancel → fit).
    const control = holder.querySelector('.fit-cancel, .fit-start:not([disabled])');
    if (hadFocus && control) control.focus();
  }
  _drawFitHint(box, counts);
  if (running && !_fitClock) _fitClock = setInterval(_tickFitClock, 1000);
}

async function fitSchedule(mode) {
  if (runningScheduleFit()) return;
  delete _fitNotes[mode];
  const fit = runScheduleFit(mode);
  await fillScheduleFit();
  try {
    await fit;
  } catch (e) {
    if (!e.cancelled) console.error('fit:', e);
    _fitNotes[mode] = e.cancelled ? 'page.settings.fit_cancelled' : 'page.settings.fit_failed';
  }
  await fillScheduleFit();
}

function cancelFit() {
  cancelScheduleFit();
}

async function backToDefaultParameters(mode) {
  delete _fitNotes[mode];
  forgetScheduleParameters(mode);
  await fillScheduleFit();
}

async function dismissFitHint() {
  putOffFitHint(Date.now());
  await fillScheduleFit();
}
