// The zoom level, shown for a moment when the learner changes it. The desktop host zooms the page
// (Ctrl+Plus, Ctrl+Minus, Ctrl+0) and tells it the new level with a `lexivo-zoom` event; a plain
// browser shows its own.
// Provides: showZoomLevel. Uses: i18n.js (__format, localeFormatter).

const ZOOM_LEVEL_MS = 1500;
let _zoomLevelTimer = null;

// The box stays in the page and is only emptied, never hidden: a status region that was hidden when
// its text came may not be read out, and an empty one draws nothing.
function showZoomLevel(zoom) {
  const box = document.getElementById('zoom-level');
  if (!box) return;
  const percent = localeFormatter('NumberFormat', { style: 'percent', maximumFractionDigits: 0 }).format(zoom);
  box.textContent = __format('notice.zoom', { percent: percent });
  clearTimeout(_zoomLevelTimer);
  _zoomLevelTimer = setTimeout(() => { box.textContent = ''; }, ZOOM_LEVEL_MS);
}

window.addEventListener('lexivo-zoom', (event) => {
  const zoom = event.detail ? Number(event.detail.zoom) : NaN;
  if (Number.isFinite(zoom) && zoom > 0) showZoomLevel(zoom);
});
