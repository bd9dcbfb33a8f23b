// The "Voice" setting: which of the host's Portuguese voices speaks own cards. Only the desktop has
// voices; the choice is kept in the settings record (`voice`), and the list shows the host's first
// voice as chosen when the one kept is no longer on the machine.
// Provides: chosenVoice, voiceSettingHtml, fillVoiceChoices, chooseVoice. Uses: fs.js (getRuntime),
//   settings.js (loadSettings, saveSettings, _settingsRow), i18n.js, router.js (escapeHtml, escapeAttr).

const DEFAULT_VOICE = 'pt';

function chosenVoice() {
  const voice = loadSettings().voice;
  return typeof voice === 'string' && /^[a-z0-9-]{1,32}$/.test(voice) ? voice : DEFAULT_VOICE;
}

// The setting's row with an empty list, filled by fillVoiceChoices; nothing outside the desktop.
function voiceSettingHtml() {
  if (getRuntime() !== 'desktop') return '';
  return _settingsRow(__('page.settings.voice'), __('page.settings.voice_desc'),
    `<select id="voice-select" class="settings-select" aria-label="${escapeAttr(__('page.settings.voice'))}"` +
    ' onchange="chooseVoice(this.value)" disabled></select>');
}

// The host's voices into the list; a host without any says so in the list itself.
async function fillVoiceChoices() {
  const select = document.getElementById('voice-select');
  if (!select) return;
  let voices = [];
  try {
    const answer = await __HOST_BRIDGE__.invoke('speech_voices', {});
    voices = (answer && Array.isArray(answer.voices) ? answer.voices : [])
      .filter((v) => v && typeof v.id === 'string' && typeof v.name === 'string');
  } catch (e) {
    voices = [];
  }
  if (!select.isConnected) return;
  if (voices.length === 0) {
    select.innerHTML = `<option value="">${escapeHtml(__('page.settings.voice_none'))}</option>`;
    return;
  }
  const chosen = voices.some((v) => v.id === chosenVoice()) ? chosenVoice() : voices[0].id;
  select.innerHTML = voices
    .map((v) => `<option value="${escapeAttr(v.id)}"${v.id === chosen ? ' selected' : ''}>${escapeHtml(v.name)}</option>`)
    .join('');
  select.disabled = false;
}

function chooseVoice(value) {
  const settings = loadSettings();
  settings.voice = String(value);
  saveSettings(settings);
}
