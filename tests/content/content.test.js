'use strict';
// Checks the shipped deck catalogue, deck files and verb table.
// Run with: node --test tests/content/

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const DATA = path.join(__dirname, '..', '..', 'frontend', 'data');
const DECKS = path.join(DATA, 'flashcards');
const ALLOW_FILE = path.join(__dirname, 'spelling-allow.txt');
const LANGS = ['de', 'en', 'fr', 'it'];

const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));
const readDeck = (id) => readJson(path.join(DECKS, id + '.json'));
const keysOf = (id) => Object.keys(readDeck(id).items);

// id, catalogue title, titles de/en/fr/it, sort, card count
const CATALOGUE = [
  ['smalltalk', 'Smalltalk Phrasen', ['Smalltalk Phrasen', 'Small talk Phrases', 'Phrases de conversation', 'Frasi da conversazione'], 1, 50],
  ['eu_pt_check', 'Eu/PT Test', ['Eu/PT Test', 'EU/PT Check', 'EU/PT Test', 'EU/PT Testi'], 1, 20],
  ['a1', 'A1 Wortschatz (Erweitert)', ['A1 Wortschatz (Erweitert)', 'A1 Vocabulary (Extended)', 'Vocabulaire A1 (Étendu)', 'Vocabolario A1 (Esteso)'], 3, 200],
  ['test', 'test', ['Test', 'Test', 'Test', 'Test'], 4, 2],
  ['compras', 'Einkaufen / Compras', ['Einkaufen in Portugal', 'Shopping in Portugal', 'Faire les courses au Portugal', 'Fare la spesa in Portogallo'], 5, 51],
  ['love', 'Liebe & Beziehungen', ['Liebe & Beziehungen', 'Love & Relationships', 'Amour & Relations', 'Amore & Relazioni'], 7, 58],
  ['user_custom', 'My Words', ['Meine Wörter', 'My Words', 'Mes Mots', 'Le Mie Parole'], -1, 0],
];
const CONTENT_DECKS = CATALOGUE.map((row) => row[0]).filter((id) => id !== 'user_custom');

// The leading cards of each deck, in file order: key, de, en, fr, it, lvl, next
const FIRST_ROWS = {
  smalltalk: [
    ['Como está?', 'Wie geht es Ihnen?', 'How are you? (formal)', 'Comment allez-vous?', 'Come sta?', 0, 0],
    ['Tudo bem?', 'Alles gut?', 'Is everything good?', 'Tout va bien?', 'Tutto bene?', 0, 0],
    ['Como te chamas?', 'Wie heißt du?', 'What is your name?', "Comment t'appelles-tu?", 'Come ti chiami?', 0, 0],
  ],
  eu_pt_check: [
    ['Estou a planear uma viagem de autocarro para o Porto.', 'Ich plane gerade eine Busreise nach Porto.', 'I am currently planning a bus trip to Porto.', 'Je planifie actuellement un voyage en bus pour Porto.', 'Sto pianificando un viaggio in autobus per Porto.', 0, 0],
    ['Preciso de comprar um par de peúgas novas.', 'Ich muss ein Paar neue Socken kaufen.', 'I need to buy a pair of new socks.', 'Je dois acheter une paire de nouvelles chaussettes.', 'Devo comprare un paio di calzini nuovi.', 0, 0],
    ['Vou apanhar o comboio na Gare do Oriente.', 'Ich werde den Zug am Bahnhof Oriente nehmen.', 'I am going to catch the train at Oriente Station.', "Je vais prendre le train à la gare d'Oriente.", 'Prenderò il treno alla stazione di Oriente.', 0, 1780422357],
  ],
  a1: [
    ['Bom dia', 'Guten Morgen', 'Good morning', 'Bonjour', 'Buongiorno', 0, 0],
    ['Boa tarde', 'Guten Nachmittag', 'Good afternoon', 'Bon après-midi', 'Buon pomeriggio', 0, 0],
    ['Boa noite', 'Guten Abend / Gute Nacht', 'Good evening / Night', 'Bonsoir / Bonne nuit', 'Buonasera / Buonanotte', 0, 0],
  ],
  test: [
    ['ser', 'Guten Morgen', 'Good morning', 'Bonjour', 'Buongiorno', 0, 0],
    ['sou', 'Guten Nachmittag', 'Good afternoon', 'Bon après-midi', 'Buon pomeriggio', 0, 0],
  ],
  compras: [
    ['Quanto custa?', 'Wie viel kostet das?', 'How much does it cost?', 'Combien ça coûte?', 'Quanto costa?', 0, 0],
    ['É muito caro.', 'Das ist zu teuer.', "It's too expensive.", "C'est trop cher.", 'È troppo caro.', 0, 0],
    ['A conta, por favor.', 'Die Rechnung, bitte.', 'The bill, please.', "L'addition, s'il vous plaît.", 'Il conto, per favore.', 0, 0],
  ],
  love: [
    ['amor', 'Liebe', 'love', 'amour', 'amore', 0, 0],
    ['amar', 'lieben', 'to love', 'aimer', 'amare', 0, 0],
    ['beijo', 'Kuss', 'kiss', 'baiser', 'bacio', 0, 0],
  ],
};

// The one shipped card that starts out scheduled in the future.
const DELAYED = { deck: 'eu_pt_check', key: 'Vou apanhar o comboio na Gare do Oriente.', next: 1780422357 };
const SHARED = ['A conta, por favor.', 'Posso pagar com cartão?', 'Só tenho dinheiro.'];

// infinitive, de, en, fr, it, present forms, preterite forms
const VERBS = [
  ['ser', 'sein (dauerhaft)', 'to be (permanent)', 'être (permanent)', 'essere (permanente)', 'sou és é somos são', 'fui foste foi fomos foram'],
  ['estar', 'sein (vorübergehend/Ort)', 'to be (temporary/location)', 'être (temporaire/lieu)', 'essere (temporaneo/luogo)', 'estou estás está estamos estão', 'estive estiveste esteve estivemos estiveram'],
  ['ter', 'haben', 'to have', 'avoir', 'avere', 'tenho tens tem temos têm', 'tive tiveste teve tivemos tiveram'],
  ['fazer', 'machen / tun', 'to do / make', 'faire', 'fare', 'faço fazes faz fazemos fazem', 'fiz fizeste fez fizemos fizeram'],
  ['ir', 'gehen / fahren', 'to go', 'aller', 'andare', 'vou vais vai vamos vão', 'fui foste foi fomos foram'],
  ['poder', 'können / dürfen', 'to be able to / can', 'pouvoir', 'potere', 'posso podes pode podemos podem', 'pude pudeste pôde pudemos puderam'],
  ['dizer', 'sagen', 'to say / tell', 'dire', 'dire', 'digo dizes diz dizemos dizem', 'disse disseste disse dissemos disseram'],
  ['querer', 'wollen', 'to want', 'vouloir', 'volere', 'quero queres quer queremos querem', 'quis quiseste quis quisemos quiseram'],
  ['trazer', 'bringen', 'to bring', 'apporter', 'portare', 'trago trazes traz trazemos trazem', 'trouxe trouxeste trouxe trouxemos trouxeram'],
  ['ver', 'sehen', 'to see', 'voir', 'vedere', 'vejo vês vê vemos veem', 'vi viste viu vimos viram'],
];
const PERSONS = ['eu', 'tu', 'ele_ela_voce', 'nos', 'voces_eles_elas'];

test('catalogue lists the seven decks in order with their fallback titles', () => {
  const expected = CATALOGUE.map(([id, title]) => ({ file: id + '.json', title }));
  assert.deepEqual(readJson(path.join(DECKS, 'index.json')), { decks: expected });
});

test('deck metadata and card counts', async (t) => {
  for (const [id, , titles, sort, count] of CATALOGUE) {
    await t.test(id, () => {
      const deck = readDeck(id);
      const meta = deck._metadata;
      assert.deepEqual(Object.keys(deck), ['_metadata', 'items']);
      assert.deepEqual(meta.titles, Object.fromEntries(LANGS.map((l, i) => [l, titles[i]])));
      assert.equal(meta.sort, sort);
      assert.deepEqual(meta.languages, LANGS);
      assert.equal(Object.keys(deck.items).length, count);
      if (id === 'user_custom') {
        assert.deepEqual(Object.keys(meta), ['titles', 'sort', 'languages']);
      } else {
        assert.match(meta.last_opened, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
        assert.equal(typeof meta.stats, 'object');
      }
    });
  }
});

test('decks start with their fixed sample cards', async (t) => {
  for (const [id, rows] of Object.entries(FIRST_ROWS)) {
    await t.test(id, () => {
      const entries = Object.entries(readDeck(id).items).slice(0, rows.length);
      const expected = rows.map(([key, de, en, fr, it, lvl, next]) => [key, { de, en, fr, it, lvl, next }]);
      assert.deepEqual(entries, expected);
    });
  }
  await t.test('test deck holds only its two sample cards', () => {
    assert.deepEqual(keysOf('test'), ['ser', 'sou']);
  });
});

test('every card has four prompts, level 0 and is due at once (one exception)', async (t) => {
  for (const id of CONTENT_DECKS) {
    await t.test(id, () => {
      for (const [key, card] of Object.entries(readDeck(id).items)) {
        for (const l of LANGS) {
          assert.ok(typeof card[l] === 'string' && card[l].trim() !== '', `${id} "${key}": empty ${l}`);
        }
        assert.equal(card.lvl, 0, `${id} "${key}": lvl`);
        const due = id === DELAYED.deck && key === DELAYED.key ? DELAYED.next : 0;
        assert.equal(card.next, due, `${id} "${key}": next`);
      }
    });
  }
});

test('info texts: four languages, intro, heading with colon, categorised list', async (t) => {
  const used = new Set();
  for (const id of CONTENT_DECKS) {
    const info = readDeck(id)._metadata.info;
    if (id !== 'compras' && id !== 'love') {
      assert.equal(info, undefined, `${id} has no info`);
      continue;
    }
    await t.test(id, () => {
      assert.deepEqual(Object.keys(info).sort(), LANGS);
      for (const l of LANGS) {
        const html = info[l];
        assert.match(html, /^<p>[^<]+<\/p><p><strong>[^<]+:<\/strong><\/p><ul>(<li><strong>[^<]+<\/strong> &ndash; .+?<\/li>)+<\/ul>$/, `${id}.${l}`);
        for (const e of html.match(/&[a-z]+;/g)) used.add(e);
      }
    });
  }
  assert.deepEqual([...used].sort(), ['&amp;', '&bdquo;', '&ldquo;', '&ndash;']);
});

test('verb table is exact', () => {
  const forms = (s) => Object.fromEntries(s.split(' ').map((f, i) => [PERSONS[i], f]));
  const expected = VERBS.map(([infinitiv, de, en, fr, it, present, preterito]) => ({
    infinitiv, translations: { de, en, fr, it }, present: forms(present), preterito: forms(preterito),
  }));
  assert.deepEqual(readJson(path.join(DATA, 'verbs.json')), { irregular_verbs: expected });
});

test('JSON files are NFC without byte-order mark', () => {
  const files = fs.readdirSync(DECKS).filter((f) => f.endsWith('.json')).map((f) => path.join(DECKS, f));
  files.push(path.join(DATA, 'verbs.json'));
  for (const file of files) {
    const bytes = fs.readFileSync(file);
    assert.ok(!(bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf), `${file}: BOM`);
    const text = bytes.toString('utf8');
    assert.equal(text, text.normalize('NFC'), `${file}: not NFC`);
    JSON.parse(text);
  }
});

test('word keys overlap only where intended', async (t) => {
  const keys = Object.fromEntries(CONTENT_DECKS.map((id) => [id, new Set(keysOf(id))]));
  const common = (a, b) => [...keys[a]].filter((k) => keys[b].has(k));

  await t.test('pairs of decks', () => {
    for (let i = 0; i < CONTENT_DECKS.length; i++) {
      for (let j = i + 1; j < CONTENT_DECKS.length; j++) {
        const [a, b] = [CONTENT_DECKS[i], CONTENT_DECKS[j]];
        const shared = a === 'smalltalk' && b === 'compras' ? SHARED : [];
        assert.deepEqual(common(a, b).sort(), [...shared].sort(), `${a} / ${b}`);
      }
    }
  });

  await t.test('recorded decks hold 270 distinct keys', () => {
    const all = new Set([...keys.a1, ...keys.smalltalk, ...keys.eu_pt_check]);
    assert.equal(all.size, 270);
  });

  await t.test('shared phrases keep their deck-specific French text', () => {
    const fr = (id) => readDeck(id).items['Só tenho dinheiro.'].fr;
    assert.equal(fr('smalltalk'), "J'ai seulement de l'argent liquide.");
    assert.equal(fr('compras'), "Je n'ai que de l'argent liquide.");
  });

  await t.test('recording name examples are recorded keys', () => {
    for (const key of ['Olá', 'De onde és?', 'Por favor, mete a carta na caixa do correio.', 'Vou pedir o pequeno-almoço no quarto.']) {
      assert.ok(keys.a1.has(key) || keys.smalltalk.has(key) || keys.eu_pt_check.has(key), key);
    }
  });
});

// hunspell -l prints each unknown word; feeding it text without sentence
// punctuation keeps dictionaries with odd WORDCHARS (fr: ".", de: ".")
// from reporting "Porto." instead of "Porto".
function misspelled(dict, texts) {
  const input = texts.map((s) => s.replace(/[^\p{L}\p{N}'’\- ]+/gu, ' ')).join('\n') + '\n';
  const run = spawnSync('hunspell', ['-i', 'UTF-8', '-d', dict, '-l'], { input, encoding: 'utf8' });
  assert.equal(run.error, undefined, `hunspell could not start: ${run.error}`);
  assert.equal(run.status, 0, `hunspell -d ${dict}: ${run.stderr}`);
  return [...new Set(run.stdout.split('\n').filter(Boolean))];
}

const stripHtml = (html) => html.replace(/<[^>]*>/g, ' ').replace(/&[a-z]+;/g, ' ');

test('spelling', () => {
  const allow = new Set(fs.readFileSync(ALLOW_FILE, 'utf8').split('\n').map((s) => s.trim()).filter(Boolean));
  // "d'Oriente" is fine when "Oriente" is allowed
  const allowed = (w) => allow.has(w) || allow.has(w.replace(/^\p{L}+['’]/u, ''));

  const texts = { pt_PT: [], de_DE: [], fr_FR: [], it_IT: [] };
  const dictOf = { de: 'de_DE', fr: 'fr_FR', it: 'it_IT' };
  for (const id of CONTENT_DECKS) {
    const deck = readDeck(id);
    for (const [key, card] of Object.entries(deck.items)) {
      texts.pt_PT.push(key);
      for (const l of Object.keys(dictOf)) texts[dictOf[l]].push(card[l]);
    }
    const info = deck._metadata.info || {};
    for (const l of Object.keys(dictOf)) if (info[l]) texts[dictOf[l]].push(stripHtml(info[l]));
  }

  const report = [];
  for (const [dict, list] of Object.entries(texts)) {
    for (const word of misspelled(dict, list).filter((w) => !allowed(w))) {
      const bare = word.replace(/^\p{L}+['’]/u, '');
      const where = list.find((s) => new RegExp(`(^|[^\\p{L}])${bare}($|[^\\p{L}])`, 'u').test(s));
      report.push(`${dict}: ${word}  (in "${where}")`);
    }
  }
  assert.deepEqual(report, []);
});
