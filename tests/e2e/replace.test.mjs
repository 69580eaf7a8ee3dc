// "Replace originals" through the real window: a folder dropped in Folders mode is scanned, its
// scan results take the settings (kept as soon as they are chosen), the run puts each result in
// its original's place with the original in the desktop's Trash, and "Put originals back"
// leaves the folder byte for byte as it was. Only the application's home is private.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { privateHome } from './lib/home.mjs';
import { makeMedium, page } from './lib/page.mjs';
import { launchApp } from './lib/webdriver.mjs';

const { root, env } = privateHome('replace', after);
const config = env.XDG_CONFIG_HOME;
const data = env.XDG_DATA_HOME;

const album = path.join(root, 'album');
fs.mkdirSync(path.join(album, 'sub'), { recursive: true });
makeMedium(path.join(album, 'a.jpg'), 'photo', { size: '1600x1200' });
makeMedium(path.join(album, 'sub', 'b.png'), 'photo', { size: '800x600' });
makeMedium(path.join(album, 'clip.mp4'), 'video', { size: '640x360', seconds: 1 });
const tiny = makeMedium(path.join(album, 'tiny.jpg'), 'flat', { size: '320x240' });

/** Every file below `dir` (relative path → SHA-256 and modification time). */
function contents(dir) {
  const out = {};
  for (const rel of fs.readdirSync(dir, { recursive: true }).sort()) {
    const file = path.join(dir, rel);
    const st = fs.statSync(file);
    if (st.isFile()) out[rel] = [crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex'), st.mtimeMs];
  }
  return out;
}
const before = contents(album);

const checkbox = (session, label) =>
  session.execute(`const l = [...document.querySelectorAll('label')].find((e) => e.textContent.trim() === ${JSON.stringify(label)});
    const box = l && document.getElementById(l.htmlFor); return box ? box.checked : null;`);

describe('replacing originals in a dropped folder', () => {
  let app;
  after(async () => {
    if (app) await app.close();
  });

  test('drop, choose, replace, put back', async () => {
    app = await launchApp({ env });
    const ui = page(app);
    await ui.waitForAnyText(['Get Started', 'Add Photos & Videos']);
    if ((await ui.pathname()) === '/') await ui.clickButton('Get Started').catch(() => {});
    await ui.waitForText('Add Photos & Videos');
    await ui.clickButton('Folders');
    await ui.waitForText('Select folder with images and videos');

    // A folder dropped in Folders mode is measured and scanned.
    app.user('drop', album);
    await ui.waitForText('Scan Results', { timeout: 60000 });

    // "Replace originals" ticks "Keep location", and both are kept before any run.
    assert.equal(await checkbox(app, 'Replace originals'), false);
    await app.execute(`const l = [...document.querySelectorAll('label')].find((e) => e.textContent.trim() === 'Replace originals');
      document.getElementById(l.htmlFor).click();`);
    await app.waitFor(`const l = [...document.querySelectorAll('label')].find((e) => e.textContent.trim() === 'Keep location');
      return document.getElementById(l.htmlFor).checked;`);
    const settingsFile = path.join(config, 'parvula', 'settings.json');
    for (let i = 0; i < 100 && !(fs.existsSync(settingsFile) && JSON.parse(fs.readFileSync(settingsFile, 'utf8')).replace_originals); ++i) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const saved = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
    assert.equal(saved.replace_originals, true);
    assert.equal(saved.keep_location, true);

    await ui.screenshot('12-replace-scan-results');
    await ui.clickButton('Start Compression');
    await ui.waitForText('Compression Complete!', { timeout: 180000 });

    // Results in their originals' places, the originals in the Trash, the tiny one untouched,
    // nothing written beside the folder.
    assert.deepEqual(Object.keys(contents(album)), ['a.jpg', 'clip.mp4', 'sub/b.jpg', 'tiny.jpg']);
    assert.deepEqual(fs.readdirSync(root).sort(), ['album', 'home']);
    assert.ok(fs.readFileSync(tiny).equals(fs.readFileSync(path.join(album, 'tiny.jpg'))));
    const trashed = fs.readdirSync(path.join(data, 'Trash', 'files')).sort();
    assert.deepEqual(trashed, ['a.jpg', 'b.png', 'clip.mp4']);
    await ui.waitForText('Put originals back');

    await ui.clickButton('Put originals back');
    await ui.waitForText('3 originals were put back and their results removed', { timeout: 30000 });
    for (let i = 0; i < 100 && Object.keys(contents(album)).length !== Object.keys(before).length; ++i) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.deepEqual(contents(album), before, 'the folder is as it was, byte for byte');
    assert.deepEqual(fs.readdirSync(path.join(data, 'Trash', 'files')), []);
  });
});
