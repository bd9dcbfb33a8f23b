// The header's drop-down menus (language, account) show while the pointer is over them, the account
// menu also while the keyboard is in it, the language menu also once its button is pressed. Either
// closes on Escape, and the account menu also once an entry is chosen, even with the pointer still
// over it: its wrapper is marked `closed` until the pointer comes back, the keyboard comes in anew, or
// its button is pressed. (The language menu closes itself on a new language and stays open on the
// current one.)
// Provides: openHeaderMenu, closeHeaderMenu, bindHeaderMenus.
// Uses: nothing but the header's markup (index.html).

// The wrapper of the menu that shows now, or null.
function openHeaderMenu() {
  const wrappers = [...document.querySelectorAll('#main-header .dropdown-wrapper')];
  return wrappers.find((wrapper) => !wrapper.classList.contains('closed') &&
    (wrapper.classList.contains('active') || wrapper.matches(':hover') ||
      (wrapper.classList.contains('account-dropdown') && wrapper.matches(':focus-within')))) || null;
}

// The keyboard, if it was in the menu, goes back to the menu's button.
function closeHeaderMenu(wrapper) {
  wrapper.classList.add('closed');
  wrapper.classList.remove('active');
  const trigger = wrapper.querySelector('.dropdown-trigger');
  if (trigger && wrapper.contains(document.activeElement) && document.activeElement !== trigger) trigger.focus();
}

function bindHeaderMenus() {
  document.querySelectorAll('#main-header .dropdown-wrapper').forEach((wrapper) => {
    const reopen = () => wrapper.classList.remove('closed');
    wrapper.addEventListener('mouseenter', reopen);
    wrapper.addEventListener('focusin', (event) => {
      if (!(event.relatedTarget instanceof Node && wrapper.contains(event.relatedTarget))) reopen();
    });
    const trigger = wrapper.querySelector('.dropdown-trigger');
    if (trigger) trigger.addEventListener('click', reopen);
    if (!wrapper.classList.contains('account-dropdown')) return;
    // Capturing, so the entry's own handler (which may redraw the page) runs after the menu is closed.
    wrapper.addEventListener('click', (event) => {
      if (event.target instanceof Element && event.target.closest('.dropdown-item')) closeHeaderMenu(wrapper);
    }, true);
  });
}
