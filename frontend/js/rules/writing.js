// The writing check: what of a typed answer counts. Provides: WRITE_IGNORED_CHARS,
// normalizeWritingAnswer, isRightWriting. Uses: nothing.

// Punctuation that never decides an answer; a removed hyphen joins the words beside it.
const WRITE_IGNORED_CHARS = /[.,!?;:()[\]{}"'\u00AB\u00BB\-_]/g;

// Composition, case, the ignored marks and the outer blanks; inner blanks must match exactly.
function normalizeWritingAnswer(text) {
  return String(text).normalize('NFC').toLowerCase().replace(WRITE_IGNORED_CHARS, '').trim();
}

function isRightWriting(typed, word) {
  return normalizeWritingAnswer(typed) === normalizeWritingAnswer(word);
}
