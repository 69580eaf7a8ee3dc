// The window for people who do not use a mouse, on small screens and in the dark theme: a run
// done with real key presses only, popups and questions answered with Escape, every control
// within reach at the smallest window, and the page's colours under a dark desktop theme.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Keys, makeMedium, page } from './lib/page.mjs';
import { privateHome } from './lib/home.mjs';
import { useApp } from './lib/webdriver.mjs';

// A private home: its Downloads is where the stand-in dialogs' files may be read.
const { root, downloads, env } = privateHome('access', after);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const dialogTitle = (session) =>
  session.execute(`const d = document.querySelector('[role="dialog"]');
    return d ? document.getElementById(d.getAttribute('aria-labelledby'))?.textContent ?? d.getAttribute('aria-label') : null;`);
const noDialog = (session) => session.waitFor('return !document.querySelector(\'[role="dialog"]\');');
const focused = (session) =>
  session.execute('const e = document.activeElement; return e.getAttribute("data-testid") || e.getAttribute("aria-label") || e.textContent.trim();');
const rows = (session) =>
  session.execute(`return [...document.querySelectorAll('[aria-label="Files in queue order"] li')]
    .map((li) => [li.querySelector('p').textContent, li.dataset.outcome]);`);

/** Waits for the entry motions of a new screen to end (they last under a second). */
async function atRest(ui) {
  await sleep(1000);
  await ui.settle();
  await ui.painted();
}

/** Asks for an inner size of width × height and waits until the page has it. */
async function resize(session, width, height) {
  await session.command('POST', '/window/rect', { width, height });
  await session.waitFor('return window.innerWidth === arguments[0] && window.innerHeight === arguments[1];', [width, height],
    { timeout: 10000 });
}

describe('by keyboard, and at the smallest window', () => {
  const app = useApp({ before, after }, { env });

  const inputs = path.join(downloads, 'keyboard');
  fs.mkdirSync(inputs);
  const photo = makeMedium(path.join(inputs, 'garden.jpg'), 'photo', { size: '1600x1200' });
  const clip = makeMedium(path.join(inputs, 'clip.mp4'), 'video', { size: '320x240', seconds: 1 });
  // Random bytes under a photo's name: the run fails on it.
  const broken = path.join(inputs, 'broken.jpg');
  fs.writeFileSync(broken, crypto.randomBytes(256 * 1024));
  const out = path.join(root, 'out');

  test('a whole file run set up and started with real key presses only', async () => {
    const session = app();
    const ui = page(session);
    await ui.waitForText('Add Photos & Videos', { timeout: 30000 });
    await ui.standInDialogs({ files: [photo, clip], folder: out });

    // Enter on the drop area opens the file dialog; Space on the output folder its own.
    await ui.tabTo('[data-testid="drop-area"]');
    await ui.userKeys('Return');
    await ui.waitForText('2/200');
    await ui.tabTo('[data-testid="output-folder"]');
    await ui.userKeys('space');
    await ui.waitForOutputFolder(out);
    assert.deepEqual((await ui.dialogCalls()).map((c) => c.args), [{ multiple: true }, { directory: true, defaultPath: path.join(downloads, 'Parvula') }]);
    // Shift+Tab goes back the same way: to "Replace originals", "Keep location", then the video format.
    for (const label of ['Replace originals', 'Keep location']) {
      await ui.pressKeys([Keys.Tab], { chord: [Keys.Shift] });
      assert.deepEqual(await session.execute('return [document.activeElement.type, document.activeElement.labels[0].textContent];'),
        ['checkbox', label]);
    }
    await ui.pressKeys([Keys.Tab], { chord: [Keys.Shift] });
    assert.equal(await session.execute('return document.activeElement.tagName;'), 'SELECT');
    await ui.tabTo('button', { label: 'Parvula All' });
    await ui.userKeys('Return');
    await ui.waitForText('Compression Complete!', { timeout: 180000 });
    assert.equal(await ui.pathname(), '/results');
    assert.deepEqual(fs.readdirSync(out).sort(), ['clip.mp4', 'garden.jpg']);
    // A screen reader hears the results.
    await session.waitFor(`const said = document.querySelector('[role="status"][data-testid="live-region"]').textContent;
      return said.startsWith('Compression Complete! Space saved: ') && said.includes('1 image and 1 video compressed, 0 files copied');`);

    // "Show each file" by keyboard lists both; Escape closes it and gives the focus back.
    await atRest(ui);
    await ui.tabTo('[data-testid="show-files"]');
    await ui.userKeys('Return');
    await session.waitFor('return !!document.querySelector(\'[aria-label="Files in queue order"] li\');');
    assert.equal(await dialogTitle(session), 'Each file');
    assert.deepEqual(await rows(session), [['garden.jpg → garden.jpg', 'compressed'], ['clip.mp4 → clip.mp4', 'compressed']]);
    await ui.userKeys('Escape');
    await noDialog(session);
    assert.equal(await focused(session), 'show-files');
  });

  test('at 800×500 the results of a run without failures are all within reach', async () => {
    const session = app();
    const ui = page(session);
    await resize(session, 800, 500);
    await atRest(ui);
    assert.equal(await ui.shows('could not be compressed'), false);
    assert.deepEqual(await ui.unreachableControls(), []);
    // Back to the files with the keyboard.
    await ui.tabTo('button', { label: 'Done' });
    await ui.userKeys('Return');
    await ui.waitForText('Add Photos & Videos');
  });

  test('Escape closes a popup, and declines a question', async () => {
    const session = app();
    const ui = page(session);
    await ui.tabTo('button[aria-label="Supported formats"]');
    await ui.userKeys('Return');
    await ui.waitForText('Supported Formats');
    assert.equal(await dialogTitle(session), 'Supported Formats');
    await ui.userKeys('Escape');
    await noDialog(session);
    assert.equal(await focused(session), 'Supported formats');

    // With files listed, switching to Folders asks first; Escape keeps the files.
    await ui.standInDialogs({ files: [photo, broken], folder: out });
    await ui.tabTo('[data-testid="drop-area"]');
    await ui.userKeys('Return');
    await ui.waitForText('2/200');
    await session.click('[role="tab"]:not([aria-selected="true"])');
    await ui.waitForText('Discard the file list?');
    assert.equal(await focused(session), 'Keep files', 'keeping is the default');
    await ui.userKeys('Escape');
    await noDialog(session);
    assert.deepEqual(await ui.texts('[role="tab"][aria-selected="true"]'), ['Files']);
    assert.deepEqual(await ui.texts('[data-testid="file-count"]'), ['2/200']);
  });

  test('at 800×500 the file screen with files listed has every control within reach', async () => {
    const session = app();
    const ui = page(session);
    await atRest(ui);
    // Where Tab brings the output folder box into view, nothing lies over it.
    await ui.tabTo('[data-testid="output-folder"]');
    await ui.painted();
    assert.equal(await session.execute(`const box = document.activeElement.getBoundingClientRect();
      const at = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return document.activeElement.contains(at) || at.outerHTML.slice(0, 100);`), true, 'the focused output folder box is covered');
    // Scrolled only just into view, as a wheel may leave it, the output folder box is still clear
    // of the start button, which sits below the scrolling choices.
    assert.deepEqual(await ui.unreachableControls(), []);
  });

  test('at 800×500 the results of a run with a failure are all within reach', async () => {
    const session = app();
    const ui = page(session);
    await ui.clickButton('Parvula All');
    await session.waitFor('return !!document.querySelector(\'[data-testid="failures"]\');', [], { timeout: 120000 });
    await atRest(ui);
    assert.deepEqual(await ui.unreachableControls(), [], 'the results with one failure');
    assert.deepEqual(await ui.texts('[data-testid="failures"]'), ['1 file could not be compressed']);

    // The reason in plain words, the tool's own text in small print beneath.
    await ui.clickButton('1 file could not be compressed');
    await ui.waitForText('Files not compressed');
    const lines = await ui.texts('[aria-label="Failed files"] li p');
    assert.equal(lines.length, 3, JSON.stringify(lines));
    assert.deepEqual(lines.slice(0, 2), [broken, 'This file is damaged or is not a photo']);
    assert.ok(lines[2] && lines[2] !== lines[1]);
    await ui.userKeys('Escape');
    await noDialog(session);
    assert.equal(await focused(session), 'failures');
  });

  test('at 800×500 the results of 150 failures are all within reach, and their list scrolls inside the window', async () => {
    const session = app();
    const ui = page(session);
    const many = path.join(inputs, 'many');
    fs.mkdirSync(many);
    const damaged = Array.from({ length: 150 }, (_, i) => path.join(many, `broken ${String(i).padStart(3, '0')}.jpg`));
    // Big enough not to be taken for already compressed and copied.
    for (const file of damaged) fs.writeFileSync(file, crypto.randomBytes(200 * 1024));
    await ui.clickButton('Done');
    await ui.waitForText('Add Photos & Videos');
    await ui.standInDialogs({ files: damaged, folder: out });
    await ui.clickButton('Choose Files');
    await ui.waitForText('150/200');
    await atRest(ui);
    await ui.clickButton('Parvula All');
    await ui.waitForText('Compression finished with errors', { timeout: 180000 });
    await atRest(ui);
    assert.deepEqual(await ui.texts('[data-testid="failures"]'), ['150 files could not be compressed']);
    assert.deepEqual(await ui.unreachableControls(), []);

    await ui.clickButton('150 files could not be compressed');
    await ui.waitForText('Files not compressed');
    await atRest(ui);
    assert.equal(await session.execute(`const list = document.querySelector('[aria-label="Failed files"]');
      const box = list.closest('[role="dialog"]').getBoundingClientRect();
      return list.children.length === 150 && list.scrollHeight > list.clientHeight &&
        box.top >= 0 && box.bottom <= innerHeight && box.left >= 0 && box.right <= innerWidth;`), true);
    assert.deepEqual(await ui.unreachableControls('[role="dialog"]'), [], 'the popup\'s close button');
    await ui.userKeys('Escape');
    await noDialog(session);
  });
});

describe('under a dark desktop theme', () => {
  const app = useApp({ before, after }, { env: { ...env, GTK_THEME: 'Adwaita:dark' } });

  test('the page takes its dark colours', async () => {
    const session = app();
    await page(session).waitForText('Add Photos & Videos', { timeout: 30000 });
    assert.equal(await session.execute('return matchMedia("(prefers-color-scheme: dark)").matches;'), true);
    const colours = await session.execute(`
      const probe = document.createElement('div');
      probe.style.background = 'var(--color-surface)';
      document.body.append(probe);
      const surface = getComputedStyle(probe).backgroundColor;
      probe.remove();
      const body = getComputedStyle(document.body);
      return { background: body.backgroundColor, surface, text: body.color };`);
    assert.deepEqual(colours, { background: 'rgb(20, 22, 26)', surface: 'rgb(29, 32, 37)', text: 'rgb(229, 231, 235)' });
  });
});
