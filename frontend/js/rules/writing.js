// The writing check: what of a typed answer counts, and which check is no answer at all.
// Provides: WRITE_IGNORED_CHARS, EMPTY_CHECK_GRACE_MS, normalizeWritingAnswer, isRightWriting,
// isUnseenEmptyCheck. Uses: nothing.

// Punctuation that never decides an answer; a removed hyphen joins the words beside it.
const WRITE_IGNORED_CHARS = /[.,!?;:()[\]{}"'\u00AB\u00BB\-_]/g;

// Composition, case, the ignored marks and the outer blanks; inner blanks must match exactly.
function normalizeWritingAnswer(text) {
  return String(text).normalize('NFC').toLowerCase().replace(WRITE_IGNORED_CHARS, '').trim();
}

function isRightWriting(typed, word) {
  return normalizeWritingAnswer(typed) === normalizeWritingAnswer(word);
}

// After a right answer the next card comes by itself within about a second; an Enter meant for the
// card before then checks the next one's empty field, a card the learner has not seen. An empty
// check that soon after the card was drawn is not an answer; a later one is a deliberate miss.
const EMPTY_CHECK_GRACE_MS = 1000;

function isUnseenEmptyCheck(typed, msSinceDrawn) {
  return String(typed).trim() === '' && msSinceDrawn < EMPTY_CHECK_GRACE_MS;
}
