// The review ladder: the level a card reaches with an answer and when it is due again.
// Provides: INTERVALS, storedNumber, storedLevel, levelAfter, dueAfter, secondsOf. Uses: nothing.
// Pure rules: no page, no clock; callers pass the time in.

// Seconds until a card is due again, by its new level; every level above 5 waits the last interval.
const INTERVALS = [0, 60, 600, 86400, 345600, 1209600];

// A number as a file stores it. An object is none: one a file made (such as {"toString": {}})
// could not even be converted.
function storedNumber(value) {
  return value !== null && typeof value === 'object' ? NaN : Number(value);
}

// A card's level as stored (deck file or progress entry): a whole number, 0 when there is none.
function storedLevel(item) {
  return (item && Math.floor(storedNumber(item.lvl))) || 0;
}

// Right: one level up; wrong: back to new.
function levelAfter(level, correct) {
  return correct ? level + 1 : 0;
}

// Whole Unix seconds: the store and the deck files keep due times so.
function dueAfter(level, nowSeconds) {
  return nowSeconds + INTERVALS[Math.min(level, INTERVALS.length - 1)];
}

function secondsOf(milliseconds) {
  return Math.floor(milliseconds / 1000);
}
