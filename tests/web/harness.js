'use strict';
// Shared set-up for the page tier: a loopback server over the front-end (or a fixture folder) and
// Debian's Chromium driven by playwright-core. A missing browser is an error, never a skip.
const path = require('node:path');
const fs = require('node:fs');
const { afterEach } = require('node:test');
const { chromium } = require('playwright-core');
const { createServer } = require('../../tools/serve.js');
const { inlineCode, hashSource } = require('../../tools/page-policy.js');

const FRONTEND = path.join(__dirname, '..', '..', 'frontend');
// Debian's headless shell: the same engine as the browser, without the full browser's windowing and
// profile machinery that the page tier never uses; a test file runs in half the time and processor.
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium-headless-shell';

async function startServer(root = FRONTEND) {
  const server = createServer(root);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// playwright's launch() gives every browser its own fresh profile folder.
async function launchBrowser() {
  if (!fs.existsSync(CHROMIUM)) throw new Error(`Chromium's headless shell not found at ${CHROMIUM}: run tools/install-deps`);
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic', '--autoplay-policy=no-user-gesture-required'],
  });
}

// Every inline handler that any page of a test shows must be one the page's policy allows: a handler
// built at run time is refused by the browser, and that click would do nothing. The pages report each
// handler they render; the test that showed one not allowed fails (after its own clean-up, which a
// failing hook of the whole file would skip, leaving its browser open).
let _allowedHandlers = null;
const handlerFaults = [];

function handlerAllowed(text) {
  if (_allowedHandlers === null) {
    const { handlers } = inlineCode(FRONTEND);
    _allowedHandlers = new Set(handlers.map(hashSource));
  }
  return _allowedHandlers.has(hashSource(text));
}

afterEach(() => {
  if (handlerFaults.length) {
    const faults = [...new Set(handlerFaults.splice(0))];
    throw new Error(`inline handlers the page's policy does not allow:\n${faults.join('\n')}`);
  }
});

// Reports every on* attribute as it reaches the document: parsed, inserted as markup or set.
function watchHandlers() {
  const seen = new Set();
  const report = (element) => {
    for (const attribute of element.attributes) {
      if (/^on/i.test(attribute.name) && !seen.has(attribute.value)) {
        seen.add(attribute.value);
        window.__lexivoHandlerSeen(attribute.value);
      }
    }
  };
  const visit = (node) => {
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    report(node);
    node.querySelectorAll('*').forEach(report);
  };
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes') {
        if (/^on/i.test(record.attributeName)) report(record.target);
      } else {
        record.addedNodes.forEach(visit);
      }
    }
  }).observe(document, { subtree: true, childList: true, attributes: true });
}

// Each page gets a new browser context, so storage never leaks from one test into the next.
// `initScript` runs before the page's own scripts (where fake host objects go); console lines and
// uncaught errors are collected on the returned page as `page.consoleLines` and `page.errors`.
// `timezoneId` and `now` (a fixed clock) serve the figures that depend on the calendar.
async function openPage(browser, url, { initScript, viewport = { width: 1200, height: 900 }, timezoneId, now } = {}) {
  const context = await browser.newContext(timezoneId ? { viewport, timezoneId } : { viewport });
  const page = await context.newPage();
  if (now !== undefined) await page.clock.setFixedTime(now);
  page.consoleLines = [];
  page.errors = [];
  page.on('console', (msg) => page.consoleLines.push(msg.text()));
  page.on('pageerror', (err) => page.errors.push(err));
  await page.exposeFunction('__lexivoHandlerSeen', (text) => {
    if (!handlerAllowed(text)) handlerFaults.push(text);
  });
  await page.addInitScript(watchHandlers);
  if (initScript) await page.addInitScript(initScript);
  await page.goto(url);
  return page;
}

module.exports = { FRONTEND, startServer, launchBrowser, openPage, handlerAllowed, handlerFaults };
