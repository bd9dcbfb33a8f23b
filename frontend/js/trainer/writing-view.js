// The writing view: the card shows the prompt in the UI language and the learner types the
// Portuguese word key (in the Verbs drill: the verb form asked for), with the accented letters on a
// toolbar under the field. A right answer moves on by itself once the recording has played (or after
// a short countdown without one); a wrong one shows the answer, what was typed above it with the
// differences marked, and waits for the next-word button or Enter. Every delayed step checks the view token of the card it belongs to.
// Provides: renderWritingView, checkWritingAnswer, focusWritingInput, onWritingInputKey.
// Uses: rules/session.js, rules/writing.js, trainer/session.js, trainer/audio.js,
//   trainer/finished-view.js, typing-help/typing-help.js (the accent toolbar, the difference view),
//   verbs-drill/verb-drill-view.js (verbDrillPromptText, verbDrillDiagnosisHtml),
//   i18n.js, router.js (escapeHtml, escapeAttr, openModalLayer).

const WRITE_FOCUS_DELAY_MS = 50;
const WRITE_TICK_MS = 100;
const WRITE_TICKS = 5;
const WRITE_REFUSED_ADVANCE_MS = 500;
const GLYPH_HOURGLASS = '\u23F3';

async function renderWritingView(container) {
  const view = claimTrainerView();
  const state = trainerState;
  if (!state) return;
  const figures = sessionFigures(state);
  if (figures.remaining.length === 0) {
    await finishSession(container, view);
    return;
  }
  const word = nextCardWord(state, figures.remaining, () => pickWritingCard(figures.remaining, Math.random()));
  state.currentWord = word;
  state.isFlipped = false;
  // `checked` lets each card be scored once.
  cardOnScreen = { view: view, mode: 'write', word: word, checked: false, shownAt: performance.now() };
  container.innerHTML =
    sessionHeaderHtml(figures) +
    '<div class="card-container">' +
    '<div class="flashcard writing-card" onclick="focusWritingInput()">' +
    _typedPromptHtml(state, word) +
    '<div class="write-area">' +
    '<input id="write-input" class="write-input" type="text" autocomplete="off" autocorrect="off"' +
    ` autocapitalize="off" spellcheck="false" placeholder="${escapeAttr(__('page.trainer.write_placeholder'))}"` +
    ' onkeydown="onWritingInputKey(event)">' +
    accentToolbarHtml('write-input') +
    `<button class="session-btn write-submit" onclick="checkWritingAnswer(event)">${escapeHtml(__('page.trainer.check_btn'))}</button>` +
    '</div>' +
    '<div id="write-result" class="write-result" aria-live="polite"></div>' +
    '</div>' +
    '</div>';
  setTimeout(focusWritingInput, WRITE_FOCUS_DELAY_MS);
}

// The card's label and prompt: the card's text in the interface language, or in the Verbs drill the
// verb, person and tense in Portuguese.
function _typedPromptHtml(state, word) {
  const item = state.items[word];
  if (state.mode === 'verbs') {
    return `<div class="card-label">${escapeHtml(__('page.verbs.label'))}</div>` +
      `<div class="card-front verb-drill-prompt" role="heading" aria-level="1" lang="pt" translate="no">${escapeHtml(verbDrillPromptText(item))}</div>`;
  }
  return `<div class="card-label">${escapeHtml(cardLabelText(item, isOwnSessionCard(word)))} \u2192 PT</div>` +
    `<div class="card-front" role="heading" aria-level="1">${escapeHtml(cardFrontText(item, isOwnSessionCard(word)))}</div>`;
}

// What the learner is to type: the word key, or in the Verbs drill the asked form.
function _typedAnswer(state, word) {
  const item = state.items[word];
  return state.mode === 'verbs' ? (item && typeof item.form === 'string' ? item.form : '') : word;
}

// Never out of an open question or pop-up: a card drawn behind one waits until it closes.
function focusWritingInput() {
  const input = document.getElementById('write-input');
  if (input && !openModalLayer()) input.focus();
}

// Some engines keep the focus in the input after it is disabled: an Enter there after the check must
// go on to the page, where it presses the next-word button.
function onWritingInputKey(event) {
  if (event.key !== 'Enter' || event.isComposing || event.target.disabled || openModalLayer()) return;
  event.preventDefault();
  checkWritingAnswer(event);
}

async function checkWritingAnswer(event) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  const state = trainerState;
  if (!state || openModalLayer()) return;
  const input = document.getElementById('write-input');
  const result = document.getElementById('write-result');
  if (!input || !result) return;
  const card = cardOnScreen;
  if (!card || card.mode !== 'write' || card.checked || !isCardOnScreen(card)) return;
  if (isUnseenEmptyCheck(input.value, performance.now() - card.shownAt)) return;
  card.checked = true;
  setAccentToolbarEnabled(document.querySelector('.write-area .accent-toolbar'), false);
  if (isRightWriting(input.value, _typedAnswer(state, card.word))) await _writingRight(state, card, input, result, event);
  else await _writingWrong(state, card, input, result, event);
}

// Scores and stores the checked answer. Resolves false when it failed: after a failed store write the
// answer stays on screen with a line saying so, and the next-word button lets the learner on; any
// other failure leaves the trainer's plain error with its way back.
async function _storeWritingAnswer(state, card, correct, submitEvent) {
  try {
    await storeAnswer(state, card.word, correct, performance.now() - card.shownAt);
    if (trainerState === state) offerUndo();
    return true;
  } catch (e) {
    if (reportAnswerFailure('checkWritingAnswer failed:', e) && isTrainerViewCurrent(card.view)) _offerNextWord(card, submitEvent, true);
    return false;
  }
}

async function _writingRight(state, card, input, result, submitEvent) {
  result.innerHTML = `<span class="write-correct">${escapeHtml(__('page.trainer.write_correct'))}</span>`;
  playSound('correct');
  input.disabled = true;
  input.classList.add('write-input-disabled', 'write-input-correct');
  // Drawn dimmed from now on, and it does nothing more for this card.
  const submit = document.querySelector('.write-submit');
  if (submit) submit.setAttribute('aria-disabled', 'true');
  if (!(await _storeWritingAnswer(state, card, true, submitEvent))) return;
  if (!isTrainerViewCurrent(card.view)) return;
  result.insertAdjacentHTML('afterend', '<div class="write-countdown"></div>');
  const countdown = result.nextElementSibling;
  // A drilled verb form has no recording.
  const recorded = state.mode !== 'verbs' && (await hasRecording(card.word));
  if (!isTrainerViewCurrent(card.view)) return;
  if (recorded) _countDownRecording(card.view, card.word, result, countdown);
  else _countDownTicks(card.view, countdown);
}

function _countdownText(seconds) {
  return `${GLYPH_HOURGLASS} ${seconds.toFixed(1)}s`;
}

function _advanceWriting(view) {
  if (!isTrainerViewCurrent(view)) return;
  renderWritingView(trainerContainer()).catch((e) => console.error('renderWritingView failed:', e));
}

// The recording's remaining time, frame by frame while it plays; its end moves on. A pause holds the
// view and the text; playing again resumes both.
function _countDownRecording(view, word, result, countdown) {
  result.insertAdjacentHTML('beforebegin', audioPlayerHtml('write'));
  const player = placeRecording(trainerContainer(), word, 'write');
  player.onended = () => {
    player.onended = null;
    countdown.textContent = '';
    _advanceWriting(view);
  };
  let counting = false;
  const frame = () => {
    if (!isTrainerViewCurrent(view) || player.paused || player.ended) {
      counting = false;
      return;
    }
    const left = Math.max(0, player.duration - player.currentTime);
    if (Number.isFinite(left)) countdown.textContent = _countdownText(left);
    if (left > 0) requestAnimationFrame(frame);
    else counting = false;
  };
  player.onplaying = () => {
    if (counting) return;
    counting = true;
    requestAnimationFrame(frame);
  };
  const refused = () => setTimeout(() => _advanceWriting(view), WRITE_REFUSED_ADVANCE_MS);
  // A recording that cannot be loaded or decoded would never end: it moves on like a refused start.
  player.onerror = refused;
  let started;
  try {
    player.playbackRate = 1;
    started = Promise.resolve(player.play());
  } catch (e) {
    refused();
    return;
  }
  started.then(() => {
    if (isTrainerViewCurrent(view) && Number.isFinite(player.duration)) countdown.textContent = _countdownText(player.duration);
  }, (e) => {
    // A pause pressed before playback got going interrupts the start: that holds the view like any pause.
    if (!(e && e.name === 'AbortError') && isTrainerViewCurrent(view)) refused();
  });
}

// Without a recording: 0.4, 0.3, 0.2, 0.1 s, then on.
function _countDownTicks(view, countdown) {
  let tick = 0;
  const step = () => {
    if (!isTrainerViewCurrent(view)) return;
    tick++;
    if (tick < WRITE_TICKS) {
      countdown.textContent = _countdownText(((WRITE_TICKS - tick) * WRITE_TICK_MS) / 1000);
      setTimeout(step, WRITE_TICK_MS);
    } else {
      countdown.textContent = '';
      _advanceWriting(view);
    }
  };
  setTimeout(step, WRITE_TICK_MS);
}

async function _writingWrong(state, card, input, result, submitEvent) {
  const answer = _typedAnswer(state, card.word);
  result.innerHTML =
    `<span class="write-wrong">${escapeHtml(__('page.trainer.write_wrong'))} <strong>${escapeHtml(answer)}</strong></span>` +
    answerDifferenceHtml(input.value, answer) +
    (state.mode === 'verbs' ? verbDrillDiagnosisHtml(input.value, state, card.word) : '');
  playSound('wrong');
  if (state.mode !== 'verbs') _playWrongRecording(card.view, card.word, result).catch(() => {});
  input.disabled = true;
  input.classList.add('write-input-disabled');
  const submit = document.querySelector('.write-submit');
  if (submit) submit.remove();
  // The card goes to the back of the session order (the scoring rule); the draw stays random.
  if (!(await _storeWritingAnswer(state, card, false, submitEvent))) return;
  if (isTrainerViewCurrent(card.view)) _offerNextWord(card, submitEvent, false);
}

// Started beside the store write; the learner hears the right answer at once.
async function _playWrongRecording(view, word, result) {
  if (!(await hasRecording(word)) || !isTrainerViewCurrent(view)) return;
  result.insertAdjacentHTML('beforebegin', audioPlayerHtml('write'));
  const player = placeRecording(trainerContainer(), word, 'write');
  resetPlayGlyphOnEnd(player);
  startPlayer(player, 1);
}

// The next-word button directly under the result (after the failure line when a write failed), and
// Enter anywhere on the page as its shortcut while this card's view is on screen.
function _offerNextWord(card, submitEvent, failed) {
  const result = document.getElementById('write-result');
  if (!result || document.querySelector('.write-next')) return;
  const view = card.view;
  const submit = document.querySelector('.write-submit');
  if (submit) submit.remove();
  result.insertAdjacentHTML('afterend',
    (failed ? `<div class="write-save-failed">${escapeHtml(__('page.trainer.write_save_failed'))}</div>` : '') +
    `<button class="session-btn write-next">${escapeHtml(__('page.trainer.write_next'))}</button>`);
  const button = document.querySelector('.write-next');
  focusIfLost(button);
  const press = () => {
    window.removeEventListener('keydown', onKey);
    _advanceWriting(view);
  };
  const onKey = (event) => {
    if (!isTrainerViewCurrent(view) || !button.isConnected) {
      window.removeEventListener('keydown', onKey);
      return;
    }
    // The Enter that checked the answer, a held-down Enter and an open question do not count.
    if (event.key !== 'Enter' || event === submitEvent || event.repeat || event.isComposing || openModalLayer()) return;
    event.preventDefault();
    press();
  };
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    press();
  });
  window.addEventListener('keydown', onKey);
}
