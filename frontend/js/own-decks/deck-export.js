// A deck exported: any deck's cards as CSV (the statistics page, the editor), an own deck also in the
// deck format (the editor). The desktop host asks where through its own dialog and writes the file;
// a plain browser downloads it.
// Provides: exportDeck. Uses: decks.js (loadDeck), own-decks/own-decks.js (readOwnDeckFile, isOwnDeckId),
// rules/table-import.js (tableTextOfDeck), fs.js (getRuntime), i18n.js, router.js (showNotice).

// A file name from the deck's title: what a file system takes, never a path.
function _exportFileName(title, extension) {
  const base = String(title).normalize('NFC').replace(/[\/\\:*?"<>|\u0000-\u001f]+/g, ' ').replace(/\s+/g, ' ').trim().slice(0, 80);
  return `${base || 'deck'}.${extension}`;
}

function _downloadText(text, name, type) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: type }));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// Said next to the export buttons where the editor has a line for it, else in a notice.
function _sayExported(text) {
  const line = document.getElementById('deck-export-status');
  // The line itself takes no room while empty: whether its page is up decides.
  if (line && line.closest('.page:not(.hidden)')) {
    line.textContent = text;
    line.classList.add('editor-success');
  } else {
    showNotice(text, undefined, { success: true });
  }
}

// `format`: 'csv' for any deck, 'deck' for an own deck's file as it is stored.
async function exportDeck(deckId, format) {
  try {
    const deck = await loadDeck(deckId);
    const asDeck = format === 'deck' && isOwnDeckId(deckId);
    const text = asDeck ? JSON.stringify(await readOwnDeckFile(deckId), null, 2) + '\n' : tableTextOfDeck(deck.items);
    const name = _exportFileName(deck.title, asDeck ? 'json' : 'csv');
    if (getRuntime() === 'desktop') {
      const answer = await __HOST_BRIDGE__.invoke('text_file_save', {
        text: text, name: name, kind: asDeck ? 'deck' : 'table', title: __(asDeck ? 'export.deck_file' : 'export.csv').replace('…', ''),
      });
      if (answer.saved) _sayExported(__format('notice.deck_exported', { name: answer.name }));
      return;
    }
    _downloadText(text, name, asDeck ? 'application/json' : 'text/csv');
    _sayExported(__format('notice.deck_exported', { name: name }));
  } catch (e) {
    console.error('deck export:', e);
    showNotice(__('notice.not_saved'));
  }
}
