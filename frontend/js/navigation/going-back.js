// Going back one level by keyboard. Escape first closes what is open: a question or pop-up (each
// answers its own Escape), else a header menu; only with nothing open does it press the visible
// page's back control (the set-up screens, the statistics, the settings, the editor). Alt+Left
// presses the same control and never goes back in the page's history. A running session has no back
// control (Abort is its way out), so neither key does anything there. In a text field the field keeps
// its keys, as with the page's other shortcuts.
// Provides: goUpOneLevel, onGoingBackKey.
// Uses: router.js (openModalLayer), navigation/header-menus.js (openHeaderMenu, closeHeaderMenu).

// Presses the back control of the page on screen; false when it has none.
function goUpOneLevel() {
  const page = document.querySelector('#app > .page:not(.hidden)');
  const back = page && [...page.querySelectorAll('.back-btn')].find((b) => !b.disabled && b.getClientRects().length > 0);
  if (!back) return false;
  back.click();
  return true;
}

function _onlyKey(event, key, alt) {
  return event.key === key && event.altKey === alt && !event.ctrlKey && !event.metaKey && !event.shiftKey;
}

function onGoingBackKey(event) {
  const escape = _onlyKey(event, 'Escape', false);
  const altLeft = _onlyKey(event, 'ArrowLeft', true);
  if ((!escape && !altLeft) || event.defaultPrevented) return;
  // Alt+Left is the history's Back to a browser: held back everywhere, also where it does nothing.
  if (altLeft) event.preventDefault();
  if (openModalLayer()) return;
  const menu = escape ? openHeaderMenu() : null;
  if (menu) {
    event.preventDefault();
    closeHeaderMenu(menu);
    return;
  }
  const focused = document.activeElement;
  if (focused && focused.matches('input:not([type="checkbox"]):not([type="radio"]):not([type="button"]), textarea, [contenteditable="true"]')) return;
  if (goUpOneLevel()) event.preventDefault();
}

// Capturing on the window, so the state is read before any handler of a question or pop-up closes it.
window.addEventListener('keydown', onGoingBackKey, true);
