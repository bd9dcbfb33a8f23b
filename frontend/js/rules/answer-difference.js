// Where a typed answer differs from the right one, for showing the two one above the other: both
// texts laid side by side, character by character, in the columns of the cheapest alignment, each
// column saying how its two characters compare. The writing check's own rule decides what counts:
// case, the ignored marks and the outer blanks are never a difference. And whether accents or
// cedillas are all that kept the answer from being right.
// Provides: withoutAccents, answerDifference, columnDiffers.
// Uses: rules/writing.js (WRITE_IGNORED_CHARS, normalizeWritingAnswer, isRightWriting). Pure: no page; runs under Node.

// A column's kind: `same` (equal but for case), `accent` (the same letter with another accent or
// cedilla, or none), `wrong` (another letter), `extra` (typed, not in the answer), `missing` (in the
// answer, not typed), `ignored` (a mark the check leaves out, on one side only).
const _DIFFERING_KINDS = new Set(['accent', 'wrong', 'extra', 'missing']);

// Above this many character pairs the texts are laid side by side position by position: an
// alignment would cost more than it shows for an answer of that length.
const DIFFERENCE_MAX_PAIRS = 250000;

// Costs of the alignment: an accent is a smaller difference than another letter, and a mark the
// check ignores costs next to nothing (but still more than being matched).
const _COST_ACCENT = 0.4;
const _COST_OTHER = 1;
const _COST_IGNORED = 0.05;

function _isIgnoredMark(char) {
  return char !== '' && char.replace(WRITE_IGNORED_CHARS, '') === '';
}

// The text with every accent, cedilla and other combining mark taken off.
function withoutAccents(text) {
  return String(text).normalize('NFD').replace(/\p{M}/gu, '').normalize('NFC');
}

function _compare(typed, answer) {
  const a = typed.toLowerCase();
  const b = answer.toLowerCase();
  if (a === b) return 'same';
  return withoutAccents(a) === withoutAccents(b) ? 'accent' : 'wrong';
}

function _substitutionCost(kind) {
  return kind === 'same' ? 0 : kind === 'accent' ? _COST_ACCENT : _COST_OTHER;
}

function _gapCost(char) {
  return _isIgnoredMark(char) ? _COST_IGNORED : _COST_OTHER;
}

function _gapColumn(typed, answer) {
  const char = typed || answer;
  return { typed: typed, answer: answer, kind: _isIgnoredMark(char) ? 'ignored' : typed ? 'extra' : 'missing' };
}

// Too long to align: position by position, the longer text's rest unpaired.
function _sideBySide(a, b) {
  const columns = [];
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (i < a.length && i < b.length) columns.push({ typed: a[i], answer: b[i], kind: _compare(a[i], b[i]) });
    else columns.push(_gapColumn(a[i] || '', b[i] || ''));
  }
  return columns;
}

// The cheapest alignment (edit distance with the costs above), read back from the end. Of equal
// alignments the one with its gaps last is taken: a letter typed twice shows as the later one.
function _aligned(a, b) {
  const n = a.length;
  const m = b.length;
  const width = m + 1;
  const cost = new Float64Array((n + 1) * width);
  for (let i = 1; i <= n; i++) cost[i * width] = cost[(i - 1) * width] + _gapCost(a[i - 1]);
  for (let j = 1; j <= m; j++) cost[j] = cost[j - 1] + _gapCost(b[j - 1]);
  for (let i = 1; i <= n; i++) {
    for (let j = 1; j <= m; j++) {
      const pair = cost[(i - 1) * width + j - 1] + _substitutionCost(_compare(a[i - 1], b[j - 1]));
      const extra = cost[(i - 1) * width + j] + _gapCost(a[i - 1]);
      const missing = cost[i * width + j - 1] + _gapCost(b[j - 1]);
      cost[i * width + j] = Math.min(pair, extra, missing);
    }
  }
  const columns = [];
  let i = n;
  let j = m;
  const near = (x, y) => Math.abs(x - y) < 1e-9;
  while (i > 0 || j > 0) {
    const here = cost[i * width + j];
    if (i > 0 && (j === 0 || near(here, cost[(i - 1) * width + j] + _gapCost(a[i - 1])))) {
      columns.push(_gapColumn(a[i - 1], ''));
      i--;
    } else if (j > 0 && (i === 0 || near(here, cost[i * width + j - 1] + _gapCost(b[j - 1])))) {
      columns.push(_gapColumn('', b[j - 1]));
      j--;
    } else {
      columns.push({ typed: a[i - 1], answer: b[j - 1], kind: _compare(a[i - 1], b[j - 1]) });
      i--;
      j--;
    }
  }
  return columns.reverse();
}

// { columns: [{ typed, answer, kind }] (a side without a character holds ''), right, accentsOnly }.
// Both texts are taken composed and without their outer blanks; `right` is the writing check's
// verdict, and `accentsOnly` says that the answer would be right with the accents and cedillas
// written as in the word key (and is false for a right answer).
function answerDifference(typed, answer) {
  const a = [...String(typed).normalize('NFC').trim()];
  const b = [...String(answer).normalize('NFC').trim()];
  const columns = a.length * b.length > DIFFERENCE_MAX_PAIRS ? _sideBySide(a, b) : _aligned(a, b);
  const right = isRightWriting(typed, answer);
  const accentsOnly = !right && normalizeWritingAnswer(withoutAccents(typed)) === normalizeWritingAnswer(withoutAccents(answer));
  return { columns: columns, right: right, accentsOnly: accentsOnly };
}

// Whether a column is one the learner should look at (a mark the check ignores is not).
function columnDiffers(column) {
  return _DIFFERING_KINDS.has(column.kind);
}
