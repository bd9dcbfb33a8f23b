#!/usr/bin/env node
// Serves the front-end to a plain browser from loopback. Folders are listed as a simple HTML index,
// so the deck overview's directory-listing fall-back can be tried too.
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json; charset=utf-8',
  '.map': 'application/json', '.scss': 'text/css; charset=utf-8', '.mp3': 'audio/mpeg',
  '.wav': 'audio/x-wav', '.woff': 'font/woff', '.woff2': 'font/woff2', '.ttf': 'font/ttf',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.txt': 'text/plain; charset=utf-8',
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

function createServer(root) {
  const rootDir = path.resolve(root);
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
          send(res, req, index);
          return;
        }
        const body = listing(urlPath, file);
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
        res.end(req.method === 'HEAD' ? undefined : body);
        return;
      }
      send(res, req, file);
    });
  });
}

function send(res, req, file) {
  const type = CONTENT_TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream';
  res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' });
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
