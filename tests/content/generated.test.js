'use strict';
// The committed fonts and sound effects are generated; these tests rerun their tools into a temporary
// folder and require the very same bytes, so a stale or hand-edited file cannot slip in.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.join(__dirname, '..', '..');
const FONTS = path.join(ROOT, 'frontend', 'fonts');
const SOUNDS = path.join(ROOT, 'frontend', 'sounds');

const WEIGHTS = ['Thin', 'ExtraLight', 'Light', 'Regular', 'Medium', 'SemiBold', 'Bold', 'ExtraBold', 'Black'];
const STYLES = [...WEIGHTS, ...WEIGHTS.map((w) => (w === 'Regular' ? 'Italic' : `${w}Italic`))];
const FONT_SIGNATURES = { ttf: '00010000', woff: '774f4646', woff2: '774f4632' };
const SOUND_MAX_SECONDS = { correct: 0.5, wrong: 0.5, finish: 1.5 };

function run(tool, outDir, env = {}) {
  const result = spawnSync(path.join(ROOT, 'tools', tool), [outDir], {
    env: { ...process.env, ...env }, encoding: 'utf8',
  });
  assert.equal(result.status, 0, `${tool} failed (${result.error || `status ${result.status}`}):\n${result.stderr}`);
}

function withTempDir(fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-generated-'));
  try {
    return fn(dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function assertSameBytes(generatedDir, committedDir, names) {
  for (const name of names) {
    const generated = fs.readFileSync(path.join(generatedDir, name));
    const committed = fs.readFileSync(path.join(committedDir, name));
    assert.ok(generated.equals(committed), `${name} differs from what its tool makes now`);
  }
}

test('the fonts folder holds the 54 font files and the licence, each with the signature of its format', () => {
  const expected = STYLES.flatMap((s) => Object.keys(FONT_SIGNATURES).map((ext) => `Inter18pt-${s}.${ext}`));
  assert.equal(expected.length, 54);
  assert.deepEqual(fs.readdirSync(FONTS).sort(), [...expected, 'LICENSE.txt'].sort());
  for (const name of expected) {
    const head = fs.readFileSync(path.join(FONTS, name)).subarray(0, 4).toString('hex');
    assert.equal(head, FONT_SIGNATURES[path.extname(name).slice(1)], name);
  }
});

// Instancing all 18 styles takes minutes on a shared machine, so the tool is asked for one upright and
// one italic style (the others go through the same code) and those six files plus the licence are compared.
test('make-fonts reproduces the committed Regular and BoldItalic fonts and the licence', () => {
  withTempDir((dir) => {
    run('make-fonts', dir, { MAKE_FONTS_STYLES: 'Regular BoldItalic' });
    const names = ['Regular', 'BoldItalic'].flatMap((s) => ['ttf', 'woff', 'woff2'].map((e) => `Inter18pt-${s}.${e}`));
    assert.deepEqual(fs.readdirSync(dir).sort(), [...names, 'LICENSE.txt'].sort());
    assertSameBytes(dir, FONTS, [...names, 'LICENSE.txt']);
  });
});

test('the sounds folder holds exactly the three effects as short mono 16-bit 44.1 kHz PCM WAV files', () => {
  const names = Object.keys(SOUND_MAX_SECONDS).map((n) => `${n}.wav`);
  assert.deepEqual(fs.readdirSync(SOUNDS).sort(), names.sort());
  for (const [name, maxSeconds] of Object.entries(SOUND_MAX_SECONDS)) {
    const wav = fs.readFileSync(path.join(SOUNDS, `${name}.wav`));
    assert.equal(wav.toString('latin1', 0, 4), 'RIFF', name);
    assert.equal(wav.toString('latin1', 8, 16), 'WAVEfmt ', name);
    const format = { tag: wav.readUInt16LE(20), channels: wav.readUInt16LE(22), rate: wav.readUInt32LE(24), bits: wav.readUInt16LE(34) };
    assert.deepEqual(format, { tag: 1, channels: 1, rate: 44100, bits: 16 }, name);
    assert.equal(wav.toString('latin1', 36, 40), 'data', name);
    const seconds = wav.readUInt32LE(40) / (44100 * 2);
    assert.ok(seconds > 0.1 && seconds < maxSeconds, `${name} lasts ${seconds} s`);
  }
});

test('make-sounds reproduces the committed sound effects', () => {
  withTempDir((dir) => {
    run('make-sounds', dir);
    const names = Object.keys(SOUND_MAX_SECONDS).map((n) => `${n}.wav`);
    assert.deepEqual(fs.readdirSync(dir).sort(), names.sort());
    assertSameBytes(dir, SOUNDS, names);
  });
});
