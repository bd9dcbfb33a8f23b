'use strict';
// The UI language preference and the translation look-up with its fall-backs, plus the shape of
// the four tables and the texts whose exact wording callers depend on.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startServer, launchBrowser, openPage } = require('./harness.js');
const { FIXTURE_PAGE } = require('../fixtures/web/fake-hosts.js');

const REPO = path.join(__dirname, '..', '..');
const FLAG = { en: '\u{1F1EC}\u{1F1E7}', de: '\u{1F1E9}\u{1F1EA}', fr: '\u{1F1EB}\u{1F1F7}', it: '\u{1F1EE}\u{1F1F9}' };

let server;
let browser;
before(async () => {
  server = await startServer(REPO);
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

// storedLang: the value found under lx_lang when the page starts (undefined: no entry).
async function openWithLang(t, storedLang) {
  const initScript = storedLang === undefined ? undefined : `localStorage.setItem('lx_lang', ${JSON.stringify(storedLang)});`;
  const page = await openPage(browser, server.url + FIXTURE_PAGE, { initScript });
  t.after(() => page.context().close());
  assert.deepEqual(page.errors, []);
  return page;
}

// What the page shows after initLang: the language, a sample text, the stored entry, the root
// element's attribute (set to a stand-in first, so a missed update shows) and the flag.
function startUp(page) {
  return page.evaluate(() => {
    document.documentElement.setAttribute('lang', 'stand-in');
    initLang();
    return {
      lang: getLang(), abort: __('page.trainer.abort'), stored: localStorage.getItem('lx_lang'),
      rootLang: document.documentElement.getAttribute('lang'), flag: document.getElementById('current-flag').textContent,
    };
  });
}

test('start-up language: missing, empty, known and unknown stored codes', async (t) => {
  const cases = [
    { stored: undefined, want: { lang: 'de', abort: 'Abbrechen', stored: 'de', rootLang: 'de', flag: FLAG.de } },
    { stored: '', want: { lang: 'de', abort: 'Abbrechen', stored: 'de', rootLang: 'de', flag: FLAG.de } },
    { stored: 'it', want: { lang: 'it', abort: 'Annulla', stored: 'it', rootLang: 'it', flag: FLAG.it } },
    // A hand-written code stays in force: English texts, German flag.
    { stored: 'pt', want: { lang: 'pt', abort: 'Abort', stored: 'pt', rootLang: 'pt', flag: FLAG.de } },
  ];
  for (const c of cases) {
    const page = await openWithLang(t, c.stored);
    assert.deepEqual(await startUp(page), c.want, `stored ${JSON.stringify(c.stored)}`);
  }
});

test('setLang takes effect with the very next look-up', async (t) => {
  const page = await openWithLang(t);
  const got = await page.evaluate(() => SUPPORTED_LANGS.map((lang) => {
    setLang(lang);
    return [__('common.confirm'), localStorage.getItem('lx_lang'), document.getElementById('current-flag').textContent];
  }));
  assert.deepEqual(got, [
    ['Confirm', 'en', FLAG.en], ['Bestätigen', 'de', FLAG.de], ['Confirmer', 'fr', FLAG.fr], ['Conferma', 'it', FLAG.it],
  ]);
});

test('look-ups fall back to English, then to the key; an empty text is kept', async (t) => {
  const page = await openWithLang(t);
  const got = await page.evaluate(() => {
    TRANSLATIONS.en['test.only_en'] = 'Only in English';
    TRANSLATIONS.en['test.empty'] = 'Not empty';
    for (const lang of SUPPORTED_LANGS) if (lang !== 'en') TRANSLATIONS[lang]['test.empty'] = '';
    const out = {};
    for (const lang of [...SUPPORTED_LANGS, 'pt']) {
      setLang(lang);
      out[lang] = ['test.only_en', 'test.empty', 'no.such.key', 'constructor', 'update.available'].map(__);
    }
    return out;
  });
  assert.deepEqual(got.en, ['Only in English', 'Not empty', 'no.such.key', 'constructor', 'Update {version} available!']);
  assert.deepEqual(got.de, ['Only in English', '', 'no.such.key', 'constructor', 'Update {version} verfügbar!']);
  assert.deepEqual(got.fr, ['Only in English', '', 'no.such.key', 'constructor', 'Mise à jour {version} disponible !']);
  assert.deepEqual(got.it, ['Only in English', '', 'no.such.key', 'constructor', 'Aggiornamento {version} disponibile!']);
  assert.deepEqual(got.pt, got.en);
});

// Rows whose exact characters matter: keyboard hints, texts a caller extends, markup, emoji,
// ellipses, dashes and the French no-break spaces.
const FIXED = {
  'page.trainer.wrong_btn': ['Wrong (1)', 'Falsch (1)', 'Faux (1)', 'Sbagliato (1)'],
  'page.trainer.right_btn': ['Correct (Enter)', 'Richtig (Enter)', 'Juste (Entrée)', 'Giusto (Invio)'],
  'page.trainer.write_wrong': ['✗ Wrong – Correct:', '✗ Falsch – Richtig:', '✗ Faux – Correct:', '✗ Sbagliato – Corretto:'],
  'page.trainer.session_finished': ['🎯 Session finished!', '🎯 Session beendet!', '🎯 Session terminée\u00a0!', '🎯 Sessione terminata!'],
  'page.streak.tooltip': ['Day streak:', 'Tägliche Serie:', 'Série quotidienne\u00a0:', 'Serie giornaliera:'],
  'page.decks.empty_hint': [
    'No decks found. Add JSON files to <code>data/flashcards/</code>.',
    'Keine Decks gefunden. Lege JSON-Dateien im Ordner <code>data/flashcards/</code> an.',
    'Aucun paquet trouvé. Ajoutez des fichiers JSON dans <code>data/flashcards/</code>.',
    'Nessun mazzo trovato. Aggiungi file JSON in <code>data/flashcards/</code>.',
  ],
  'page.decks.title': ['Flashcard Collections', 'Karteikarten Sammlungen', 'Mes Paquets', 'I Miei Mazzi'],
  'card.label.de': ['German', 'Deutsch', 'Allemand', 'Tedesco'],
  'card.label.en': ['English', 'Englisch', 'Anglais', 'Inglese'],
  'card.label.fr': ['French', 'Französisch', 'Français', 'Francese'],
  'card.label.it': ['Italian', 'Italienisch', 'Italien', 'Italiano'],
  'page.trainer.abort': ['Abort', 'Abbrechen', 'Abandonner', 'Annulla'],
  'common.cancel': ['Cancel', 'Abbrechen', 'Annuler', 'Annulla'],
  'common.confirm': ['Confirm', 'Bestätigen', 'Confirmer', 'Conferma'],
  'account.help': ['Help', 'Hilfe', 'Aide', 'Aiuto'],
  'account.settings': ['Settings', 'Einstellungen', 'Paramètres', 'Impostazioni'],
  'update.available': ['Update {version} available!', 'Update {version} verfügbar!', 'Mise à jour {version} disponible !', 'Aggiornamento {version} disponibile!'],
  'page.trainer.cards_available': ['cards available', 'Karten verfügbar'],
  'page.trainer.done': ['done', 'erledigt'],
  'page.decks.loading': ['Loading decks…', 'Lade Decks…'],
  'page.trainer.write_placeholder': ['Type the Portuguese word…', 'Portugiesisches Wort eingeben…'],
  'update.downloading': ['Downloading…', 'Lade herunter…'],
  'update.download_btn': ['Download & Install', 'Herunterladen & Installieren'],
  // Says what stays and that a backup comes first.
  'page.settings.reset_confirm': [
    'Reset ALL progress, the answer history, settings and streak? Your own decks, the language and the theme stay. A backup is made first: “Backups” above can bring it back.',
    'Wirklich ALLE Fortschritte, den Antwortverlauf, die Einstellungen und die Streak zurücksetzen? Deine eigenen Decks, die Sprache und das Design bleiben. Vorher wird eine Sicherung angelegt: Oben unter „Sicherungen“ lässt sich der Stand zurückholen.',
    'Réinitialiser TOUTE la progression, l’historique des réponses, les paramètres et la série\u00a0? Vos propres paquets, la langue et le thème restent. Une sauvegarde est faite d’abord\u00a0: «\u00a0Sauvegardes\u00a0» ci-dessus permet de la rétablir.',
    'Azzerare davvero TUTTI i progressi, la cronologia delle risposte, le impostazioni e la serie? I tuoi mazzi, la lingua e il tema restano. Prima viene fatto un backup: da «Backup» qui sopra lo si può ripristinare.',
  ],
};

test('the four tables hold the same keys in the same order, and the fixed rows are exact', async (t) => {
  const page = await openWithLang(t);
  const got = await page.evaluate(() => ({
    langs: SUPPORTED_LANGS, tableLangs: Object.keys(TRANSLATIONS), names: LANG_NAMES, flags: LANG_FLAGS,
    keys: SUPPORTED_LANGS.map((lang) => Object.keys(TRANSLATIONS[lang])),
    nonText: SUPPORTED_LANGS.flatMap((lang) => Object.entries(TRANSLATIONS[lang])
      .filter(([, text]) => typeof text !== 'string' || text === '').map(([key]) => `${lang} ${key}`)),
    tables: TRANSLATIONS,
  }));
  assert.deepEqual(got.langs, ['en', 'de', 'fr', 'it']);
  assert.deepEqual(got.tableLangs, got.langs);
  assert.deepEqual(got.names, { en: 'English', de: 'Deutsch', fr: 'Français', it: 'Italiano' });
  assert.deepEqual(got.flags, FLAG);
  const [en, ...others] = got.keys;
  // The interface's own 76 rows come first, in their order; texts of later features follow them.
  assert.ok(en.length >= 76);
  assert.equal(en[0], 'app.title');
  assert.equal(en[72], 'update.downloading');
  assert.equal(en[75], 'page.trainer.play_slow');
  for (const keys of others) assert.deepEqual(keys, en);
  assert.deepEqual(got.nonText, []);
  for (const [key, texts] of Object.entries(FIXED)) {
    texts.forEach((text, i) => assert.equal(got.tables[got.langs[i]][key], text, `${got.langs[i]} ${key}`));
  }
});

test('counted texts follow each language\'s plural rules, and numbers are written as the language writes them', async (t) => {
  const page = await openWithLang(t);
  const cases = [
    // [language, key, count, text]
    ['en', 'import.table.rows_unusable', 1, '1 row cannot be used'],
    ['en', 'import.table.rows_unusable', 0, '0 rows cannot be used'],
    ['de', 'import.table.rows_unusable', 1, '1 Zeile ist nicht verwendbar'],
    ['de', 'page.stats.longest_run', 1200, 'Längste Serie: 1.200 Tage in Folge mit Antworten'],
    // French counts 0 and 1 alike.
    ['fr', 'page.decks.new_cards', 0, '0 nouvelle'],
    ['fr', 'page.decks.new_cards', 2, '2 nouvelles'],
    ['fr', 'page.trainer.finished_answered', 1, '1 carte révisée'],
    ['it', 'page.trainer.finished_answered', 1, '1 carta ripassata'],
    ['it', 'page.trainer.finished_right_first', 0, '0 giuste al primo tentativo'],
    ['it', 'import.table.go', 1, 'Importa 1 carta'],
  ];
  const got = await page.evaluate((list) => list.map(([lang, key, count]) => {
    setLang(lang);
    return __plural(key, count).replace(/[\u00a0\u202f]/g, ' ');
  }), cases);
  assert.deepEqual(got, cases.map((c) => c[3]));
  // Every counted text has its general form in every language.
  const missing = await page.evaluate(() => SUPPORTED_LANGS.flatMap((lang) => Object.keys(TRANSLATIONS[lang])
    .filter((key) => /\.(one|many)$/.test(key) && !(key.replace(/\.(one|many)$/, '.other') in TRANSLATIONS[lang])).map((key) => `${lang} ${key}`)));
  assert.deepEqual(missing, []);
});
