// Light and dark colour themes, and high contrast. The palette hangs off the root element's
// `data-theme` (and `data-contrast`), so switching is one attribute change; the choices are kept in
// browser storage, beside the language, so the full reset leaves them. Dark is the default; contrast
// follows the system (`prefers-contrast: more`, which a high-contrast desktop theme sets) unless the
// learner chose standard or high.

function getTheme() {
  return readPreference(STORAGE_KEYS.THEME) || 'dark';
}

function setTheme(theme) {
  document.documentElement.setAttribute('data-theme', theme);
  writePreference(STORAGE_KEYS.THEME, theme);
}

// The icon shows the theme in force, not the one a click would switch to.
function updateThemeIcon() {
  const btn = document.getElementById('theme-btn');
  if (!btn) return;
  btn.textContent = getTheme() === 'dark' ? '\u{1F319}' : '\u2600\uFE0F';
}

// Any value but "dark" (an unknown stored one included) counts as light, so the next click gives dark.
function toggleTheme() {
  setTheme(getTheme() === 'dark' ? 'light' : 'dark');
  updateThemeIcon();
}

const CONTRAST_KEY = 'lx_contrast';
const CONTRAST_CHOICES = ['system', 'standard', 'high'];
const _systemContrast = typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-contrast: more)') : null;

function getContrast() {
  const stored = readPreference(CONTRAST_KEY);
  return CONTRAST_CHOICES.includes(stored) ? stored : 'system';
}

function applyContrast() {
  const choice = getContrast();
  const high = choice === 'high' || (choice === 'system' && Boolean(_systemContrast && _systemContrast.matches));
  if (high) document.documentElement.setAttribute('data-contrast', 'high');
  else document.documentElement.removeAttribute('data-contrast');
}

function setContrast(choice) {
  writePreference(CONTRAST_KEY, CONTRAST_CHOICES.includes(choice) ? choice : 'system');
  applyContrast();
}

// Writes the stored (or default) theme back, so storage and page agree from the start.
function initTheme() {
  setTheme(getTheme());
  updateThemeIcon();
  applyContrast();
  // The desktop's theme may change while the page is open.
  if (_systemContrast && typeof _systemContrast.addEventListener === 'function') _systemContrast.addEventListener('change', applyContrast);
}
