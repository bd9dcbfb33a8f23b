'use strict';
// The application icons are rendered from icons/lexivo.svg by tools/make-icons; these tests read the
// containers the way the platforms do and rerun the tool, requiring the very same bytes.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.join(__dirname, '..', '..');
const ICONS = path.join(ROOT, 'icons');
const FILES = ['32x32.png', '128x128.png', '128x128@2x.png', 'icon.icns', 'icon.ico'];
const PNG_SIGNATURE = '89504e470d0a1a0a';

// Edge length and chunk types of a PNG; fails on anything that is not one.
function readPng(png, what) {
  assert.equal(png.subarray(0, 8).toString('hex'), PNG_SIGNATURE, `${what} is not a PNG`);
  const chunks = [];
  for (let at = 8; at < png.length; at += 12 + png.readUInt32BE(at)) chunks.push(png.toString('latin1', at + 4, at + 8));
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  assert.equal(width, height, `${what} is not square`);
  return { size: width, colourType: png[25], chunks };
}

function readIcns(icns) {
  assert.equal(icns.toString('latin1', 0, 4), 'icns');
  assert.equal(icns.readUInt32BE(4), icns.length, 'icns length field');
  const images = {};
  for (let at = 8; at < icns.length;) {
    const type = icns.toString('latin1', at, at + 4);
    const length = icns.readUInt32BE(at + 4);
    assert.ok(length > 8 && at + length <= icns.length, `icns chunk ${type} overruns the file`);
    images[type] = readPng(icns.subarray(at + 8, at + length), `icns ${type}`).size;
    at += length;
  }
  return images;
}

function readIco(ico) {
  assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2)], [0, 1], 'ICO header');
  const sizes = [];
  for (let i = 0; i < ico.readUInt16LE(4); i++) {
    const entry = 6 + 16 * i;
    const declared = ico[entry] || 256;
    const [length, offset] = [ico.readUInt32LE(entry + 8), ico.readUInt32LE(entry + 12)];
    assert.ok(offset + length <= ico.length, `ICO entry ${i} overruns the file`);
    const { size } = readPng(ico.subarray(offset, offset + length), `ICO entry ${i}`);
    assert.equal(size, declared, `ICO entry ${i} declares ${declared} px`);
    assert.equal(ico.readUInt16LE(entry + 6), 32, `ICO entry ${i} bit depth`);
    sizes.push(size);
  }
  return sizes;
}

test('the icons folder holds the source and the five icons, each of its size and format', () => {
  assert.deepEqual(fs.readdirSync(ICONS).sort(), [...FILES, 'lexivo.svg'].sort());
  const read = (name) => fs.readFileSync(path.join(ICONS, name));
  for (const [name, size] of [['32x32.png', 32], ['128x128.png', 128], ['128x128@2x.png', 256]]) {
    const png = readPng(read(name), name);
    assert.equal(png.size, size, name);
    assert.equal(png.colourType, 6, `${name} is RGBA`);
    assert.deepEqual(png.chunks.filter((c) => !['IHDR', 'IDAT', 'IEND'].includes(c)), [],
      `${name} carries metadata chunks`);
  }
  assert.deepEqual(readIcns(read('icon.icns')), { icp4: 16, icp5: 32, ic07: 128, ic08: 256, ic09: 512 });
  assert.deepEqual(readIco(read('icon.ico')), [16, 32, 48, 256]);
});

test('make-icons reproduces the committed icons from the SVG', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-icons-'));
  try {
    const result = spawnSync(path.join(ROOT, 'tools', 'make-icons'), [dir], { encoding: 'utf8' });
    assert.equal(result.status, 0, `make-icons failed (${result.error || `status ${result.status}`}):\n${result.stderr}`);
    assert.deepEqual(fs.readdirSync(dir).sort(), [...FILES].sort());
    for (const name of FILES) {
      assert.ok(fs.readFileSync(path.join(dir, name)).equals(fs.readFileSync(path.join(ICONS, name))),
        `${name} differs from what make-icons renders now`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
