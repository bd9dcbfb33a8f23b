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

// The file's text exactly as stored, or null when there is none or it cannot be read. Lets the
// progress store tell a missing document from an unreadable one, which it keeps a copy of.
async function fsReadText(filename) {
  try {
    const runtime = getRuntime();
    let text;
    if (runtime === 'desktop') {
      text = await __HOST_BRIDGE__.invoke('read_data_file', { filename: filename });
    } else if (runtime === 'capacitor') {
      const { Filesystem, Directory } = Capacitor.Plugins;
      text = (await Filesystem.readFile({ path: filename, directory: Directory.Data, encoding: 'utf8' })).data;
    } else {
      text = localStorage.getItem(BROWSER_FILE_PREFIX + filename);
    }
    return typeof text === 'string' ? text : null;
  } catch (e) {
    return null;
  }
}

// Writes `text` as it is, without serialising it; rejects like fsWriteJSON.
async function fsWriteText(filename, text) {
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
