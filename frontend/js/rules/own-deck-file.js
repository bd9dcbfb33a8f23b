// What an own deck's file may say about the deck: its titles (one per interface language, no longer
// than OWN_DECK_TITLE_MAX characters) and when it was made, as the editor writes them. Anything else
// under `_metadata` came from somewhere else (a progress file, a package, a restored backup) and is
// dropped wherever a deck file is read or taken in: an own deck's metadata is data, never markup, and
// the page shows none of it but the title. The desktop host keeps the same rule (own_deck_files).
// Provides: OWN_DECK_TITLE_MAX, cleanOwnDeck. Pure: runs under Node.

const OWN_DECK_TITLE_MAX = 200;
const OWN_DECK_CREATED_MAX = 64;
const _OWN_DECK_TITLE_LANGS = ['de', 'en', 'fr', 'it'];

function _ownDeckRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Counted in characters (code points), as the host counts them.
function _ownDeckCut(text, max) {
  const chars = Array.from(text);
  return chars.length > max ? chars.slice(0, max).join('') : text;
}

function _cleanOwnDeckMetadata(meta) {
  const clean = {};
  if (_ownDeckRecord(meta.titles)) {
    const titles = {};
    for (const lang of _OWN_DECK_TITLE_LANGS) {
      if (Object.prototype.hasOwnProperty.call(meta.titles, lang) && typeof meta.titles[lang] === 'string') {
        titles[lang] = _ownDeckCut(meta.titles[lang], OWN_DECK_TITLE_MAX);
      }
    }
    clean.titles = titles;
  }
  if (typeof meta.created === 'string' && meta.created.length <= OWN_DECK_CREATED_MAX) clean.created = meta.created;
  return clean;
}

// A copy of `deck` (a deck file's object) whose `_metadata` holds only the titles and `created`;
// without `_metadata` when it had none that is an object. The cards are left as they are.
function cleanOwnDeck(deck) {
  if (!_ownDeckRecord(deck)) return deck;
  const { _metadata: meta, ...rest } = deck;
  if (!_ownDeckRecord(meta)) return rest;
  return { _metadata: _cleanOwnDeckMetadata(meta), ...rest };
}
