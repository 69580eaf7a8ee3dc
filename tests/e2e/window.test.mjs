// The window as the user handles it from outside the page: files dragged in from another
// application, and the close button with and without the page's close guard.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { launchApp } from './lib/webdriver.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Outside Downloads, so that only the drop makes them readable.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvula-drop-'));
const photo = path.join(dir, 'photo one.jpg');
const folder = path.join(dir, 'album');
const deep = path.join(folder, 'day 1', 'clip.mp4');
const sibling = path.join(dir, 'not dropped.png');
fs.writeFileSync(photo, 'x'.repeat(1234));
fs.mkdirSync(path.dirname(deep), { recursive: true });
fs.writeFileSync(deep, 'y'.repeat(99));
fs.writeFileSync(sibling, 'z');
after(() => fs.rmSync(dir, { recursive: true, force: true }));

const processGone = (pid) => !fs.existsSync(`/proc/${pid}`) || /\) Z /.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));

async function waitGone(pid) {
  for (let i = 0; i < 300 && !processGone(pid); ++i) await sleep(100);  // up to 30 s on a loaded machine
  return processGone(pid);
}

describe('files dragged onto the window', () => {
  let app;
  after(async () => { if (app) await app.close(); });

  test('a drop is reported with its paths and makes them readable', async () => {
    app = await launchApp();
    for (const event of ['window:drag-enter', 'window:drag-leave', 'window:drag-drop']) await app.record(event);
    const before = await app.invoke('fs.metadata', { path: photo });
    assert.deepEqual(before, { ok: false, value: `not allowed: fs.metadata on ${photo}` });

    app.user('drop', photo, folder);
    const drops = await app.waitFor(`const e = window.__e2eEvents['window:drag-drop']; return e.length > 0 && e;`);
    assert.deepEqual(drops, [{ paths: [photo, folder] }]);
    assert.deepEqual(await app.recorded('window:drag-enter'), [{ paths: [photo, folder] }]);
    assert.deepEqual(await app.recorded('window:drag-leave'), [], 'a drop is not also a leave');

    const meta = await app.invoke('fs.metadata', { path: photo });
    assert.equal(meta.ok, true);
    assert.equal(meta.value.size, 1234);
    assert.equal(meta.value.isFile, true);
    assert.equal((await app.invoke('fs.metadata', { path: deep })).value.size, 99, 'a dropped folder opens everything below it');
    assert.deepEqual(await app.invoke('fs.exists', { path: sibling }), { ok: false, value: `not allowed: fs.exists on ${sibling}` });
    assert.equal(await app.currentUrl(), 'parvula://localhost/', 'the drop never replaces the page');
  });

  test('a drag that passes over is entered and left', async () => {
    for (const event of ['window:drag-enter', 'window:drag-leave', 'window:drag-drop']) {
      await app.stopRecording(event);
      await app.record(event);
    }
    app.user('hover', sibling);
    await app.waitFor(`return window.__e2eEvents['window:drag-leave'].length > 0;`);
    assert.deepEqual(await app.recorded('window:drag-enter'), [{ paths: [sibling] }]);
    assert.deepEqual(await app.recorded('window:drag-leave'), [null]);
    assert.deepEqual(await app.recorded('window:drag-drop'), []);
    assert.equal((await app.invoke('fs.exists', { path: sibling })).ok, false, 'passing over grants nothing');
  });
});

describe('closing the window', () => {
  test('a close guard holds the close; window.destroy ends the application', async () => {
    const app = await launchApp();
    try {
      const pid = app.appPid();
      assert.ok(pid, 'the application runs');
      await app.record('window:close-requested');
      app.user('close');
      await app.waitFor(`return window.__e2eEvents['window:close-requested'].length === 1;`);
      assert.deepEqual(await app.recorded('window:close-requested'), [null]);
      assert.equal(processGone(pid), false, 'held while the page listens');
      assert.equal((await app.invoke('stop_compression')).ok, true);

      // The page lets it go.
      app.executeAsync('window.parvula.invoke("window.destroy").then(arguments[0], arguments[0]);').catch(() => {});
      assert.ok(await waitGone(pid), 'window.destroy ends the process');
    } finally {
      await app.close();
    }
  });

  test('without a listener the window closes at once', async () => {
    const app = await launchApp();
    try {
      const pid = app.appPid();
      await app.record('window:close-requested');
      await app.stopRecording('window:close-requested');
      app.user('close');
      assert.ok(await waitGone(pid), 'the close went through');
    } finally {
      await app.close();
    }
  });
});
