// Which of the cards in use are the learner's own: only those are spoken by the host and looked up
// by the verb analyser. The words of an own deck, and the words of the personal list that an own deck
// holds; a word stays known as own for the rest of the page's life.
// Provides: noteOwnCards, isOwnCardWord. Uses: own-decks/own-decks.js (isOwnDeckId, loadOwnDeckIds,
//   readOwnDeckFile), decks.js (PERSONAL_DECK_ID, deckItemsOf).

const _ownCardWords = new Set();

// Resolves once the deck's own words are known; the personal list reads the own decks for them. An
// own deck that cannot be read leaves its words unknown (no voice, no mark), never the deck unusable.
async function noteOwnCards(deckId, items) {
  const words = Object.keys(items || {});
  if (isOwnDeckId(deckId)) {
    for (const word of words) _ownCardWords.add(word);
  } else if (deckId === PERSONAL_DECK_ID && words.length > 0) {
    try {
      for (const ownDeckId of await loadOwnDeckIds()) {
        const ownItems = deckItemsOf(await readOwnDeckFile(ownDeckId));
        for (const word of words) {
          if (Object.prototype.hasOwnProperty.call(ownItems, word)) _ownCardWords.add(word);
        }
      }
    } catch (e) {
      // the words read so far count
    }
  }
  return words.filter((word) => _ownCardWords.has(word));
}

function isOwnCardWord(word) {
  return _ownCardWords.has(word);
}
