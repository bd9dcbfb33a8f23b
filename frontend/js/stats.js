// PLACEHOLDER: stands in for the deck statistics until its real script replaces this file.
// It only switches to its page, so that routing and the page shell can run on their own.

function showStats() {
  ['page-decks', 'page-trainer', 'page-stats', 'page-settings'].forEach((id) => {
    const el = document.getElementById(id);
    if (el) el.classList.toggle('hidden', id !== 'page-stats');
  });
}
