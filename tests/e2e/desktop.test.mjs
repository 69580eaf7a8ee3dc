// What the desktop session hears of compression runs, on a session bus of the test's own with
// stand-ins for the notification server, the GNOME session manager and the portal:
// the inhibit held for each run however it ends, and one notification for a run that ends
// while the window is not focused, whose click brings the window back.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startDesktopServices, startSessionBus } from './lib/desktop.mjs';
import { makeMedium } from './lib/page.mjs';
import { launchApp } from './lib/webdriver.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const settings = { quality: 'great', size: 'reduced', speed: 'fast' };

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvula-desktop-'));
// Photos heavy enough to be compressed, a light one that is copied, videos to compress.
const photo = makeMedium(path.join(dir, 'photo.jpg'), 'photo', { size: '1600x1200' });
const photo2 = makeMedium(path.join(dir, 'photo2.png'), 'photo', { size: '800x600' });
const light = makeMedium(path.join(dir, 'light.jpg'), 'flat', { size: '320x240' });
const video = makeMedium(path.join(dir, 'clip.mp4'), 'video', { size: '320x240' });
const longVideo = makeMedium(path.join(dir, 'long.mp4'), 'video', { size: '640x360', seconds: 8 });
const broken = path.join(dir, 'broken.jpg');
fs.writeFileSync(broken, 'not a picture'.repeat(20000));
after(() => fs.rmSync(dir, { recursive: true, force: true }));

let outputs = 0;
const outFolder = () => path.join(dir, `out${++outputs}`);

/** The session's DBus-facing parts for one describe: bus, stand-ins and window. */
function useDesktop(services) {
  const env = {};
  before(async () => {
    env.bus = await startSessionBus();
    env.desktop = await startDesktopServices(env.bus, services);
    env.app = await launchApp({ env: { DBUS_SESSION_BUS_ADDRESS: env.bus.address } });
  });
  after(async () => {
    if (env.app) await env.app.close();
    if (env.desktop) await env.desktop.stop();
    if (env.bus) await env.bus.stop();
  });
  return env;
}

/** Starts start_compression in the page without waiting for it; `answer()` waits. */
async function startRun(app, files) {
  if (files) {
    const setup = await app.invoke('setup_files_compression', { outFolderPath: outFolder(), filePaths: files, settings });
    assert.deepEqual(setup, { ok: true, value: null });
  }
  await app.execute(`window.__run = window.parvula.invoke('start_compression', {}).then(
    (value) => ({ ok: true, value }), (value) => ({ ok: false, value })); return null;`);
  return { answer: () => app.executeAsync('window.__run.then(arguments[0]);') };
}

/** The number of calls once they stop coming (the previous run's last calls are in). */
async function settled(desktop) {
  let count = -1;
  while (count !== desktop.calls().length) {
    count = desktop.calls().length;
    await sleep(300);
  }
  return count;
}

const x11 = (app, action) => {
  try { app.user(action); return true; } catch { return false; }
};

async function waitFocused(app, wanted) {
  for (let i = 0; i < 100; ++i) {
    if (x11(app, 'focused') === wanted) return true;
    await sleep(50);
  }
  return false;
}

describe('with a GNOME session manager and a notification server', () => {
  const env = useDesktop(['notifications', 'session-manager']);
  const since = (n) => env.desktop.calls().slice(n);

  test('a run that ends unfocused: inhibit for the run, one notification with the counts, a click raises', async () => {
    const { app, desktop } = env;
    app.user('unfocus');
    assert.ok(await waitFocused(app, false), 'the window lost the focus');
    const first = await settled(desktop);
    const run = await startRun(app, [photo, photo2, video, light, broken]);
    const inhibit = await desktop.waitFor((calls) => calls.slice(first).find((c) => c.call === 'Inhibit'));
    assert.equal(inhibit.via, 'session-manager');
    assert.equal(inhibit.app_id, 'app.parvula.Parvula');
    assert.equal(inhibit.flags, 1 | 4, 'log out and suspend');
    assert.ok(inhibit.reason.length > 0, 'with a reason');
    assert.ok(inhibit.xid > 0, 'naming the window');

    const answer = await run.answer();
    assert.equal(answer.ok, true);
    assert.equal(answer.value.compressed_images, 2);
    assert.equal(answer.value.compressed_videos, 1);
    assert.equal(answer.value.copied_files, 1);
    assert.deepEqual(answer.value.failed_files, [broken]);

    const notify = await desktop.waitFor((calls) => calls.slice(first).find((c) => c.call === 'Notify'));
    assert.equal(notify.summary, 'Compression finished');
    assert.equal(notify.body, '2 images and 1 video compressed, 1 copied, 1 failed');
    assert.equal(notify.app_name, 'Parvula');
    // GApplication names the icon as the notification's image, not as app_icon (which it leaves
    // empty); servers find the application's own icon through its desktop entry.
    assert.equal(notify.image_path, 'app.parvula.Parvula');
    assert.equal(notify.desktop_entry, 'app.parvula.Parvula');
    assert.ok(notify.actions.includes('default'), 'clicking the notification is an action');
    await desktop.waitFor((calls) => calls.slice(first).find((c) => c.call === 'Uninhibit'));
    await sleep(300);
    assert.deepEqual(since(first).map((c) => c.call), ['Inhibit', 'Uninhibit', 'Notify'], 'one notification');
    assert.equal(since(first)[1].cookie, inhibit.cookie, 'the inhibit given back');

    assert.equal(x11(app, 'focused'), false);
    desktop.click(notify.id);
    assert.ok(await waitFocused(app, true), 'the click brought the window back');
  });

  test('a run that ends focused sends no notification; the inhibit still ends', async () => {
    const { app, desktop } = env;
    app.user('focus');
    assert.ok(await waitFocused(app, true));
    const first = await settled(desktop);
    const run = await startRun(app, [photo]);
    assert.equal((await run.answer()).value.compressed_images, 1);
    await desktop.waitFor((calls) => calls.slice(first).find((c) => c.call === 'Uninhibit'));
    await sleep(500);
    assert.deepEqual(since(first).map((c) => c.call), ['Inhibit', 'Uninhibit']);
    assert.equal(since(first)[1].cookie, since(first)[0].cookie);
  });

  test('a stopped run gives the inhibit back and says it stopped', async () => {
    const { app, desktop } = env;
    app.user('unfocus');
    assert.ok(await waitFocused(app, false));
    const first = await settled(desktop);
    const run = await startRun(app, [longVideo, photo]);
    const inhibit = await desktop.waitFor((calls) => calls.slice(first).find((c) => c.call === 'Inhibit'));
    await sleep(300);
    assert.equal(since(first).some((c) => c.call === 'Uninhibit'), false, 'held while the run goes on');
    assert.deepEqual(await app.invoke('stop_compression'), { ok: true, value: null });
    const answer = await run.answer();
    assert.equal(answer.ok, true);
    const uninhibit = await desktop.waitFor((calls) => calls.slice(first).find((c) => c.call === 'Uninhibit'));
    assert.equal(uninhibit.cookie, inhibit.cookie);
    const notify = await desktop.waitFor((calls) => calls.slice(first).find((c) => c.call === 'Notify'));
    assert.equal(notify.summary, 'Compression stopped');
  });

  test('a failed run gives the inhibit back and says it failed', async () => {
    const { app, desktop } = env;
    const first = await settled(desktop);
    const run = await startRun(app, null); // no queue: the run fails at once
    assert.deepEqual(await run.answer(), { ok: false, value: 'No files selected for compression' });
    const uninhibit = await desktop.waitFor((calls) => calls.slice(first).find((c) => c.call === 'Uninhibit'));
    const inhibit = since(first).find((c) => c.call === 'Inhibit');
    assert.ok(inhibit, 'taken at the start');
    assert.equal(uninhibit.cookie, inhibit.cookie);
    const notify = await desktop.waitFor((calls) => calls.slice(first).find((c) => c.call === 'Notify'));
    assert.equal(notify.summary, 'Compression failed');
    await sleep(300);
    assert.equal(since(first).filter((c) => c.call === 'Inhibit').length, 1);
    assert.equal(since(first).filter((c) => c.call === 'Uninhibit').length, 1);
  });
});

describe('with only the desktop portal', () => {
  const env = useDesktop(['portal']);

  test('the inhibit goes through the portal and is closed; without a notification server the run ends as usual', async () => {
    const { app, desktop } = env;
    app.user('unfocus');
    assert.ok(await waitFocused(app, false));
    const run = await startRun(app, [photo, light]);
    const answer = await run.answer();
    assert.equal(answer.ok, true);
    assert.equal(answer.value.compressed_images, 1);
    assert.equal(answer.value.copied_files, 1);
    const close = await desktop.waitFor((calls) => calls.find((c) => c.call === 'Close'));
    const inhibit = desktop.calls().find((c) => c.call === 'Inhibit');
    assert.equal(inhibit.via, 'portal');
    assert.equal(inhibit.flags, 1 | 4);
    assert.match(inhibit.window, /^x11:[0-9a-f]+$/);
    assert.ok(inhibit.reason.length > 0);
    assert.equal(close.handle, inhibit.handle);
    assert.equal((await app.invoke('path.downloadDir')).ok, true, 'the window still answers');
  });
});
