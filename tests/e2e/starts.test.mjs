// What a start brings with it: files from the command line, and the settings of the last file
// run from the settings file (a private XDG_CONFIG_HOME per test).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { launchApp } from './lib/webdriver.mjs';
import { makeMedium } from './lib/page.mjs';

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'parvula-starts-'));
after(() => fs.rmSync(root, { recursive: true, force: true }));

const succeeds = async (session, name, args) => {
  const answer = await session.invoke(name, args);
  assert.equal(answer.ok, true, `${name} failed: ${JSON.stringify(answer.value)}`);
  return answer.value;
};

/** Launches, runs `body(session)` and always closes the window. */
async function withApp(options, body) {
  const session = await launchApp(options);
  try {
    return await body(session);
  } finally {
    await session.close();
  }
}

test('files and folders on the command line are handed to the page once, and become readable', async () => {
  const dir = path.join(root, 'opened');
  fs.mkdirSync(dir);
  const photo = makeMedium(path.join(dir, 'first photo.jpg'), 'flat');
  // After "--" a name that looks like an option is a file all the same.
  const dashed = makeMedium(path.join(dir, '-dashed.png'), 'flat');
  // A folder is handed over as it is (the page scans it), with everything below it readable.
  const folder = path.join(root, 'opened folder');
  fs.mkdirSync(path.join(folder, 'deep'), { recursive: true });
  const inside = makeMedium(path.join(folder, 'deep', 'inside.jpg'), 'flat');
  await withApp({ args: ['--automation', photo, '--', dashed, folder] }, async (session) => {
    assert.deepEqual(await succeeds(session, 'window.openedFiles'), [photo, dashed, folder]);
    assert.equal((await succeeds(session, 'fs.metadata', { path: inside })).isFile, true);
    assert.deepEqual(await succeeds(session, 'window.openedFiles'), [], 'taken once');
    // Outside Downloads, yet readable: the user handed them over, as with a drop.
    const metadata = await succeeds(session, 'fs.metadata', { path: photo });
    assert.equal(metadata.size, fs.statSync(photo).size);
    assert.equal(metadata.isFile, true);
    // Only what was handed over.
    const other = makeMedium(path.join(dir, 'other.jpg'), 'flat');
    const refused = await session.invoke('fs.metadata', { path: other });
    assert.deepEqual(refused, { ok: false, value: `not allowed: fs.metadata on ${other}` });
  });
});

test('a hand-broken settings file starts with defaults: get_saved_settings answers null', async () => {
  const config = path.join(root, 'broken-config');
  fs.mkdirSync(path.join(config, 'parvula'), { recursive: true });
  const file = path.join(config, 'parvula', 'settings.json');
  fs.writeFileSync(file, '{"quality": "best", "size": ');
  await withApp({ env: { XDG_CONFIG_HOME: config } }, async (session) => {
    assert.equal(await succeeds(session, 'get_saved_settings'), null);
    assert.equal(await succeeds(session, 'window.title'), 'Parvula');
    assert.match(session.driver.log(), /saved settings in .*settings\.json are not used: not valid JSON/);
  });
  assert.equal(fs.readFileSync(file, 'utf8'), '{"quality": "best", "size": ', 'the file is left as it was');
});

test('the settings of a file run are back after a restart', async () => {
  const config = path.join(root, 'kept-config');
  const out = path.join(root, 'kept-out');
  fs.mkdirSync(out);
  const photo = makeMedium(path.join(root, 'kept.jpg'), 'photo');
  const settings = { quality: 'best', size: 'original', speed: 'ultra-fast', keep_location: true };
  await withApp({ env: { XDG_CONFIG_HOME: config } }, async (session) => {
    assert.equal(await succeeds(session, 'get_saved_settings'), null, 'nothing saved yet');
    assert.equal(await succeeds(session, 'setup_files_compression', { outFolderPath: out, filePaths: [photo], settings }), null);
  });
  const saved = path.join(config, 'parvula', 'settings.json');
  assert.equal(fs.statSync(path.join(config, 'parvula')).mode & 0o777, 0o700);
  // The choices a file run leaves out are kept at their defaults.
  const kept = { ...settings, replace_originals: false, video_format: 'h264', use_hardware: true, output_folder: out };
  assert.deepEqual(JSON.parse(fs.readFileSync(saved, 'utf8')), kept);

  await withApp({ env: { XDG_CONFIG_HOME: config } }, async (session) => {
    assert.deepEqual(await succeeds(session, 'get_saved_settings'), kept);
  });

  // An output folder that is gone comes back as null; the rest stays.
  fs.rmSync(out, { recursive: true });
  await withApp({ env: { XDG_CONFIG_HOME: config } }, async (session) => {
    assert.deepEqual(await succeeds(session, 'get_saved_settings'), { ...kept, output_folder: null });
  });
});

test('the window goes down to 800×500 and no smaller', async () => {
  await withApp({}, async (session) => {
    assert.deepEqual(await succeeds(session, 'window.innerSize'), { width: 1000, height: 700 }, 'opens at 1000×700');
    const sizeAfter = async (width, height) => {
      await session.command('POST', '/window/rect', { width, height });
      return session.waitFor(`return window.innerWidth === arguments[0] && window.innerHeight === arguments[1] &&
        [window.innerWidth, window.innerHeight];`, [Math.max(width, 800), Math.max(height, 500)], { timeout: 10000 })
        .then(() => succeeds(session, 'window.innerSize'));
    };
    assert.deepEqual(await sizeAfter(800, 500), { width: 800, height: 500 });
    assert.deepEqual(await sizeAfter(600, 400), { width: 800, height: 500 });
  });
});
