// The daily practice streak: a small record in browser storage that counts the UTC days in a row on
// which at least one answer was rated, and the header badge that shows it with a tier icon.

const STREAK_KEY = 'lx_streak';

// Tested from the top; the first tier whose minimum the count reaches wins.
const STREAK_TIERS = [
  { min: 180, icon: '\u{1F3C6}', cls: 'streak-legend' },
  { min: 90, icon: '\u{1F451}', cls: 'streak-king' },
  { min: 60, icon: '\u{1F48E}', cls: 'streak-elite' },
  { min: 30, icon: '\u{1F31F}', cls: 'streak-master' },
  { min: 7, icon: '\u{1F525}', cls: 'streak-fire' },
  { min: 0, icon: '\u{1F525}', cls: 'streak-beginner' },
];

function _defaultStreak() {
  return { count: 0, lastDate: null };
}

// A record that parses is taken as it is; only text that is no JSON object falls back to the default,
// since every caller reads fields off the result.
function loadStreak() {
  try {
    const text = readPreference(STREAK_KEY);
    if (!text) return _defaultStreak();
    const data = JSON.parse(text);
    if (data !== null && typeof data === 'object' && !Array.isArray(data)) return data;
  } catch (e) {
    // Unreadable: the default, overwritten by the next update.
  }
  return _defaultStreak();
}

// The file beside the data (history/preferences-file.js) follows, for the backups.
function saveStreak(data) {
  writePreference(STREAK_KEY, JSON.stringify(data));
  if (typeof mirrorPreferences === 'function') mirrorPreferences();
}

// Days change at UTC midnight, whatever the local time zone.
function todayStr() {
  return new Date().toISOString().slice(0, 10);
}

// "YYYY-MM-DD" reads as midnight UTC of that day. Yesterday is today's UTC date less one UTC day,
// reckoned on dates rather than instants: stepping back through local time could land in the hour
// that a change to summer time skips, and break the streak that night.
function isYesterday(dateStr) {
  const date = new Date(dateStr);
  if (typeof dateStr !== 'string' || Number.isNaN(date.getTime())) return false;
  const [year, month, day] = todayStr().split('-').map(Number);
  const yesterday = new Date(Date.UTC(year, month - 1, day - 1));
  return date.toISOString().slice(0, 10) === yesterday.toISOString().slice(0, 10);
}

// Counts today as a practice day. Only the day's first rated answer changes (and stores) anything.
function updateStreak() {
  const today = todayStr();
  const data = loadStreak();
  if (data.lastDate === today) return data;
  // No last day, yesterday, or any other day (a gap, or a future day after the clock was set back).
  data.count = isYesterday(data.lastDate) ? (Number(data.count) || 0) + 1 : 1;
  data.lastDate = today;
  saveStreak(data);
  renderStreak(data);
  return data;
}

function streakTier(count) {
  return STREAK_TIERS.find((tier) => count >= tier.min) || STREAK_TIERS[STREAK_TIERS.length - 1];
}

function renderStreak(data) {
  const record = data || loadStreak();
  const count = record.count || 0;
  const badge = document.getElementById('streak-badge');
  if (!badge) return;
  const tier = streakTier(count);
  badge.innerHTML =
    `<span class="streak-icon ${tier.cls}">${tier.icon}</span>` +
    `<span class="streak-num">${escapeHtml(String(count))}</span>`;
  if (typeof __ === 'function') badge.title = __('page.streak.tooltip') + ' ' + count;
}

// Draws what is stored without judging it: an old streak keeps its count until the next answer.
function initStreak() {
  renderStreak();
}
