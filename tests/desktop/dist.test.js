'use strict';
// `make dist`: the release of this platform, as an update server hands it out. It packs the built
// program (DIST_BINARY, so the test needs no second build) with the test key and checks the three
// files: the archive holding only the program, its minisign signature, and latest.json.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { APP } = require('./harness.js');

const ROOT = path.join(__dirname, '..', '..');
const FIXTURES = path.join(ROOT, 'tests', 'fixtures', 'update');
const VERSION = /^project\(lexivo VERSION (\S+)/m.exec(fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8'))[1];
const PLATFORM = `linux-${os.arch() === 'arm64' ? 'aarch64' : 'x86_64'}`;

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { cwd: ROOT, encoding: 'utf8', maxBuffer: 64 << 20, ...options });
  if (result.error) throw new Error(`${command}: ${result.error.message} (run tools/install-deps)`);
  return result;
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

test('make dist packs, signs and describes the release of this platform', () => {
  assert.ok(fs.existsSync(APP), `${APP} is missing: build it first`);
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-dist-'));
  const notes = `Neue Decks für's Üben: "$HOME" $(x)`;
  const made = run('make', ['--no-print-directory', 'dist', `DIST_DIR=${out}`, `DIST_BINARY=${APP}`,
    `RELEASE_KEY=${path.join(FIXTURES, 'test-key.sec')}`, `RELEASE_PUBKEY=${path.join(FIXTURES, 'test-key.pub')}`,
    'RELEASE_URL=https://updates.example/lexivo/', `RELEASE_NOTES=${notes}`]);
  assert.equal(made.status, 0, made.stdout + made.stderr);

  const name = `lexivo-${VERSION}-${PLATFORM}.tar.gz`;
  assert.deepEqual(fs.readdirSync(out).sort(), ['latest.json', name, `${name}.minisig`]);
  const archive = path.join(out, name);

  const listing = run('tar', ['--list', '--verbose', '--numeric-owner', '--gzip', '--file', archive]).stdout.trim().split('\n');
  assert.equal(listing.length, 1, listing.join('\n'));
  assert.match(listing[0], /^-rwxr-xr-x 0\/0 +\d+ \S+ \S+ lexivo$/);
  const packed = run('tar', ['--extract', '--to-stdout', '--gzip', '--file', archive, 'lexivo'], { encoding: 'buffer' }).stdout;
  assert.equal(sha256(packed), sha256(fs.readFileSync(APP)), 'the archive holds the program itself');

  const verified = run('minisign', ['-V', '-p', path.join(FIXTURES, 'test-key.pub'), '-m', archive]);
  assert.equal(verified.status, 0, verified.stderr);
  assert.match(verified.stdout, new RegExp(`Trusted comment: lexivo ${VERSION.replace(/\./g, '\\.')} ${PLATFORM}`));

  const release = JSON.parse(fs.readFileSync(path.join(out, 'latest.json'), 'utf8'));
  assert.match(release.pub_date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  assert.deepEqual({ ...release, pub_date: undefined }, {
    version: VERSION,
    notes,
    pub_date: undefined,
    platforms: { [PLATFORM]: {
      url: `https://updates.example/lexivo/${name}`,
      signature: fs.readFileSync(`${archive}.minisig`).toString('base64'),
    } },
  });
});

test('make dist without the signing key says how to make one and writes nothing', () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-dist-'));
  const made = run('make', ['--no-print-directory', 'dist', `DIST_DIR=${out}`, `DIST_BINARY=${APP}`,
    `RELEASE_KEY=${path.join(out, 'missing.key')}`, `RELEASE_PUBKEY=${path.join(FIXTURES, 'test-key.pub')}`]);
  assert.equal(made.status, 2);
  assert.match(made.stderr, /no key file .*missing\.key.*minisign -G/);
  assert.deepEqual(fs.readdirSync(out), []);
});
