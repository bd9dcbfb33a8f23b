// Light and dark colour themes. The palette hangs off the root element's `data-theme`, so switching
// is one attribute change; the choice is kept in browser storage. Dark is the default.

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

// Writes the stored (or default) theme back, so storage and page agree from the start.
function initTheme() {
  setTheme(getTheme());
  updateThemeIcon();
}
