// How smooth the window stays while a file run of 40 photos goes: the page's frame gaps,
// measured with requestAnimationFrame, with the tools at their usual priority (nice 10) and,
// paired with it, at the window's own (PARVULA_TOOL_NICE=0, read by automation builds only).
//
//   node bench/frame_gaps.mjs [ROUNDS=2] [PHOTOS=40] [SIZE=3000x2000]
//   (needs a display: bench/frame_gaps.sh provides one)
//
// Each round starts a fresh window per contender, in alternating order. The page counts every
// gap between two animation frames over 50 ms while it listens to the run's progress and shows
// each file's name, as the compressing screen does; the run goes through the page's bridge
// (setup_files_compression, then start_compression). Run time: from the setup call to the
// results, as the page sees it.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { makeMedium } from '../tests/e2e/lib/page.mjs';
import { launchApp } from '../tests/e2e/lib/webdriver.mjs';

const rounds = Number(process.argv[2] || 2);
const count = Number(process.argv[3] || 40);
const size = process.argv[4] || '3000x2000';
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Eight distinct noisy photos, each under five names: what the encoder does is the same.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'parvula-frame-gaps-'));
const photos = [];
const originals = [];
for (let i = 0; i < Math.min(8, count); ++i) {
  originals.push(makeMedium(path.join(work, `original-${i}.jpg`), 'photo', { size }));
}
fs.mkdirSync(path.join(work, 'in'));
for (let i = 0; i < count; ++i) {
  const file = path.join(work, 'in', `IMG_${String(i).padStart(4, '0')}.jpg`);
  fs.copyFileSync(originals[i % originals.length], file);
  photos.push(file);
}
const bytes = photos.reduce((sum, p) => sum + fs.statSync(p).size, 0);
console.log(`${count} photos of ${size}, ${(bytes / 1048576).toFixed(1)} MiB in all`);

const contenders = [
  { name: 'nice 10', env: {} },
  { name: 'nice 0', env: { PARVULA_TOOL_NICE: '0' } },
];
const results = new Map(contenders.map((c) => [c.name, []]));

async function once(contender, run) {
  const app = await launchApp({ env: contender.env, scriptTimeout: 900000 });
  try {
    const out = path.join(work, `out-${run}`);
    // The frame watcher, and a listener that shows each file as the compressing screen does.
    await app.executeAsync(`const done = arguments[0];
      const g = window.__frames = { gaps: [], at: [], frames: 0, last: 0, began: 0, running: true };
      const tick = (t) => {
        if (g.last && t - g.last > 50) {
          g.gaps.push(t - g.last);
          g.at.push(g.last - g.began);
        }
        g.last = t;
        g.frames += 1;
        if (g.running) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      document.body.insertAdjacentHTML('beforeend', '<p id="bench-file" aria-live="polite"></p>');
      window.parvula.listen('compression:progress', (p) => {
        document.getElementById('bench-file').textContent = p.current + '/' + p.total + ' ' + p.file_name;
      }).then(() => done(null));`);
    // Let the page come to rest before the run: past the splash screen (its move to the
    // dashboard is a page change of its own, not the run's doing), then a moment more.
    await app.waitFor('return location.pathname === "/dashboard";', [], { timeout: 30000 });
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await app.execute('Object.assign(window.__frames, { gaps: [], at: [], frames: 0, last: 0 }); return null;');
    const answer = await app.executeAsync(`const [out, photos, done] = arguments;
      const began = performance.now();
      window.__frames.began = began;
      window.parvula.invoke('setup_files_compression', { outFolderPath: out, filePaths: photos,
          settings: { quality: 'great', size: 'reduced', speed: 'fast' } })
        .then(() => window.parvula.invoke('start_compression', {}))
        .then((r) => done({ ok: true, ms: performance.now() - began, images: r.compressed_images, failed: r.failed_files.length }),
              (e) => done({ ok: false, error: String(e) }));`, [out, photos]);
    const frames = await app.execute('window.__frames.running = false; return window.__frames;');
    if (!answer.ok) throw new Error(`the run failed: ${answer.error}`);
    const gaps = frames.gaps;
    const figures = {
      over100: gaps.filter((g) => g > 100).length,
      over50: gaps.length,
      longest: gaps.length ? Math.max(...gaps) : 0,
      seconds: answer.ms / 1000,
      frames: frames.frames,
    };
    console.log(`round ${Math.floor(run / 2) + 1}, ${contender.name}: ${figures.over100} gaps over 100 ms ` +
      `(${figures.over50} over 50 ms), longest ${figures.longest.toFixed(0)} ms, run ${figures.seconds.toFixed(2)} s, ` +
      `${figures.frames} frames, ${answer.images} compressed, ${answer.failed} failed`);
    // When the long gaps began, from the setup call: where to look for their cause.
    const long = gaps.map((g, i) => [frames.at[i], g]).filter(([, g]) => g > 100);
    if (long.length) console.log(`  gaps over 100 ms began at ${long.map(([at, g]) => `${(at / 1000).toFixed(2)} s (${g.toFixed(0)} ms)`).join(', ')}`);
    results.get(contender.name).push(figures);
    fs.rmSync(out, { recursive: true, force: true });
  } finally {
    await app.close();
  }
}

try {
  let run = 0;
  for (let r = 0; r < rounds; ++r) {
    const order = r % 2 === 0 ? contenders : [...contenders].reverse();
    for (const contender of order) await once(contender, run++);
  }
  for (const { name } of contenders) {
    const runs = results.get(name);
    console.log(`${name}, median of ${runs.length}: ${median(runs.map((f) => f.over100))} gaps over 100 ms, ` +
      `longest ${median(runs.map((f) => f.longest)).toFixed(0)} ms, run ${median(runs.map((f) => f.seconds)).toFixed(2)} s`);
  }
  const ratios = results.get('nice 10').map((f, i) => f.seconds / results.get('nice 0')[i].seconds);
  console.log(`run time nice 10 / nice 0, median of the ${ratios.length} pairs: ${median(ratios).toFixed(3)}`);
  console.log('target: no gap over 100 ms with nice 10, and a run no slower than with nice 0');
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
