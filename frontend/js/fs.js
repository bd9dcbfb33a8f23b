// The page's only gateway to persistent files. It tells which host the page runs in and routes every
// JSON file to that host's storage: the desktop host's data folder, the Capacitor data directory, or
// localStorage in a plain browser. Reads fail soft (the default), writes fail loud (the promise rejects).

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

// What a data file holds, told apart the way the store needs it:
//   { state: 'ok', text }       its text
//   { state: 'missing' }        there is none (yet)
//   { state: 'damaged' }        bytes that are no UTF-8 text (the desktop host never hands them over)
//   { state: 'unreadable', error }   the system refused to read it: nothing may replace it blindly
// Rejects only when the host cannot be asked at all (no data folder known).
async function fsReadFileState(filename) {
  const runtime = getRuntime();
  if (runtime === 'desktop') return __HOST_BRIDGE__.invoke('data_file_read', { filename: filename });
  if (runtime === 'capacitor') return _capacitorFileState(filename);
  let text;
  try {
    text = localStorage.getItem(BROWSER_FILE_PREFIX + filename);
  } catch (e) {
    return { state: 'unreadable', error: _fsErrorText(e) };
  }
  return text === null ? { state: 'missing' } : { state: 'ok', text: text };
}

// The plugin rejects alike for a file that is not there and one it cannot read; stat tells them apart.
async function _capacitorFileState(filename) {
  const { Filesystem, Directory } = Capacitor.Plugins;
  try {
    const result = await Filesystem.readFile({ path: filename, directory: Directory.Data, encoding: 'utf8' });
    return { state: 'ok', text: String(result.data) };
  } catch (readError) {
    try {
      await Filesystem.stat({ path: filename, directory: Directory.Data });
    } catch (e) {
      return { state: 'missing' };
    }
    return { state: 'unreadable', error: _fsErrorText(readError) };
  }
}

function _fsErrorText(error) {
  return error && typeof error === 'object' && error.message ? error.message : String(error);
}

// Replaces a data file with `text`. With `keepAside`, what the file holds now is first kept under a
// name of its own (see keptFileName); when that fails nothing is written and the promise rejects.
// Resolves { kept: null } or { kept: { name, path } }.
async function fsReplaceFile(filename, text, keepAside) {
  const runtime = getRuntime();
  if (runtime === 'desktop') {
    return __HOST_BRIDGE__.invoke('data_file_write', { filename: filename, contents: text, keepAside: Boolean(keepAside) });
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
    return { kept: kept };
  }
  const stored = localStorage.getItem(BROWSER_FILE_PREFIX + filename);
  if (keepAside && stored !== null) {
    const now = new Date();
    let attempt = 1;
    while (localStorage.getItem(BROWSER_FILE_PREFIX + keptFileName(filename, now, attempt)) !== null) attempt++;
    const name = keptFileName(filename, now, attempt);
    localStorage.setItem(BROWSER_FILE_PREFIX + name, stored);
    kept = { name: name, path: 'localStorage ' + BROWSER_FILE_PREFIX + name };
  }
  localStorage.setItem(BROWSER_FILE_PREFIX + filename, text);
  return { kept: kept };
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
