// Help for typing Portuguese, for any view with a text field for it: a toolbar of the accented
// letters that a keyboard without Portuguese keys lacks, each inserting its letter at the field's
// cursor (one tab stop for the whole toolbar; the arrow keys move along it), and the difference view
// after a miss, what was typed above the right answer with the differing characters marked.
// Provides: ACCENT_LETTERS, accentToolbarHtml, insertAccentLetter, onAccentToolbarKey,
//   setAccentToolbarEnabled, answerDifferenceHtml.
// Uses: rules/answer-difference.js, i18n.js, router.js (escapeHtml, escapeAttr).

const ACCENT_LETTERS = ['ã', 'á', 'à', 'â', 'ç', 'é', 'ê', 'í', 'ó', 'ô', 'õ', 'ú'];

// The toolbar for the text field `inputId`. A press on a letter never takes the focus from the field
// (mousedown is held back), so the cursor stays where it was and typing goes straight on.
function accentToolbarHtml(inputId) {
  const keys = ACCENT_LETTERS.map((letter, i) =>
    `<button type="button" class="accent-key" tabindex="${i === 0 ? 0 : -1}" data-letter="${escapeAttr(letter)}"` +
    ` onmousedown="event.preventDefault()" onclick="insertAccentLetter(this)">${escapeHtml(letter)}</button>`).join('');
  return `<div class="accent-toolbar" role="toolbar" aria-label="${escapeAttr(__('page.trainer.accent_toolbar'))}"` +
    ` aria-controls="${escapeAttr(inputId)}" data-input="${escapeAttr(inputId)}" lang="pt-PT"` +
    ` onkeydown="onAccentToolbarKey(event)">${keys}</div>`;
}

// The letter goes in place of the field's selection (or at its cursor), and the keyboard goes back
// to the field with the cursor after it. The key pressed is the one the toolbar's tab stop keeps.
function insertAccentLetter(button) {
  const toolbar = button.closest('.accent-toolbar');
  const input = toolbar && document.getElementById(toolbar.dataset.input);
  if (!input || input.disabled || button.disabled) return;
  _rovingKey(toolbar, button);
  const start = input.selectionStart === null ? input.value.length : input.selectionStart;
  const end = input.selectionEnd === null ? start : input.selectionEnd;
  input.setRangeText(button.dataset.letter, start, end, 'end');
  input.dispatchEvent(new Event('input', { bubbles: true }));
  input.focus();
}

function _rovingKey(toolbar, key) {
  toolbar.querySelectorAll('.accent-key').forEach((k) => k.setAttribute('tabindex', k === key ? '0' : '-1'));
}

// Left and right (and Home, End) move along the letters, round at the ends; Enter and Space press the
// letter as on any button.
function onAccentToolbarKey(event) {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  const toolbar = event.currentTarget;
  const keys = [...toolbar.querySelectorAll('.accent-key:not(:disabled)')];
  const at = keys.indexOf(document.activeElement);
  if (at < 0) return;
  const moves = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: keys.length - 1 };
  if (!Object.prototype.hasOwnProperty.call(moves, event.key)) return;
  event.preventDefault();
  const next = keys[(moves[event.key] + keys.length) % keys.length];
  _rovingKey(toolbar, next);
  next.focus();
}

// After the check the letters do nothing more for this card.
function setAccentToolbarEnabled(toolbar, enabled) {
  if (!toolbar) return;
  toolbar.querySelectorAll('.accent-key').forEach((key) => {
    key.disabled = !enabled;
  });
}

// What was typed above the right answer, in columns: each differing character is marked (a tinted
// box with a line under it, so colour is not the only sign), and a letter not typed shows as a marked
// gap in the typed line. Columns of one kind stay together, each word a block of its own, so a long
// answer wraps between words with its two lines together. Screen readers get the two texts as
// sentences instead. When accents or cedillas are all that is wrong, a line says so. Nothing for an
// empty answer.
function answerDifferenceHtml(typed, answer) {
  if (String(typed).trim() === '') return '';
  const difference = answerDifference(typed, answer);
  // Words (runs of columns between blanks) of groups (runs of columns that differ or not).
  const words = [];
  let word = null;
  for (const column of difference.columns) {
    const differs = columnDiffers(column);
    if (column.typed === ' ' || column.answer === ' ') {
      words.push({ blank: true, groups: [{ differs: differs, columns: [column] }] });
      word = null;
      continue;
    }
    if (!word) {
      word = { blank: false, groups: [] };
      words.push(word);
    }
    const last = word.groups[word.groups.length - 1];
    if (last && last.differs === differs) last.columns.push(column);
    else word.groups.push({ differs: differs, columns: [column] });
  }
  // A side without a character (a gap, a blank) keeps its column's width.
  const line = (columns, name) => columns.map((c) => (c[name] === '' || c[name] === ' ' ? '\u00a0' : c[name])).join('');
  const pair = (group) => {
    const tag = group.differs ? 'mark' : 'span';
    const cls = group.differs ? 'diff-text diff-mark' : 'diff-text';
    return '<span class="diff-pair">' +
      `<${tag} class="${cls}">${escapeHtml(line(group.columns, 'typed'))}</${tag}>` +
      `<${tag} class="${cls}">${escapeHtml(line(group.columns, 'answer'))}</${tag}></span>`;
  };
  const blocks = words.map((w) => `<span class="${w.blank ? 'diff-blank' : 'diff-word'}">${w.groups.map(pair).join('')}</span>`).join('');
  const typedLabel = __('page.trainer.diff_typed');
  const answerLabel = __('page.trainer.diff_answer');
  return '<div class="answer-diff">' +
    '<div class="answer-diff-columns" aria-hidden="true">' +
    `<span class="diff-pair diff-labels"><span>${escapeHtml(typedLabel)}</span><span>${escapeHtml(answerLabel)}</span></span>` +
    `<span class="diff-words" lang="pt-PT">${blocks}</span></div>` +
    `<p class="visually-hidden">${escapeHtml(`${typedLabel}: ${String(typed).trim()}. ${answerLabel}: ${answer}.`)}</p>` +
    (difference.accentsOnly ? `<p class="answer-diff-note">${escapeHtml(__('page.trainer.diff_accents'))}</p>` : '') +
    '</div>';
}
