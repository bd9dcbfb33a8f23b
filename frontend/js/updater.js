// The update notice. Once per start, after the first routing, the desktop host is asked for a newer
// version; when there is one, a small notice offers to download and install it. Nothing here ever
// blocks or interrupts the learner: a failed check is one console line, a failed installation puts
// the button back.

// The update object of the last successful check (its handle lives on the host).
let _pendingUpdate = null;
let _updating = false;

async function checkForUpdate() {
  // The Capacitor shell and the plain browser have no update service.
  if (getRuntime() !== 'desktop') return;
  try {
    const update = await __HOST_API__.updater.check();
    if (update && update.available) {
      _pendingUpdate = update;
      await showUpdateBanner(update.version || '');
    }
  } catch (e) {
    console.log('Update check failed (non-critical):', e);
  }
}

async function showUpdateBanner(version) {
  removeUpdateBanner();
  const text = __('update.available').replace('{version}', () => version);
  const banner = document.createElement('div');
  banner.id = 'update-banner';
  banner.className = 'update-banner';
  // Announced without taking the focus: the notice never interrupts the learner.
  banner.setAttribute('role', 'status');
  banner.innerHTML = '<div class="update-banner-inner">'
    + '<span class="update-icon">\u{1F504}</span> '
    + '<span class="update-text">' + escapeHtml(text) + '</span> '
    + '<button class="update-btn" onclick="startUpdate()">' + escapeHtml(__('update.download_btn')) + '</button> '
    + '<button class="update-close" aria-label="' + escapeAttr(__('common.close')) + '" onclick="removeUpdateBanner()">\u00D7</button>'
    + '</div>';

  // Before the page shown at this moment: the deck overview if it is up, else the first visible page.
  const decks = document.getElementById('page-decks');
  const anchor = decks && !decks.classList.contains('hidden') ? decks : document.querySelector('.page:not(.hidden)');
  if (anchor) anchor.parentNode.insertBefore(banner, anchor);
}

function removeUpdateBanner() {
  const banner = document.getElementById('update-banner');
  if (banner) banner.remove();
}

async function startUpdate() {
  if (_updating) return;
  _updating = true;
  const banner = document.getElementById('update-banner');
  const button = banner ? banner.querySelector('.update-btn') : null;
  if (button) {
    button.disabled = true;
    button.textContent = '\u23F3 ' + __('update.downloading');
  }
  try {
    await _pendingUpdate.downloadAndInstall();
    // The running program stays the old version; the new one starts with the next launch.
    removeUpdateBanner();
  } catch (e) {
    if (button) {
      button.disabled = false;
      button.textContent = __('update.download_btn');
    }
    console.error('Update failed:', e);
  } finally {
    _updating = false;
  }
}
