// Start-up time and memory of the real application against a bare WebKitGTK window
// (bench/bare_view.c showing bench/bare_view.html), both driven as in the window tests.
//
//   node bench/startup.mjs [RUNS=7] BARE_VIEW    (needs a display: bench/startup.sh provides one)
//
// Each run starts the application and the reference one after the other (alternating which
// goes first) and measures, from the kernel's start time of the process (exec by
// WebKitWebDriver): the first contentful paint, the end of the page's load event, and page
// ready (below). Memory: proportional set size (PSS) of the process and every process below it (WebKit's
// web and network processes), read from /proc/<pid>/smaps_rollup once the page has settled.
// Prints each run, the medians and the medians of the paired ratios.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';

import { descendants, launchApp, repoRoot } from '../tests/e2e/lib/webdriver.mjs';

const runs = Number(process.argv[2] || 7);
const bareView = process.argv[3];
const barePage = path.join(repoRoot, 'bench/bare_view.html');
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
const load = () => os.loadavg().map((x) => x.toFixed(2)).join(' ');

// Page ready: the end of the load event, and for the application also the moment its page
// first works (its script marks it once React has drawn the first screen), whichever is later.
// The end of the load event alone is printed beside it ("loaded").
const readyMark = "const m = performance.getEntriesByName('page-ready')[0];" +
  ' return m ? performance.timeOrigin + m.startTime : 0;';
const contenders = {
  app: { readyMark },
  bare: { binary: bareView, args: ['--automation', barePage], ready: 'return document.readyState === "complete";' },
};

async function measure(options) {
  const session = await launchApp(options);
  try {
    const pid = session.appPid();
    const started = startedAt(pid);
    const loadEnd = await session.waitFor('return performance.timing.loadEventEnd || 0;');
    const readyAt = options.readyMark ? Math.max(loadEnd, await session.waitFor(options.readyMark)) : loadEnd;
    const paintAt = await session.waitFor(
      "const e = performance.getEntriesByName('first-contentful-paint')[0];" +
      ' return e ? performance.timeOrigin + e.startTime : 0;');
    await sleep(1500); // let the page settle before reading memory
    const parts = [pid, ...descendants(pid)].map((p) => ({ pid: p, name: name(p), kib: pssKiB(p) }));
    return {
      paint: paintAt - started,
      loaded: loadEnd - started,
      ready: readyAt - started,
      pss: parts.reduce((sum, p) => sum + p.kib, 0),
      detail: parts.filter((p) => p.kib > 0).map((p) => `${p.name} ${(p.kib / 1024).toFixed(1)}`).join(', '),
    };
  } finally {
    await session.close();
  }
}

const seen = { app: [], bare: [] };
const ratios = { paint: [], loaded: [], ready: [], pss: [] };
const show = (m) => `first paint ${(m.paint / 1000).toFixed(3)} s, loaded ${(m.loaded / 1000).toFixed(3)} s, ` +
  `ready ${(m.ready / 1000).toFixed(3)} s, ` +
  `PSS ${(m.pss / 1024).toFixed(1)} MiB (${m.detail})`;
console.log(`load before: ${load()}`);
for (let i = 0; i < runs; ++i) {
  const order = i % 2 === 0 ? ['app', 'bare'] : ['bare', 'app'];
  const got = {};
  for (const who of order) got[who] = await measure(contenders[who]);
  for (const who of order) {
    seen[who].push(got[who]);
    console.log(`run ${i + 1} ${who.padEnd(4)}: ${show(got[who])}`);
  }
  for (const k of Object.keys(ratios)) ratios[k].push(got.app[k] / got.bare[k]);
}
console.log(`load after: ${load()}`);
for (const who of ['app', 'bare']) {
  const of = (k) => median(seen[who].map((m) => m[k]));
  console.log(`median of ${runs} ${who.padEnd(4)}: first paint ${(of('paint') / 1000).toFixed(3)} s, ` +
    `loaded ${(of('loaded') / 1000).toFixed(3)} s, ready ${(of('ready') / 1000).toFixed(3)} s, ` +
    `PSS ${(of('pss') / 1024).toFixed(1)} MiB`);
}
console.log(`paired ratios app/bare (median): first paint ${median(ratios.paint).toFixed(3)} (target <= 1.05), ` +
  `page ready ${median(ratios.ready).toFixed(3)} (<= 1.10), memory ${median(ratios.pss).toFixed(3)} (<= 1.10); ` +
  `load event alone ${median(ratios.loaded).toFixed(3)}`);
