#!/usr/bin/env node
// The page's Content-Security-Policy, made from the front-end itself: the page may run its own script
// files, its one inline script and the inline event handlers that its markup holds, and nothing else.
// A handler is allowed by the hash of its text as the page parses it (the attribute's value with its
// character references decoded), so every handler must be a fixed string written in a file under
// frontend/: in index.html, or whole inside one string or template literal of a script. A handler
// built from a value at run time has no hash here and is refused by the browser.
//
// One source for both servers: the desktop build writes the policies into a C++ source (--cpp) that
// the host's page scheme sends, and tools/serve.js sends the same ones to a plain browser.
//
//   node tools/page-policy.js [frontend]            prints the page's policy
//   node tools/page-policy.js frontend --cpp FILE   writes the C++ source
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const acorn = require('acorn');
const { decodeHTMLAttribute } = require('entities');

// Libraries copied from npm build no handlers of their own; a page test fails if one ever does.
const SKIPPED_FOLDERS = new Set(['vendor', 'node_modules']);
const HANDLER = /(?:^|\s)on[a-z]+\s*=\s*(?:"([^"]*)"|'([^']*)')/gi;
const INLINE_SCRIPT = /<script>([\s\S]*?)<\/script>/gi;

// A worker runs no markup; it may compile WebAssembly, which the page itself never needs.
const WORKER_POLICY = "script-src 'self' 'wasm-unsafe-eval'; object-src 'none'; base-uri 'none'";

function sourceFiles(root) {
  const files = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      // Symbolic links are followed: the page tier serves sites made of links to the front-end.
      const stat = fs.statSync(full, { throwIfNoEntry: false });
      if (!stat) continue;
      if (stat.isDirectory()) {
        if (!SKIPPED_FOLDERS.has(entry.name)) walk(full);
      } else if (/\.(js|html)$/.test(entry.name)) {
        files.push(full);
      }
    }
  };
  walk(root);
  return files.sort();
}

// The cooked text of every string and template literal of a script.
function scriptStrings(source, file) {
  const strings = [];
  let tokens;
  try {
    tokens = acorn.tokenizer(source, { ecmaVersion: 'latest', sourceType: 'script', allowHashBang: true });
    for (const token of tokens) {
      if ((token.type === acorn.tokTypes.string || token.type === acorn.tokTypes.template) && typeof token.value === 'string') {
        strings.push(token.value);
      }
    }
  } catch (e) {
    throw new Error(`${file}: ${e.message}`);
  }
  return strings;
}

function handlersIn(markup) {
  const found = [];
  for (const match of markup.matchAll(HANDLER)) found.push(decodeHTMLAttribute(match[1] !== undefined ? match[1] : match[2]));
  return found;
}

// { scripts: texts of inline script elements, handlers: texts of inline handlers }, each once.
function inlineCode(root) {
  const scripts = new Set();
  const handlers = new Set();
  for (const file of sourceFiles(root)) {
    const text = fs.readFileSync(file, 'utf8');
    if (file.endsWith('.html')) {
      for (const match of text.matchAll(INLINE_SCRIPT)) {
        scripts.add(match[1]);
        for (const literal of scriptStrings(match[1], file)) handlersIn(literal).forEach((h) => handlers.add(h));
      }
      handlersIn(text.replace(INLINE_SCRIPT, '')).forEach((h) => handlers.add(h));
    } else if (/on[a-z]+\s*=/i.test(text)) {
      for (const literal of scriptStrings(text, file)) handlersIn(literal).forEach((h) => handlers.add(h));
    }
  }
  return { scripts: [...scripts], handlers: [...handlers] };
}

function hashSource(text) {
  return `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;
}

function pagePolicy(root) {
  const { scripts, handlers } = inlineCode(root);
  const hashes = [...new Set([...scripts, ...handlers].map(hashSource))].sort();
  return `script-src 'self' 'unsafe-hashes' ${hashes.join(' ')}; style-src 'self' 'unsafe-inline'; object-src 'none'; base-uri 'none'`;
}

// The policy a served file carries, by its path: the page's for a document, the worker's for a worker
// script (named *.worker.js), none for anything else. The host applies the same rule.
function policyForPath(filePath, policies) {
  if (filePath.endsWith('.worker.js')) return policies.worker;
  if (filePath.endsWith('.html')) return policies.page;
  return null;
}

function policies(root) {
  return { page: pagePolicy(root), worker: WORKER_POLICY };
}

function cppSource({ page, worker }) {
  const literal = (text) => `R"policy(${text})policy"`;
  return [
    '// Written by tools/page-policy.js at build time from the front-end; do not edit.',
    '#include "assets/security_policy.h"',
    '',
    'namespace lexivo::assets {',
    '',
    'const SecurityPolicies& SecurityPolicies::compiledIn() {',
    `  static const SecurityPolicies policies{${literal(page)},`,
    `                                         ${literal(worker)}};`,
    '  return policies;',
    '}',
    '',
    '}  // namespace lexivo::assets',
    '',
  ].join('\n');
}

module.exports = { sourceFiles, inlineCode, hashSource, pagePolicy, policies, policyForPath, WORKER_POLICY };

if (require.main === module) {
  const args = process.argv.slice(2);
  const cppAt = args.indexOf('--cpp');
  const out = cppAt >= 0 ? args.splice(cppAt, 2)[1] : null;
  const root = args[0] || path.join(__dirname, '..', 'frontend');
  const made = policies(root);
  if (!out) {
    console.log(made.page);
  } else {
    const text = cppSource(made);
    // An unchanged policy keeps the file's time, so the host is not compiled again for nothing.
    if (!fs.existsSync(out) || fs.readFileSync(out, 'utf8') !== text) {
      fs.mkdirSync(path.dirname(out), { recursive: true });
      fs.writeFileSync(out, text);
    }
  }
}
