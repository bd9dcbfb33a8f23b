#!/usr/bin/env node
// Serves the front-end to a plain browser from loopback. Folders are listed as a simple HTML index,
// so the deck overview's directory-listing fall-back can be tried too.
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const { policies, policyForPath, sourceFiles } = require('./page-policy.js');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json; charset=utf-8',
  '.map': 'application/json', '.scss': 'text/css; charset=utf-8', '.mp3': 'audio/mpeg',
  '.wav': 'audio/x-wav', '.woff': 'font/woff', '.woff2': 'font/woff2', '.ttf': 'font/ttf',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.txt': 'text/plain; charset=utf-8', '.wasm': 'application/wasm',
};

function escapeHtml(text) {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function listing(urlPath, dir) {
  const rows = fs.readdirSync(dir, { withFileTypes: true })
    .map((e) => e.name + (e.isDirectory() ? '/' : ''))
    .sort()
    .map((name) => `<li><a href="${escapeHtml(encodeURIComponent(name.replace(/\/$/, '')) + (name.endsWith('/') ? '/' : ''))}">${escapeHtml(name)}</a></li>`);
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Index of ${escapeHtml(urlPath)}</title></head>` +
    `<body><h1>Index of ${escapeHtml(urlPath)}</h1><ul>${rows.join('')}</ul></body></html>`;
}

// The policies are made again when a script or page changed, so an edited handler is allowed on the
// next load without a restart. A new script is named in index.html, whose change is seen.
function policyCache(rootDir) {
  let files = [];
  let signature = null;
  let made = null;
  const signatureOf = (list) => list.map((file) => {
    const stat = fs.statSync(file, { throwIfNoEntry: false });
    return stat ? `${stat.mtimeMs}:${stat.size}` : '-';
  }).join(' ');
  return () => {
    if (made === null || signatureOf(files) !== signature) {
      files = sourceFiles(rootDir);
      signature = signatureOf(files);
      made = policies(rootDir);
    }
    return made;
  };
}

function createServer(root) {
  const rootDir = path.resolve(root);
  const currentPolicies = policyCache(rootDir);
  return http.createServer((req, res) => {
    let urlPath;
    try {
      urlPath = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      res.writeHead(400).end('bad request');
      return;
    }
    const file = path.join(rootDir, urlPath);
    if (file !== rootDir && !file.startsWith(rootDir + path.sep)) {
      res.writeHead(403).end('forbidden');
      return;
    }
    fs.stat(file, (err, st) => {
      if (err) {
        res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
        return;
      }
      if (st.isDirectory()) {
        if (!urlPath.endsWith('/')) {
          res.writeHead(301, { Location: urlPath + '/' }).end();
          return;
        }
        const index = path.join(file, 'index.html');
        if (urlPath === '/' && fs.existsSync(index)) {
          send(res, req, index, currentPolicies);
          return;
        }
        const body = listing(urlPath, file);
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
        res.end(req.method === 'HEAD' ? undefined : body);
        return;
      }
      send(res, req, file, currentPolicies);
    });
  });
}

// Pages and worker scripts carry the policy the desktop host sends with them.
function send(res, req, file, currentPolicies) {
  const type = CONTENT_TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream';
  const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
  const policy = /\.(html|worker\.js)$/.test(file) ? policyForPath(file, currentPolicies()) : null;
  if (policy) headers['Content-Security-Policy'] = policy;
  res.writeHead(200, headers);
  if (req.method === 'HEAD') {
    res.end();
    return;
  }
  fs.createReadStream(file).pipe(res);
}

module.exports = { createServer };

if (require.main === module) {
  const root = process.argv[2] || path.join(__dirname, '..', 'frontend');
  const port = Number(process.env.PORT || 8080);
  createServer(root).listen(port, '127.0.0.1', () => {
    console.log(`Serving ${root} at http://127.0.0.1:${port}/ (Ctrl+C stops)`);
  });
}
