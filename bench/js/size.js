'use strict';
// Size: the executable against the compiled-in front-end it carries (the Brotli blob), and what is
// left for code and tables once the blob is taken away, as built and with symbols stripped.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function measureSize(buildDir) {
  const executable = path.join(buildDir, 'lexivo');
  const blob = path.join(buildDir, 'generated-assets', 'assets.bin');
  const stripped = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'lexivo-size-')), 'lexivo');
  execFileSync('strip', ['-o', stripped, executable]);
  const sizes = {
    executable: fs.statSync(executable).size,
    stripped: fs.statSync(stripped).size,
    frontend: fs.statSync(blob).size,
  };
  fs.rmSync(path.dirname(stripped), { recursive: true, force: true });
  return sizes;
}

module.exports = { measureSize };
