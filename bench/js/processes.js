'use strict';
// Resident memory of a program and its WebKit helper processes, from /proc.
const fs = require('node:fs');

function readProc(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return null;
  }
}

function childrenOf(pid) {
  const children = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readProc(entry, 'stat');
    if (!stat) continue;
    // The name is in parentheses and may hold spaces; the parent pid is the second field after it.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(fields[1]) === pid) children.push(Number(entry));
  }
  return children;
}

function residentKiB(pid) {
  const status = readProc(pid, 'status');
  const match = status && /^VmRSS:\s+(\d+) kB/m.exec(status);
  return match ? Number(match[1]) : 0;
}

function commandName(pid) {
  const exe = readProc(pid, 'cmdline');
  return exe ? exe.split('\0')[0].split('/').pop() : '';
}

// The program's own resident set and those of its web and network processes, in KiB. A program
// with more than one web process gets them summed, and the count says so.
function memoryOf(pid) {
  const result = { host: residentKiB(pid), web: 0, webProcesses: 0, network: 0 };
  for (const child of childrenOf(pid)) {
    const name = commandName(child);
    if (name === 'WebKitWebProcess') {
      result.web += residentKiB(child);
      result.webProcesses++;
    } else if (name === 'WebKitNetworkProcess') {
      result.network += residentKiB(child);
    }
  }
  return result;
}

module.exports = { memoryOf, childrenOf, commandName };
