// A scan of 100,000 files through the real window while the page listens to its progress,
// against the same scan with no listener in the page, and how the page answers meanwhile.
//
//   node bench/big_scan.mjs [ROUNDS=3] [FOLDERS=2000] [FILES_PER_FOLDER=50]
//   (needs a display: bench/big_scan.sh provides one)
//
// Each round scans the tree once with no listener ("scan alone") and once with a listener
// that does what the scanning screen does with each event (keeps the path, shows the latest). During
// the listened scan the page measures its own answers: how late a 10 ms timer fires, and how
// long a cheap service call (path.join) takes, one after another. Memory: the web process's
// resident size at rest, its peak (VmHWM) over the whole run, and the peak sampled during the
// scans.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { descendants, launchApp } from '../tests/e2e/lib/webdriver.mjs';

const rounds = Number(process.argv[2] || 3);
const folders = Number(process.argv[3] || 2000);
const perFolder = Number(process.argv[4] || 50);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The tree of the engine's folder-scan benchmark: photos and other small files, no videos.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'parvula-big-scan-'));
const root = path.join(work, 'Photos');
const kinds = ['.jpg', '.png', '.JPG', '.txt', '.webp', '.heic', '.json', '.jpeg'];
const body = Buffer.alloc(512, 'x');
for (let d = 0; d < folders; ++d) {
  const dir = path.join(root, `group${Math.floor(d / 50)}`, `album${d}`);
  fs.mkdirSync(dir, { recursive: true });
  for (let f = 0; f < perFolder; ++f) fs.writeFileSync(path.join(dir, `IMG_${f}${kinds[f % 8]}`), body.subarray(0, 100 + (f * 37) % 400));
}
const total = folders * perFolder;
console.log(`tree: ${folders} folders, ${total} files`);

const kib = (pid, field) => {
  try {
    const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
};
const comm = (pid) => { try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; } };

const app = await launchApp();
try {
  const webProcess = descendants(app.appPid()).find((p) => comm(p).startsWith('WebKitWebProces'));
  if (!webProcess) throw new Error('no web process found');
  await app.execute(`document.body.insertAdjacentHTML('beforeend', '<bdi id="bench-path"></bdi>'); return null;`);
  await sleep(1500);
  console.log(`web process at rest: ${(kib(webProcess, 'VmRSS') / 1024).toFixed(0)} MiB resident, ` +
    `peak so far (start-up) ${(kib(webProcess, 'VmHWM') / 1024).toFixed(0)} MiB`);

  // Runs one scan; with `listen`, a listener like the scanning screen's and the page's probes.
  async function scan(listen) {
    let sampled = 0;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) { sampled = Math.max(sampled, kib(webProcess, 'VmRSS')); await sleep(50); }
    })();
    const result = await app.executeAsync(`const [folder, listen, done] = arguments;
      (async () => {
        let events = 0, unlisten = null, probing = true;
        const shown = document.getElementById('bench-path');
        // Like the scanning screen's state: every path is kept, the latest shown once the page
        // has handled what it was given (React renders once after a task's updates).
        let latest = null;
        if (listen) unlisten = await window.parvula.listen('folder-scan:progress', (p) => {
          events += 1;
          if (latest === null) queueMicrotask(() => { shown.textContent = latest; latest = null; });
          latest = p;
        });
        let worstTimer = 0, worstCall = 0, calls = 0;
        const timers = (async () => {
          while (probing) {
            const asked = performance.now();
            await new Promise((r) => setTimeout(r, 10));
            worstTimer = Math.max(worstTimer, performance.now() - asked - 10);
          }
        })();
        const answers = (async () => {
          while (probing) {
            const asked = performance.now();
            await window.parvula.invoke('path.join', { parts: ['/a', 'b'] });
            worstCall = Math.max(worstCall, performance.now() - asked);
            calls += 1;
            await new Promise((r) => setTimeout(r, 5));
          }
        })();
        const began = performance.now();
        await window.parvula.invoke('scan_folder', { folderPath: folder });
        const took = performance.now() - began;
        // Events sent before the answer are all in.
        probing = false;
        await Promise.all([timers, answers]);
        if (unlisten) await unlisten();
        return { took, events, worstTimer, worstCall, calls };
      })().then(done, (e) => done({ error: String(e) }));`, [root, listen]);
    sampling = false;
    await sampler;
    if (result.error) throw new Error(result.error);
    return { ...result, sampledKiB: sampled };
  }

  const alone = [];
  const listened = [];
  for (let round = 1; round <= rounds; ++round) {
    const a = await scan(false);
    const l = await scan(true);
    alone.push(a.took);
    listened.push(l);
    console.log(`round ${round}: scan alone ${(a.took / 1000).toFixed(2)} s (worst answer ${Math.max(a.worstTimer, a.worstCall).toFixed(0)} ms); ` +
      `with a listener ${(l.took / 1000).toFixed(2)} s, ` +
      `${l.events} events, worst timer lateness ${l.worstTimer.toFixed(0)} ms, worst service call ${l.worstCall.toFixed(0)} ms ` +
      `(${l.calls} calls), web process RSS peak ${(l.sampledKiB / 1024).toFixed(0)} MiB`);
    if (l.events !== total) throw new Error(`the listener got ${l.events} events for ${total} files`);
  }
  const worstAnswer = Math.max(...listened.map((l) => Math.max(l.worstTimer, l.worstCall)));
  const ratio = median(listened.map((l) => l.took)) / median(alone);
  console.log(`scan of ${total} files: alone ${(median(alone) / 1000).toFixed(2)} s, with a listener ` +
    `${(median(listened.map((l) => l.took)) / 1000).toFixed(2)} s (medians), ratio ${ratio.toFixed(2)}`);
  console.log(`page's worst answer during the listened scans: ${worstAnswer.toFixed(0)} ms (target < 100 ms)`);
  console.log(`web process peak resident size (VmHWM): ${(kib(webProcess, 'VmHWM') / 1024).toFixed(0)} MiB (target < 320 MiB)`);
} finally {
  await app.close();
  fs.rmSync(work, { recursive: true, force: true });
}
