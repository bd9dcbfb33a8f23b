'use strict';
// The recording-name rule of the page (generateCleanFileName, md5 in frontend/js/rules/recording-name.js) and the
// shipped recordings in frontend/data/audio that tools/make-recordings derives from the decks with it.
// Run with: node --test tests/content/

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');

const ROOT = path.join(__dirname, '..', '..');
const TRAINER = path.join(ROOT, 'frontend', 'js', 'rules', 'recording-name.js');
const DECKS = path.join(ROOT, 'frontend', 'data', 'flashcards');
const AUDIO = path.join(ROOT, 'frontend', 'data', 'audio');

// The page script is loaded as the browser would run it: a classic script whose functions are globals.
const page = vm.createContext({});
vm.runInContext(fs.readFileSync(TRAINER, 'utf8'), page, { filename: TRAINER });
const { generateCleanFileName, md5 } = page;

// Node's own MD5 as an independent check; its UTF-8 encoder also turns a lone surrogate into U+FFFD.
const nodeMd5 = (s) => crypto.createHash('md5').update(s, 'utf8').digest('hex');
const keysOf = (id) => Object.keys(JSON.parse(fs.readFileSync(path.join(DECKS, `${id}.json`), 'utf8')).items);
const recordedKeys = () => [...new Set(['a1', 'smalltalk', 'eu_pt_check'].flatMap(keysOf))];

test('the shipped example keys give their exact file names', () => {
  const examples = [
    ['Olá', 'olá_d88974e041.mp3'],
    ['De onde és?', 'de_onde_és_85c3ddd092.mp3'],
    ['Por favor, mete a carta na caixa do correio.', 'por_favor__mete_a_carta_na_cai_7f1d0a9c85.mp3'],
    ['Vou pedir o pequeno-almoço no quarto.', 'vou_pedir_o_pequeno_almoço_no__50de256909.mp3'],
  ];
  for (const [key, file] of examples) assert.equal(`${generateCleanFileName(key)}.mp3`, file, key);
});

test('hard cases of the name rule', () => {
  // word key, cleaned part of the name (the part before the md5 suffix of the unchanged key)
  const cases = [
    ['a😀b', 'a__b'], // outside the BMP: two code units, two underscores
    ['cafe\u0301 bom', 'cafe__bom'], // a separate combining accent is not a kept letter
    ['café bom', 'café_bom'], // the precomposed one is
    ['abcdefghijklmnopqrstuvwxyz123, fim', 'abcdefghijklmnopqrstuvwxyz123_'], // cut ends on an underscore
    ['ÀÁÂÃÇÉÊÍÓÔÕÚ', 'àáâãçéêíóôõú'], // upper-case accented letters are lower-cased and kept
    ['ÁGUA, PÃO E CAFÉ', 'água__pão_e_café'],
    ['Crème brûlée, ñandu', 'cr_me_br_lée___andu'], // accented letters outside the twelve are replaced
    ['İSTANBUL', 'i_stanbul'], // default (not Turkish) mapping: İ lower-cases to i + combining dot
    ['?!... —', ''], // all punctuation: nothing left but the suffix
    ['  «2 cafés»  ', '2_cafés'], // leading and trailing underscores go, digits stay
    ['olá\ud83d', 'olá'], // a lone surrogate is one underscore, trimmed here
  ];
  for (const [key, clean] of cases) {
    assert.equal(generateCleanFileName(key), `${clean}_${nodeMd5(key).slice(0, 10)}`, JSON.stringify(key));
  }
  // The suffix is taken of the key as the deck holds it, so unnormalised keys get a name of their own.
  assert.notEqual(generateCleanFileName('cafe\u0301'), generateCleanFileName('café'));
  assert.notEqual(generateCleanFileName('Olá'), generateCleanFileName('olá'));
});

test('md5 gives the RFC 1321 test digests', () => {
  const vectors = [
    ['', 'd41d8cd98f00b204e9800998ecf8427e'],
    ['a', '0cc175b9c0f1b6a831c399e269772661'],
    ['abc', '900150983cd24fb0d6963f7d28e17f72'],
    ['message digest', 'f96b697d7cb7938d525a2f31aaf161d0'],
    ['abcdefghijklmnopqrstuvwxyz', 'c3fcd3d76192e4007dfb496cca67e13b'],
    ['ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789', 'd174ab98d277d9f5a5611c2c9f419d9f'],
    ['1234567890'.repeat(8), '57edf4a22be3c955ac49da2e2107b67a'],
  ];
  for (const [input, digest] of vectors) assert.equal(md5(input), digest, JSON.stringify(input));
});

test('md5 hashes UTF-8 (pairs as one character, lone surrogates as U+FFFD) across block boundaries', () => {
  const inputs = [
    'ç', 'ã€', '😀', 'Só tenho dinheiro.', 'a\ud800b', '\udc00', '\ude00\ud83d',
    ...[55, 56, 57, 63, 64, 65, 119, 120, 200].map((n) => 'x'.repeat(n)),
    'é'.repeat(28), // 56 bytes from 28 code units
  ];
  for (const input of inputs) assert.equal(md5(input), nodeMd5(input), JSON.stringify(input));
  assert.equal(md5('a\ud800b'), nodeMd5('a\ufffdb'));
});

test('the audio folder holds exactly one MP3 per word key of a1, smalltalk and eu_pt_check', () => {
  const keys = recordedKeys();
  assert.equal(keys.length, 270);
  const expected = keys.map((key) => `${generateCleanFileName(key)}.mp3`).sort();
  assert.equal(new Set(expected).size, 270, 'two word keys share a file name');
  assert.deepEqual(fs.readdirSync(AUDIO).sort(), expected);

  const shipped = new Set(expected);
  const recorded = (id) => keysOf(id).filter((key) => shipped.has(`${generateCleanFileName(key)}.mp3`));
  assert.deepEqual(recorded('compras').sort(), ['A conta, por favor.', 'Posso pagar com cartão?', 'Só tenho dinheiro.']);
  assert.deepEqual(recorded('love'), []);
  assert.deepEqual(recorded('test'), []);

  for (const name of expected) {
    const head = fs.readFileSync(path.join(AUDIO, name)).subarray(0, 3);
    const id3 = head.toString('latin1') === 'ID3';
    const frameSync = head[0] === 0xff && (head[1] & 0xe0) === 0xe0;
    assert.ok(id3 || frameSync, `${name} does not start like an MP3 file`);
  }
});

test('the list of recordings the page reads names exactly the files of the audio folder', () => {
  const listed = JSON.parse(fs.readFileSync(path.join(AUDIO, '..', 'recordings.json'), 'utf8'));
  assert.deepEqual(listed, fs.readdirSync(AUDIO).sort());
});

test('make-recordings reproduces committed recordings byte for byte', () => {
  const sample = ['Olá', 'Vou pedir o pequeno-almoço no quarto.', 'Só tenho dinheiro.'];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-recordings-'));
  try {
    const result = spawnSync(path.join(ROOT, 'tools', 'make-recordings'), [dir], {
      env: { ...process.env, MAKE_RECORDINGS_KEYS: sample.join('\n') }, encoding: 'utf8',
    });
    assert.equal(result.status, 0, `make-recordings failed (${result.error || `status ${result.status}`}):\n${result.stderr}`);
    const names = sample.map((key) => `${generateCleanFileName(key)}.mp3`);
    assert.deepEqual(fs.readdirSync(dir).sort(), [...names].sort());
    for (const name of names) {
      const made = fs.readFileSync(path.join(dir, name));
      assert.ok(made.equals(fs.readFileSync(path.join(AUDIO, name))), `${name} differs from what its tool makes now`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
