// Start-up time and memory of the real application, driven as in the window tests.
//
//   node bench/startup.mjs [RUNS=5]     (needs a display: bench/startup.sh provides one)
//
// Start-up: from the kernel's start time of the application process (exec by WebKitWebDriver)
// to the splash screen's first contentful paint, and to the end of the page's load event. Memory: proportional set size (PSS) of the
// application and every process below it (WebKit's web and network processes), read from
// /proc/<pid>/smaps_rollup once the page has settled.
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';

import { descendants, launchApp } from '../tests/e2e/lib/webdriver.mjs';

const runs = Number(process.argv[2] || 5);
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Wall-clock time (ms since the epoch) at which `pid` started.
function startedAt(pid) {
  const now = Date.now();
  const uptime = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  return now - (uptime - startTicks / ticksPerSecond) * 1000;
}

function pssKiB(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

const name = (pid) => { try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return '?'; } };
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const startups = [];
const paints = [];
const memories = [];
for (let i = 0; i < runs; ++i) {
  const app = await launchApp();
  try {
    const pid = app.appPid();
    const loadEnd = await app.waitFor('return performance.timing.loadEventEnd || 0;');
    const started = startedAt(pid);
    const startup = loadEnd - started;
    const paintAt = await app.waitFor(
      "const e = performance.getEntriesByName('first-contentful-paint')[0];" +
      ' return e ? performance.timeOrigin + e.startTime : 0;');
    const paint = paintAt - started;
    paints.push(paint);
    await sleep(1500); // let the page settle before reading memory
    const parts = [pid, ...descendants(pid)].map((p) => ({ pid: p, name: name(p), kib: pssKiB(p) }));
    const total = parts.reduce((sum, p) => sum + p.kib, 0);
    startups.push(startup);
    memories.push(total);
    const detail = parts.filter((p) => p.kib > 0).map((p) => `${p.name} ${(p.kib / 1024).toFixed(1)}`).join(', ');
    console.log(`run ${i + 1}: first paint ${(paint / 1000).toFixed(3)} s, loaded ${(startup / 1000).toFixed(3)} s, PSS ${(total / 1024).toFixed(1)} MiB (${detail})`);
  } finally {
    await app.close();
  }
}
console.log(`median of ${runs}: first paint of the splash screen ${(median(paints) / 1000).toFixed(3)} s, ` +
  `start-up ${(median(startups) / 1000).toFixed(3)} s (exec to page loaded), ` +
  `PSS ${(median(memories) / 1024).toFixed(1)} MiB (application and its WebKit processes)`);
console.log('reference (bare prototype under Xvfb): 0.3-0.45 s, about 260 MiB');
