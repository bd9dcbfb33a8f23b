// The page's only gateway to persistent files. It tells which host the page runs in and routes every
// JSON file to that host's storage: the desktop host's data folder, the Capacitor data directory, or
// localStorage in a plain browser. Reads fail soft (the default), writes fail loud (the promise rejects).
// It also lets the learner choose a text file to import (chooseTextFile).

const DATA_FILE = 'app_data.json';
const BROWSER_FILE_PREFIX = 'lx_app_';

// Asked afresh on every call: a host object may be injected after this script has loaded.
function getRuntime() {
  if (typeof __HOST_BRIDGE__ !== 'undefined') {
    console.log('fs: detected Desktop runtime');
    return 'desktop';
  }
  if (typeof Capacitor !== 'undefined') {
    console.log('fs: detected Capacitor runtime');
    return 'capacitor';
  }
  console.log('fs: detected Browser runtime');
  return 'browser';
}

async function fsWriteJSON(filename, data) {
  const text = JSON.stringify(data);
  const runtime = getRuntime();
  if (runtime === 'desktop') {
    await __HOST_BRIDGE__.invoke('write_data_file', { filename: filename, contents: text });
  } else if (runtime === 'capacitor') {
    const { Filesystem, Directory } = Capacitor.Plugins;
    await Filesystem.writeFile({ path: filename, data: text, directory: Directory.Data, encoding: 'utf8' });
  } else {
    localStorage.setItem(BROWSER_FILE_PREFIX + filename, text);
  }
}

async function fsReadJSON(filename, defaultValue) {
  try {
    const runtime = getRuntime();
    let text;
    if (runtime === 'desktop') {
      text = await __HOST_BRIDGE__.invoke('read_data_file', { filename: filename });
    } else if (runtime === 'capacitor') {
      const { Filesystem, Directory } = Capacitor.Plugins;
      const result = await Filesystem.readFile({ path: filename, directory: Directory.Data, encoding: 'utf8' });
      text = result.data;
    } else {
      text = localStorage.getItem(BROWSER_FILE_PREFIX + filename);
      if (text === null || text === '') return defaultValue;
    }
    return JSON.parse(text);
  } catch (e) {
    return defaultValue;
  }
}

function loadData() {
  return fsReadJSON(DATA_FILE, {});
}

function saveData(data) {
  return fsWriteJSON(DATA_FILE, data);
}

// What a data file holds, told apart the way the store needs it, with its version (an opaque text
// that changes with every write; null where a host has none):
//   { state: 'ok', text, version }      its text
//   { state: 'missing', version: null } there is none (yet)
//   { state: 'damaged', version }       bytes that are no UTF-8 text (the desktop host never hands them over)
//   { state: 'unreadable', error }      the system refused to read it: nothing may replace it blindly
//   { state: 'unchanged', version }     the version is `known`: nothing was read again
// Rejects only when the host cannot be asked at all (no data folder known).
async function fsReadFileState(filename, known) {
  const runtime = getRuntime();
  if (runtime === 'desktop') {
    const args = { filename: filename };
    if (typeof known === 'string') args.known = known;
    return __HOST_BRIDGE__.invoke('data_file_read', args);
  }
  if (runtime === 'capacitor') return _capacitorFileState(filename);
  let text;
  try {
    text = localStorage.getItem(BROWSER_FILE_PREFIX + filename);
  } catch (e) {
    return { state: 'unreadable', error: _fsErrorText(e) };
  }
  // In browser storage the text itself serves as its version: comparing it costs less than parsing.
  if (text === null) return { state: 'missing', version: null };
  if (typeof known === 'string' && text === known) return { state: 'unchanged', version: known };
  return { state: 'ok', text: text, version: text };
}

// The plugin rejects alike for a file that is not there and one it cannot read; stat tells them apart.
// It offers no version (undefined: every read reads, every write replaces).
async function _capacitorFileState(filename) {
  const { Filesystem, Directory } = Capacitor.Plugins;
  try {
    const result = await Filesystem.readFile({ path: filename, directory: Directory.Data, encoding: 'utf8' });
    return { state: 'ok', text: String(result.data) };
  } catch (readError) {
    try {
      await Filesystem.stat({ path: filename, directory: Directory.Data });
    } catch (e) {
      return { state: 'missing', version: null };
    }
    return { state: 'unreadable', error: _fsErrorText(readError) };
  }
}

function _fsErrorText(error) {
  return error && typeof error === 'object' && error.message ? error.message : String(error);
}

// Replaces a data file with `text`. Options:
//   keepAside  what the file holds now is first kept under a name of its own (see keptFileName);
//              when that fails nothing is written and the promise rejects
//   base       replace only the file of this version (null: only when there is none); when the file
//              moved on, nothing is written
// Resolves { version, kept: null | { name, path } }, or { conflict: true, current } with the file as
// fsReadFileState would give it.
async function fsReplaceFile(filename, text, options = {}) {
  const keepAside = Boolean(options.keepAside);
  const runtime = getRuntime();
  if (runtime === 'desktop') {
    const args = { filename: filename, contents: text, keepAside: keepAside };
    if (options.base !== undefined) args.base = options.base;
    return __HOST_BRIDGE__.invoke('data_file_write', args);
  }
  let kept = null;
  if (runtime === 'capacitor') {
    const { Filesystem, Directory } = Capacitor.Plugins;
    if (keepAside && (await _capacitorFileState(filename)).state !== 'missing') {
      const name = keptFileName(filename, new Date(), 1);
      await Filesystem.copy({ from: filename, to: name, directory: Directory.Data, toDirectory: Directory.Data });
      kept = { name: name, path: name };
    }
    await Filesystem.writeFile({ path: filename, data: text, directory: Directory.Data, encoding: 'utf8' });
    return { version: undefined, kept: kept };
  }
  const stored = localStorage.getItem(BROWSER_FILE_PREFIX + filename);
  if (options.base !== undefined && stored !== options.base) {
    return { conflict: true, current: stored === null ? { state: 'missing', version: null } : { state: 'ok', text: stored, version: stored } };
  }
  if (keepAside && stored !== null) {
    const now = new Date();
    let attempt = 1;
    while (localStorage.getItem(BROWSER_FILE_PREFIX + keptFileName(filename, now, attempt)) !== null) attempt++;
    const name = keptFileName(filename, now, attempt);
    localStorage.setItem(BROWSER_FILE_PREFIX + name, stored);
    kept = { name: name, path: 'localStorage ' + BROWSER_FILE_PREFIX + name };
  }
  localStorage.setItem(BROWSER_FILE_PREFIX + filename, text);
  return { version: text, kept: kept };
}

// Changes part of a data file that holds a JSON object, where the host offers it (the desktop host):
// `changes` is a list of { path: [key, …], value } and { path: [key, …], remove: true }; the host makes
// them to the file as it is now (also when another window wrote it since `base`) and writes it back.
// Resolves { version, merged } (merged: another window's write was there), or null where the host
// offers no such change: the caller then writes the file whole. Rejects like fsReplaceFile, and with
// "patch: …" when the file holds no JSON object.
async function fsPatchFile(filename, changes, base) {
  if (getRuntime() !== 'desktop') return null;
  // As one JSON text: the bridge hands thousands of changes (a sync merge's) over as values in seconds.
  const args = { filename: filename, changes: JSON.stringify(changes) };
  if (typeof base === 'string') args.base = base;
  return __HOST_BRIDGE__.invoke('data_file_patch', args);
}

// "app_data.json" kept at 2026-12-15 13:52:34 UTC: "app_data.corrupt-20261215-135234.json"; a second
// copy in the same second gets "-2", and so on. The desktop host names its copies the same way.
function keptFileName(filename, date, attempt) {
  const stamp = date.toISOString().replace(/[-:]/g, '').replace('T', '-').slice(0, 15);
  const dot = filename.lastIndexOf('.');
  const stem = dot > 0 ? filename.slice(0, dot) : filename;
  const extension = dot > 0 ? filename.slice(dot) : '';
  return `${stem}.corrupt-${stamp}${attempt > 1 ? '-' + attempt : ''}${extension}`;
}

// A text file the learner chooses: the desktop's own dialog (`kind` 'table' for a spreadsheet, else
// a progress file), elsewhere a hidden file input taking `accept`. Resolves null when none was chosen,
// { tooLarge: true } for a file over the host's limit or `maxBytes`, else { text }; a spreadsheet that
// may be in another encoding than UTF-8 comes as { bytes } (a Uint8Array) for the page to decode.
async function chooseTextFile({ kind, title, accept, inputId, maxBytes = Infinity }) {
  if (getRuntime() === 'desktop') {
    const args = { title: title };
    if (kind) args.kind = kind;
    const answer = await __HOST_BRIDGE__.invoke('progress_file_open', args);
    if (answer.cancelled) return null;
    if (answer.tooLarge) return { tooLarge: true };
    // The host hands over a spreadsheet that is not UTF-8 as its bytes.
    if (typeof answer.bytes === 'string') return { bytes: Uint8Array.from(atob(answer.bytes), (c) => c.charCodeAt(0)) };
    return { text: answer.text };
  }
  return new Promise((resolve, reject) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.id = inputId;
    input.hidden = true;
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      input.remove();
      if (!file) return resolve(null);
      if (file.size > maxBytes) return resolve({ tooLarge: true });
      if (kind === 'table') file.arrayBuffer().then((buffer) => resolve({ bytes: new Uint8Array(buffer) }), reject);
      else file.text().then((text) => resolve({ text: text }), reject);
    });
    input.addEventListener('cancel', () => {
      input.remove();
      resolve(null);
    });
    document.body.appendChild(input);
    input.click();
  });
}
