// Whole runs through the real window, as a user does them: the page, the shell, the engine and
// FFmpeg on small generated media. Only the native dialogs are stood in for.
//
// The application runs with a private home, so that its Downloads folder (the one place the page
// may read metadata from without a real dialog) and the default output folder are ours. Set
// PARVULA_SCREENSHOTS=dir to keep a picture of every screen.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Keys, makeMedium, page } from './lib/page.mjs';
import { privateHome } from './lib/home.mjs';
import { useApp } from './lib/webdriver.mjs';

const { root, home, downloads, env } = privateHome('flows', after);
// Folders handed to the system ("Open Folder") go to a recorder instead of a file manager.
const opened = path.join(root, 'opened.txt');
const recorder = path.join(root, 'record.sh');
fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
fs.mkdirSync(path.join(home, '.local', 'share', 'applications'), { recursive: true });
fs.writeFileSync(path.join(home, '.local', 'share', 'applications', 'parvula-e2e-recorder.desktop'),
  `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=inode/directory;\nNoDisplay=true\n`);
fs.writeFileSync(path.join(home, '.config', 'mimeapps.list'), '[Default Applications]\ninode/directory=parvula-e2e-recorder.desktop\n');
const appOptions = { env };

const UNITS = ['Bytes', 'KB', 'MB', 'GB', 'TB'];
function formatSize(bytes) {
  if (!(bytes > 0)) return 'None';
  let index = 0;
  while (index < UNITS.length - 1 && bytes >= 1024 ** (index + 1)) index += 1;
  return `${(Math.round((bytes * 100) / 1024 ** index) / 100).toFixed(2)} ${UNITS[index]}`;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `check` for up to 10 s. */
async function eventually(check) {
  for (let i = 0; i < 200 && !check(); ++i) await sleep(50);
  return check();
}

const sizeOf = (file) => fs.statSync(file).size;
const sum = (files) => files.reduce((total, f) => total + sizeOf(f), 0);

/** Every file below `dir` (relative path → SHA-256), to show that inputs stay as they were. */
function digests(dir) {
  const out = {};
  for (const rel of fs.readdirSync(dir, { recursive: true }).sort()) {
    const file = path.join(dir, rel);
    if (fs.statSync(file).isFile()) out[rel] = crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
  }
  return out;
}

function filesBelow(dir) {
  return fs.readdirSync(dir, { recursive: true }).filter((rel) => fs.statSync(path.join(dir, rel)).isFile()).sort();
}

const looksLikeJpeg = (file) => fs.readFileSync(file).subarray(0, 3).equals(Buffer.from([0xff, 0xd8, 0xff]));
const looksLikeMp4 = (file) => fs.readFileSync(file).subarray(4, 8).toString('latin1') === 'ftyp';

/** The results screen's figures, label → value. */
async function figures(session) {
  const pairs = await session.execute(`
    const out = [...document.querySelectorAll('dl > div')].map((d) => [d.querySelector('dt').textContent, d.querySelector('dd').textContent]);
    out.push(['Space Saved', document.querySelector('[data-testid="space-saved"]').textContent]);
    return out;`);
  return Object.fromEntries(pairs);
}

/** From the splash screen (a picture of it first, while it is still on show) to the dashboard. */
async function passSplash(session, shot) {
  const ui = page(session);
  // A window whose launch took long (a loaded machine) may have moved on by its 3 s timer.
  if (shot) await ui.waitForText('Get Started');
  else await ui.waitForAnyText(['Get Started', 'Add Photos & Videos']);
  if (shot) {
    await ui.settle({ timeout: 2500 }).catch(() => {});
    if ((await ui.pathname()) === '/') await ui.screenshot(shot);
  }
  if ((await ui.pathname()) === '/') {
    await ui.clickButton('Get Started').catch(() => {}); // the 3 s timer may have been first
  }
  await ui.waitForText('Add Photos & Videos');
  assert.equal(await ui.pathname(), '/dashboard');
}

/** The rows of "Show each file": input → result names, outcome, and the outcome in words. */
const eachFile = (session) =>
  session.execute(`return [...document.querySelectorAll('[aria-label="Files in queue order"] li')]
    .map((li) => [li.querySelector('p').textContent, li.dataset.outcome, li.querySelectorAll('p')[1].textContent]);`);

const selectedMode = (session) =>
  session.execute('return document.querySelector(\'[role="tab"][aria-selected="true"]\').textContent;');

describe('a file run', () => {
  const app = useApp({ before, after }, appOptions);

  const inputs = path.join(downloads, 'chosen');
  fs.mkdirSync(inputs);
  const beach = makeMedium(path.join(inputs, 'beach day.jpg'), 'photo', { size: '1600x1200' });
  const city = makeMedium(path.join(inputs, 'City.PNG'), 'photo', { size: '800x600' });
  const icon = makeMedium(path.join(inputs, 'icon.jpg'), 'flat', { size: '320x240' });
  const clip = makeMedium(path.join(inputs, 'clip.mp4'), 'video', { size: '640x360', seconds: 3 });
  const notes = path.join(inputs, 'notes.txt');
  fs.writeFileSync(notes, 'not a medium');
  const chosen = [beach, city, icon, clip];
  const inputDigests = digests(inputs);
  const out = path.join(root, 'out', 'results');

  test('the splash screen leads to the dashboard in Files mode with the default output folder', async () => {
    const session = app();
    const ui = page(session);
    assert.equal(await session.title(), 'Parvula - Bulk Media Compression');
    await passSplash(session, '01-splash');
    assert.equal(await selectedMode(session), 'Files');
    assert.deepEqual(await ui.texts('[data-testid="file-count"]'), ['0/200']);
    assert.ok(await ui.shows('Drop files here or click to browse (up to 200 files)'));
    await session.waitFor('return !!document.querySelector(\'[data-testid="drop-area"]\');');
    // defaultOutputFolder creates "Parvula" under Downloads.
    await eventually(() => fs.existsSync(path.join(downloads, 'Parvula')));
    assert.ok(fs.statSync(path.join(downloads, 'Parvula')).isDirectory());
    await ui.screenshot('02-dashboard-files-empty');
  });

  test('the supported-formats popup lists every extension; Escape and its cross close it, a click beside it does not', async () => {
    const session = app();
    const ui = page(session);
    await session.click('button[aria-label="Supported formats"]');
    await ui.waitForText('Supported Formats');
    assert.deepEqual(await ui.texts('[role="dialog"] section[aria-label="Image"] li'), ['.jpg', '.jpeg', '.png', '.webp', '.heic']);
    assert.deepEqual(await ui.texts('[role="dialog"] section[aria-label="Video"] li'),
      ['.mp4', '.avi', '.mov', '.mpg', '.mpeg', '.mkv', '.webm']);
    await ui.screenshot('03-supported-formats');
    // A click on the dimmed layer leaves it open; Escape closes it.
    await ui.settle();
    await ui.clickAt(20, 20);
    await ui.painted();
    assert.ok(await ui.shows('Supported Formats'));
    await ui.pressKeys([Keys.Escape]);
    await session.waitFor('return !document.querySelector(\'[role="dialog"]\');');
    // And so does its cross.
    await session.click('button[aria-label="Supported formats"]');
    await ui.waitForText('Supported Formats');
    await ui.settle();
    await session.click('[role="dialog"] button[aria-label="Close"]');
    await session.waitFor('return !document.querySelector(\'[role="dialog"]\');');
  });

  test('chosen files are listed with their sizes; the output folder box takes a chosen folder', async () => {
    const session = app();
    const ui = page(session);
    // A text file and a duplicate in the dialog's answer are left out.
    await ui.standInDialogs({ files: [...chosen, notes, beach], folder: out });
    await ui.clickButton('Choose Files');
    await ui.waitForText('4/200');
    assert.deepEqual(await ui.texts('ul[aria-label="Selected files"] li span[title]'), ['beach day.jpg', 'City.PNG', 'icon.jpg', 'clip.mp4']);
    assert.deepEqual(await ui.texts('ul[aria-label="Selected files"] li span.text-xs'), chosen.map((f) => formatSize(sizeOf(f))));
    assert.ok(await ui.shows('Add or Drop more here (196 left)'));
    assert.ok(await ui.shows('Note: If a file can\'t be compressed any further, it will be simply copied'));
    assert.deepEqual(await session.execute('return [...document.querySelectorAll("select")].map((s) => s.value);'),
      ['great', 'reduced', 'super-fast', 'h264']);

    const defaultFolder = path.join(downloads, 'Parvula');
    await ui.waitForOutputFolder(defaultFolder);
    await ui.settle();
    await session.click('[data-testid="output-folder"]');
    await ui.waitForOutputFolder(out);
    assert.deepEqual(await ui.dialogCalls(), [
      { name: 'dialog.open', args: { multiple: true } },
      { name: 'dialog.open', args: { directory: true, defaultPath: defaultFolder } },
    ]);
    await ui.screenshot('04-files-list-settings');

    // The speed help shows its tooltip above the icon while the pointer is over it.
    await ui.hover('[data-testid="speed-help"]');
    const tip = 'Faster the compression, more space it takes for same quality';
    await ui.waitForText(tip);
    const [tipBottom, iconTop] = await session.execute(`return [document.querySelector('[role="tooltip"]').getBoundingClientRect().bottom,
      document.querySelector('[data-testid="speed-help"]').getBoundingClientRect().top];`);
    assert.ok(Math.abs(iconTop - tipBottom - 10) < 1, `tooltip ends ${iconTop - tipBottom} px over the icon`);
    await ui.screenshot('04b-speed-tooltip', { keepPointer: true });
    await ui.pointerAway();
    await session.waitFor('return !document.querySelector(\'[role="tooltip"]\');');
  });

  test('a file dropped on the window joins the list; its remove button takes it out', async () => {
    const session = app();
    const ui = page(session);
    // Outside Downloads: the drop itself makes it readable.
    const dropped = makeMedium(path.join(root, 'extra shot.jpg'), 'photo', { size: '640x480' });
    session.user('drop', dropped, path.join(root, 'not-a-medium.txt'));
    await ui.waitForText('5/200');
    assert.deepEqual((await ui.texts('ul[aria-label="Selected files"] li span[title]')).at(-1), 'extra shot.jpg');
    await ui.settle();
    await session.click('button[aria-label="Remove extra shot.jpg"]');
    await ui.waitForText('4/200');
    assert.deepEqual(await ui.texts('ul[aria-label="Selected files"] li span[title]'), ['beach day.jpg', 'City.PNG', 'icon.jpg', 'clip.mp4']);
  });

  test('the web view\'s shortcuts and context menu stay off; Tab, Enter and a select\'s arrows work', async () => {
    const session = app();
    const ui = page(session);
    await session.execute(`
      window.__e2eKeys = []; window.__e2eMenus = [];
      document.addEventListener('keydown', (e) => window.__e2eKeys.push([e.key, e.defaultPrevented]));
      document.addEventListener('contextmenu', (e) => window.__e2eMenus.push(e.defaultPrevented));
      document.activeElement.blur(); window.getSelection().removeAllRanges();
      return null;`);
    const blocked = async (keys, chord = []) => {
      await session.execute('window.__e2eKeys = []; return null;');
      await ui.pressKeys(keys, { chord });
      await session.waitFor('return window.__e2eKeys.length === arguments[0];', [chord.length + keys.length]);
      return (await session.execute('return window.__e2eKeys;')).slice(chord.length);
    };
    // Reload, find, print, select-all, caret browsing, zoom, back: each cancelled outside text.
    for (const [keys, chord, name] of [
      [[Keys.F5], [], 'F5'],
      [['r'], [Keys.Control], 'r'],
      [['f'], [Keys.Control], 'f'],
      [['p'], [Keys.Control], 'p'],
      [['a'], [Keys.Control], 'a'],
      [[Keys.F7], [], 'F7'],
      [['='], [Keys.Control], '='],
      [['-'], [Keys.Control], '-'],
      [[Keys.ArrowLeft], [Keys.Alt], 'ArrowLeft'],
      [[Keys.Backspace], [], 'Backspace'],
    ]) {
      assert.deepEqual(await blocked(keys, chord), [[name, true]], `${name} is cancelled`);
    }
    assert.equal(await session.execute('return window.getSelection().toString();'), '', 'select-all selected nothing');
    assert.equal(await ui.pathname(), '/dashboard', 'no reload, no way back');
    assert.deepEqual(await ui.texts('[data-testid="file-count"]'), ['4/200']);

    // A focused select takes its arrows; Tab and Shift+Tab move on and back, uncancelled.
    await session.execute('document.querySelector(\'select\').focus(); return null;');
    assert.deepEqual(await blocked([Keys.ArrowDown]), [['ArrowDown', false]]);
    await session.waitFor('return document.querySelector("select").value !== "great";');
    await ui.pressKeys([Keys.ArrowUp]);
    await session.waitFor('return document.querySelector("select").value === "great";');
    assert.deepEqual(await blocked([Keys.Tab]), [['Tab', false]]);
    assert.equal(await session.execute('return document.activeElement === document.querySelectorAll("select")[1];'), true);
    await ui.pressKeys([Keys.Tab], { chord: [Keys.Shift] });
    assert.equal(await session.execute('return document.activeElement === document.querySelector("select");'), true);

    // Enter presses a focused button: the supported-formats popup opens, Escape closes it.
    await session.execute('document.querySelector(\'button[aria-label="Supported formats"]\').focus(); return null;');
    assert.deepEqual(await blocked([Keys.Enter]), [['Enter', false]]);
    await ui.waitForText('Supported Formats');
    await ui.pressKeys([Keys.Escape]);
    await session.waitFor('return !document.querySelector(\'[role="dialog"]\');');

    // A text input takes the same keys as typing, Backspace and select-all included.
    await session.execute(`const input = document.createElement('input'); input.type = 'text'; input.id = 'e2e-text';
      input.style = 'position:fixed;top:0;left:0;z-index:99999'; document.body.append(input); input.focus(); return null;`);
    await ui.pressKeys(['a', 'b', Keys.Backspace, 'c']);
    await session.waitFor('return document.getElementById("e2e-text").value === "ac";');
    await ui.pressKeys(['a'], { chord: [Keys.Control] });
    await ui.pressKeys(['x']);
    await session.waitFor('return document.getElementById("e2e-text").value === "x";');
    await session.execute('document.getElementById("e2e-text").remove(); return null;');

    // No context menu: a real secondary-button press and a scripted request are both cancelled.
    await ui.rightClick('ul[aria-label="Selected files"] li');
    await ui.rightClick('select');
    await session.waitFor('return window.__e2eMenus.length === 2;');
    assert.deepEqual(await session.execute('return window.__e2eMenus;'), [true, true]);
    assert.equal(await session.execute(`return document.querySelector('[data-testid="file-count"]')
      .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));`), false);
    // Still the same list and settings.
    assert.deepEqual(await ui.texts('[data-testid="file-count"]'), ['4/200']);
    assert.deepEqual(await session.execute('return [...document.querySelectorAll("select")].map((s) => s.value);'),
      ['great', 'reduced', 'super-fast', 'h264']);
  });

  test('"Parvula All" compresses the files into the chosen folder and shows the results', async () => {
    const session = app();
    const ui = page(session);
    await session.record('compression:progress');
    await ui.clickButton('Parvula All');
    // The video comes last and takes a few seconds: the screen shows it as 4/4.
    const seen = await ui.waitForAnyText(['Compressing (4/4)', 'Compression Complete!'], { timeout: 120000 });
    assert.ok(await ui.pathname() === '/compressing' || seen === 'Compression Complete!');
    if (seen === 'Compressing (4/4)') {
      assert.ok(await ui.shows('Currently processing:'));
      assert.ok(await ui.shows(clip));
      // The bar counts work, not files: at least what the three photos weigh.
      const started = (await session.recorded('compression:progress'))[3].work_done;
      const [percent] = await ui.texts('[data-testid="percent"]');
      const shownPercent = Number(percent.match(/^(\d+)% Complete$/)?.[1]);
      assert.ok(shownPercent >= Math.floor(started * 100) && shownPercent <= 100, `${percent} at ${started}`);
    }
    await ui.waitForText('Compression Complete!', { timeout: 180000 });
    assert.equal(await ui.pathname(), '/results');

    const events = await session.recorded('compression:progress');
    assert.deepEqual(events.map(({ work_done: _, ...event }) => event),
      chosen.map((file, i) => ({ file_name: file, current: i + 1, total: 4 })));
    // The share of the work done as each file starts: from nothing, never falling, never all
    // (photos are encoded several at once: the next may start before the last has ended).
    const shares = events.map((e) => e.work_done);
    assert.ok(shares[0] === 0 && shares.every((w, i) => w < 1 && (i === 0 || w >= shares[i - 1])), JSON.stringify(shares));

    assert.deepEqual(filesBelow(out), ['City.jpg', 'beach day.jpg', 'clip.mp4', 'icon.jpg']);
    for (const name of ['City.jpg', 'beach day.jpg', 'icon.jpg']) assert.ok(looksLikeJpeg(path.join(out, name)), name);
    assert.ok(looksLikeMp4(path.join(out, 'clip.mp4')));
    // The light icon was judged already compressed: copied as it is.
    assert.ok(fs.readFileSync(path.join(out, 'icon.jpg')).equals(fs.readFileSync(icon)));
    assert.deepEqual(digests(inputs), inputDigests, 'the inputs are unchanged');

    const original = sum([beach, city, clip]);
    const compressed = sum(['beach day.jpg', 'City.jpg', 'clip.mp4'].map((n) => path.join(out, n)));
    const shown = await figures(session);
    assert.match(shown['Time Taken'], /^(\d+m )?\d+s$/);
    assert.deepEqual({ ...shown, 'Time Taken': '' }, {
      'Original Size': formatSize(original),
      'Compressed Size': formatSize(compressed),
      'Images Compressed': '2',
      'Videos Compressed': '1',
      'Files Copied': `1 (${formatSize(sizeOf(icon))})`,
      'Time Taken': '',
      'Space Saved': formatSize(original - compressed),
    });
    assert.ok(compressed < original);
    await ui.screenshot('10-results');
    await session.stopRecording('compression:progress');

    // "Show each file": every file in queue order, with its sizes or what became of it.
    await ui.clickButton('Show each file');
    await session.waitFor('return !!document.querySelector(\'[aria-label="Files in queue order"] li\');');
    const sizes = (name, input) => `${formatSize(sizeOf(input))} → ${formatSize(sizeOf(path.join(out, name)))}`;
    assert.deepEqual(await eachFile(session), [
      ['beach day.jpg → beach day.jpg', 'compressed', sizes('beach day.jpg', beach)],
      ['City.PNG → City.jpg', 'compressed', sizes('City.jpg', city)],
      ['icon.jpg → icon.jpg', 'copied', 'Already compressed, copied as it was'],
      ['clip.mp4 → clip.mp4', 'compressed', sizes('clip.mp4', clip)],
    ]);
    await ui.screenshot('10d-each-file');
    await ui.pressKeys([Keys.Escape]);
    await session.waitFor('return !document.querySelector(\'[role="dialog"]\');');

    // "Open Folder" shows the output folder in the system's file manager.
    await ui.clickButton('Open Folder');
    assert.ok(await eventually(() => fs.existsSync(opened)), 'the folder was handed to the system');
    const handed = fs.readFileSync(opened, 'utf8').trim().replace(/^file:\/\//, '');
    assert.equal(handed, path.dirname(out));
    assert.equal(await ui.pathname(), '/results');
  });

  test('"Done" goes back to an empty dashboard in Files mode', async () => {
    const session = app();
    const ui = page(session);
    await ui.clickButton('Done');
    await ui.waitForText('Add Photos & Videos');
    assert.equal(await ui.pathname(), '/dashboard');
    assert.equal(await selectedMode(session), 'Files');
    assert.deepEqual(await ui.texts('[data-testid="file-count"]'), ['0/200']);
  });
});

describe('a folder run', () => {
  const app = useApp({ before, after }, appOptions);

  const parent = path.join(root, 'folder-run');
  const album = path.join(parent, 'album');
  fs.mkdirSync(path.join(album, 'sub', 'deeper'), { recursive: true });
  const photoA = makeMedium(path.join(album, 'a.jpg'), 'photo', { size: '1600x1200' });
  const photoB = makeMedium(path.join(album, 'sub', 'b.png'), 'photo', { size: '800x600' });
  const tiny = makeMedium(path.join(album, 'sub', 'deeper', 'tiny.jpg'), 'flat', { size: '320x240' });
  const video = makeMedium(path.join(album, 'clip.mp4'), 'video', { size: '640x360', seconds: 1 });
  fs.writeFileSync(path.join(album, 'notes.txt'), 'not a medium');
  const inputDigests = digests(album);

  test('Folders mode: a chosen folder is measured, scanned, and its counts shown', async () => {
    const session = app();
    const ui = page(session);
    await passSplash(session);
    await ui.clickButton('Folders');
    await ui.waitForText('Select folder with images and videos');
    assert.equal(await selectedMode(session), 'Folders');
    assert.equal(await session.execute('return document.querySelector(\'input[aria-label="Folder"]\').placeholder;'), 'Select a folder...');
    await ui.screenshot('05-folders-panel');

    await ui.standInDialogs({ folder: album });
    await session.record('folder-scan:progress');
    await ui.clickButton('Select Folder');
    await ui.waitForText('Scan Results', { timeout: 60000 });
    assert.equal(await ui.pathname(), '/scan-results');

    // One event per regular file, media or not, each the file's full path.
    const events = await session.recorded('folder-scan:progress');
    assert.deepEqual([...events].sort(), filesBelow(album).map((rel) => path.join(album, rel)).sort());
    await session.stopRecording('folder-scan:progress');

    const cards = await session.execute(`return ['Images', 'Videos'].map((k) =>
      document.querySelector('[aria-label="' + k + '"] .font-bold').textContent);`);
    assert.deepEqual(cards, [`2 (${formatSize(sum([photoA, photoB]))})`, `1 (${formatSize(sizeOf(video))})`]);
    assert.ok(await ui.shows('Found 1 images and videos that are already compressed and will be copied'));
    assert.equal(await ui.shows('No image or video to compress'), false);
    await ui.screenshot('07-scan-results');
  });

  test('"Start Compression" writes the results beside the folder, in "album_compressed"', async () => {
    const session = app();
    const ui = page(session);
    await session.record('compression:progress');
    await ui.clickButton('Start Compression');
    await ui.waitForText('Compression Complete!', { timeout: 180000 });

    const out = path.join(parent, 'album_compressed');
    assert.deepEqual(fs.readdirSync(parent).sort(), ['album', 'album_compressed']);
    assert.deepEqual(filesBelow(out), ['a.jpg', 'clip.mp4', 'sub/b.jpg', 'sub/deeper/tiny.jpg']);
    assert.ok(fs.readFileSync(path.join(out, 'sub/deeper/tiny.jpg')).equals(fs.readFileSync(tiny)));
    assert.ok(looksLikeJpeg(path.join(out, 'sub/b.jpg')) && looksLikeMp4(path.join(out, 'clip.mp4')));
    assert.deepEqual(digests(album), inputDigests, 'the inputs are unchanged');

    const events = await session.recorded('compression:progress');
    assert.equal(events.length, 4);
    assert.deepEqual(events.map((e) => [e.current, e.total]), [[1, 4], [2, 4], [3, 4], [4, 4]]);
    assert.deepEqual(events.map((e) => e.file_name).sort(), [photoA, video, photoB, tiny].sort());
    await session.stopRecording('compression:progress');

    const original = sum([photoA, photoB, video]);
    const compressed = sum(['a.jpg', 'sub/b.jpg', 'clip.mp4'].map((n) => path.join(out, n)));
    const shown = await figures(session);
    assert.equal(shown['Original Size'], formatSize(original));
    assert.equal(shown['Compressed Size'], formatSize(compressed));
    assert.equal(shown['Images Compressed'], '2');
    assert.equal(shown['Videos Compressed'], '1');
    assert.equal(shown['Files Copied'], `1 (${formatSize(sizeOf(tiny))})`);
  });

  test('the size check: 50 GB passes, one byte more is refused with "Folder too large"', async () => {
    const session = app();
    const ui = page(session);
    await ui.clickButton('Done');
    await ui.waitForText('Add Photos & Videos');
    await ui.clickButton('Folders');
    await ui.waitForText('Select folder with images and videos');

    // Sparse files: the size the folder reports, with nothing written to disk.
    const limit = 53687091200;
    const big = path.join(parent, 'big');
    fs.mkdirSync(big);
    const disk = path.join(big, 'disk.img');
    fs.writeFileSync(disk, '');
    fs.truncateSync(disk, limit + 1);
    await ui.standInDialogs({ folder: big });
    await ui.clickButton('Select Folder');
    await ui.waitForText('Folder too large');
    assert.ok(await ui.shows('The selected folder is 50.00 GB, but we can only handle folders upto 50 GB at a time. Please select a smaller folder or remove some files from it.'));
    await ui.screenshot('05b-folder-too-large');
    await ui.clickButton('Sure', { inPopup: true });
    await session.waitFor('return !document.querySelector(\'[role="dialog"]\');');
    assert.equal(await ui.pathname(), '/dashboard');
    assert.equal(await session.execute('return document.querySelector(\'input[aria-label="Folder"]\').value;'), big);

    // Exactly the limit is scanned; a folder with no media offers only the way back.
    fs.truncateSync(disk, limit);
    await ui.clickButton('Select Folder');
    await ui.waitForText('Scan Results', { timeout: 60000 });
    assert.deepEqual(await session.execute(`return ['Images', 'Videos'].map((k) =>
      document.querySelector('[aria-label="' + k + '"] .font-bold').textContent);`), ['0 (None)', '0 (None)']);
    assert.ok(await ui.shows('No image or video to compress'));
    assert.equal(await ui.shows('Start Compression'), false);
    await ui.screenshot('07b-scan-results-empty');
    await ui.clickButton('Go Back');
    await ui.waitForText('Add Photos & Videos');
    assert.deepEqual(fs.readdirSync(parent).sort(), ['album', 'album_compressed', 'big'], 'a scan writes nothing');
  });
});

describe('stopping and closing', () => {
  const app = useApp({ before, after }, appOptions);

  test('a stopped scan returns to the dashboard in Files mode and scans no further', async () => {
    // Enough videos that the scan, which asks MediaInfo about each, is still running when stopped.
    const many = path.join(root, 'many');
    fs.mkdirSync(many);
    const first = makeMedium(path.join(many, 'v000.mp4'), 'light-video', { size: '160x120' });
    const count = 400;
    for (let i = 1; i < count; ++i) fs.copyFileSync(first, path.join(many, `v${String(i).padStart(3, '0')}.mp4`));

    const session = app();
    const ui = page(session);
    await passSplash(session);
    await ui.clickButton('Folders');
    await ui.standInDialogs({ folder: many });
    await session.record('folder-scan:progress');
    await ui.clickButton('Select Folder');
    await ui.waitForText('Scanning folder...');
    // The strip follows the scan from the folder to the files in it.
    await session.waitFor(`return document.querySelector('bdi') && document.querySelector('bdi').textContent.startsWith(arguments[0] + '/');`, [many]);
    await ui.screenshot('06-scanning');

    await ui.clickButton('Stop Scan');
    await ui.waitForText('Are you sure you want to stop the scanning process?');
    await ui.screenshot('06b-stop-scan-confirmation');
    await ui.clickButton('Stop Scanning', { inPopup: true });
    await ui.waitForText('Add Photos & Videos');
    assert.equal(await ui.pathname(), '/dashboard');
    assert.equal(await selectedMode(session), 'Files');

    // The events stop coming well before the end of the folder, and the view stays put.
    let seen = -1;
    for (;;) {
      const now = (await session.recorded('folder-scan:progress')).length;
      if (now === seen) break;
      seen = now;
      await sleep(1500);
    }
    assert.ok(seen < count, `the scan went on to the end (${seen} events)`);
    assert.equal(await ui.pathname(), '/dashboard');
    await session.stopRecording('folder-scan:progress');
  });

  test('a stopped run ends on the results screen with what was done', async () => {
    const inputs = path.join(downloads, 'stopped');
    fs.mkdirSync(inputs);
    const photo = makeMedium(path.join(inputs, 'first.jpg'), 'photo', { size: '1600x1200' });
    const long = makeMedium(path.join(inputs, 'long.mp4'), 'video', { size: '640x360', seconds: 10 });
    const inputDigests = digests(inputs);
    const out = path.join(root, 'stopped-out');

    const session = app();
    const ui = page(session);
    await ui.startFileRun([photo, long], out);
    // The video's encode takes several seconds: stop it half way through the queue.
    await ui.waitForText('Compressing (2/2)', { timeout: 60000 });
    assert.ok(await ui.shows(long));
    // The bar and its figure agree, and move on within the video as it is encoded.
    const bar = `const shown = document.querySelector('[data-testid="percent"]').textContent;
      const bar = document.querySelector('[role="progressbar"][aria-label="Compression progress"]');
      const value = Number(bar.getAttribute('aria-valuenow'));
      const agree = shown === Math.round(value) + '% Complete' && bar.getAttribute('aria-valuetext') === Math.round(value) + '%';`;
    const first = await session.execute(`${bar} return agree ? value : -1;`);
    assert.ok(first >= 0 && first < 100, `bar at ${first}`);
    await session.waitFor(`${bar} return agree && value > arguments[0] && value < 100;`, [first], { timeout: 30000 });
    // Under the bar, how far the video's own encode is.
    await session.waitFor('return /^This video: \\d+%/.test(document.querySelector(\'[data-testid="file-progress"]\').textContent);',
      [], { timeout: 30000 });
    await ui.screenshot('08-compressing');

    // Closing the window during the run asks first; declining keeps the window and the run.
    await ui.standInDialogs({ 'dialog.confirm': false });
    session.user('close');
    await session.waitFor('return window.__e2eDialog.calls.some((c) => c.name === "dialog.confirm");');
    assert.deepEqual((await ui.dialogCalls()).filter((c) => c.name === 'dialog.confirm'), [{
      name: 'dialog.confirm',
      args: {
        title: 'Compression in progress',
        message: 'Are you sure you want to quit the app?',
        kind: 'error',
        okLabel: 'Stop and quit',
        cancelLabel: 'Keep compressing',
      },
    }]);
    assert.ok(session.appPid(), 'the application still runs');
    assert.equal(await ui.pathname(), '/compressing');
    assert.ok(await ui.shows('Compressing (2/2)'));

    // Escape declines the stop; asked again, the run is stopped.
    await ui.clickButton('Stop Compression');
    await ui.waitForText('Any files compressed so far will be saved.');
    await ui.pressKeys([Keys.Escape]);
    await session.waitFor('return !document.querySelector(\'[role="dialog"]\');');
    assert.equal(await ui.pathname(), '/compressing');
    await ui.clickButton('Stop Compression');
    await ui.waitForText('Any files compressed so far will be saved.');
    await ui.screenshot('09-stop-compression-confirmation');
    await ui.clickButton('Stop Compression', { inPopup: true });
    await ui.waitForText('Compression stopped', { timeout: 60000 });
    assert.equal(await ui.shows('Compression Complete!'), false);

    // The photo was done; the video, stopped in its encode, counts for nothing.
    const original = sizeOf(photo);
    const compressed = sizeOf(path.join(out, 'first.jpg'));
    const shown = await figures(session);
    assert.deepEqual({ ...shown, 'Time Taken': '' }, {
      'Original Size': formatSize(original),
      'Compressed Size': formatSize(compressed),
      'Images Compressed': '1',
      'Videos Compressed': '0',
      'Files Copied': '0 ',
      'Time Taken': '',
      'Space Saved': formatSize(original - compressed),
    });
    assert.deepEqual(digests(inputs), inputDigests, 'the inputs are unchanged');
    // Nothing of the stopped video is left. A stop is no failure: the video is listed as stopped.
    assert.deepEqual(fs.readdirSync(out), ['first.jpg']);
    assert.deepEqual(await ui.texts('[data-testid="not-started"]'), [], 'the stop came during the last file');
    assert.equal(await session.execute('return document.querySelector(\'[data-testid="failures"]\');'), null);
    assert.equal(await ui.shows('could not be compressed'), false);
    // Every button, "Done" among them, can be clicked.
    await sleep(1000);
    await ui.settle();
    assert.deepEqual(await ui.unreachableControls(), []);
    await ui.clickButton('Show each file');
    await session.waitFor('return !!document.querySelector(\'[aria-label="Files in queue order"] li\');');
    assert.deepEqual(await eachFile(session), [
      ['first.jpg → first.jpg', 'compressed', `${formatSize(original)} → ${formatSize(compressed)}`],
      ['long.mp4', 'stopped', 'Stopped while being compressed'],
    ]);
    await ui.screenshot('10c-each-file-stopped');
    await session.click('[role="dialog"] [aria-label="Close"]');
    await session.waitFor('return !document.querySelector(\'[role="dialog"]\');');
    await ui.screenshot('10b-results-stopped');
  });

  test('once the run has ended, closing the window asks nothing', async () => {
    const session = app();
    const pid = session.appPid();
    assert.ok(pid);
    // The stand-in would still decline: only a guard left behind could keep the window open.
    assert.deepEqual(await session.execute('return window.__e2eDialog.answers;'), { 'dialog.confirm': false });
    session.user('close');
    assert.ok(await eventually(() => !fs.existsSync(`/proc/${pid}`) || /\) Z /.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'))),
      'the window closed and the application ended');
  });
});

describe('closing during a run', () => {
  const app = useApp({ before, after }, appOptions);

  test('ends every program the application started, and leaves no unfinished result', async () => {
    const inputs = path.join(downloads, 'closed');
    fs.mkdirSync(inputs);
    const long = makeMedium(path.join(inputs, 'long.mp4'), 'video', { size: '640x360', seconds: 10 });
    const out = path.join(root, 'closed-out');

    const session = app();
    const ui = page(session);
    await passSplash(session);
    await ui.startFileRun([long], out);
    await ui.waitForText('Compressing (1/1)', { timeout: 60000 });
    // FFmpeg is writing into the run's work folder.
    const encoding = () => fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
      try {
        return fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').includes(out);
      } catch {
        return false;
      }
    });
    assert.ok(await eventually(() => encoding().length > 0), 'an encode runs');
    const pid = session.appPid();
    await ui.standInDialogs({ 'dialog.confirm': true });
    session.user('close');
    assert.ok(await eventually(() => !fs.existsSync(`/proc/${pid}`) || /\) Z /.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'))),
      'the application ended');
    const running = (p) => {
      try {
        return !/\) Z /.test(fs.readFileSync(`/proc/${p}/stat`, 'utf8'));
      } catch {
        return false;
      }
    };
    assert.ok(await eventually(() => !encoding().some(running)), 'no encode outlives the application');
    assert.deepEqual(fs.existsSync(out) ? fs.readdirSync(out) : [], [], 'no work folder and no partial result');
  });
});
