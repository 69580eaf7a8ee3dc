// Every screen (the dashboard's Files and Folders tabs, files chosen, the progress of a run, its
// results, the scan results), in the light and the dark desktop theme at the smallest window,
// and at 200 % on a 1920×1080 screen: no serious or critical fault that axe-core finds, every
// control within reach, and a visible cue wherever the content scrolls.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { privateHome } from './lib/home.mjs';
import { makeMedium, page } from './lib/page.mjs';
import { repoRoot, useApp } from './lib/webdriver.mjs';

const { root, downloads, env } = privateHome('screens', after);

const album = path.join(downloads, 'album');
fs.mkdirSync(album);
const photo = makeMedium(path.join(album, 'garden.jpg'), 'photo', { size: '1600x1200' });
const clip = makeMedium(path.join(album, 'clip.mp4'), 'video', { size: '320x240', seconds: 1 });

// axe-core's own build, from the page's development packages; WebDriver runs it in the page.
const axeSource = fs.readFileSync(path.join(repoRoot, 'ui/node_modules/axe-core/axe.min.js'), 'utf8');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The serious and critical faults axe-core finds on the page as it is now, one line each. */
async function axeFaults(session) {
  await session.execute(`if (!window.axe) { ${axeSource}\n } return typeof window.axe;`);
  return session.executeAsync(`const done = arguments[0];
    axe.run(document, { resultTypes: ['violations'] }).then(
      (r) => done(r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').flatMap((v) =>
        v.nodes.map((n) => v.id + ' at ' + n.target.join(' ') + ': ' + (n.failureSummary || '').replace(/\\s+/g, ' ').slice(0, 240)))),
      (e) => done(['axe-core failed: ' + e]));`);
}

/**
 * Scrolling regions whose content runs past their bottom without a cue: neither a scroll bar that
 * takes room nor the page's scroll shades (the `scroll-cue` style, whose shade is drawn by a
 * background that stays with the box).
 */
const silentScrollers = (session) => session.execute(`
  return [...document.querySelectorAll('*')].filter((e) => {
    const s = getComputedStyle(e);
    if (!/(auto|scroll)/.test(s.overflowY) || e.scrollHeight <= e.clientHeight + 1) return false;
    if (e.scrollTop + e.clientHeight >= e.scrollHeight - 1) return false;
    const bar = e.offsetWidth - e.clientWidth > 0 && s.scrollbarWidth !== 'none';
    return !bar && !(s.backgroundAttachment.includes('local') && s.backgroundImage.includes('gradient'));
  }).map((e) => e.outerHTML.slice(0, 120));`);

/**
 * Walks through every screen, calling `check(name)` on each once it is at rest: the files tab,
 * the folders tab, files chosen, the progress of a file run (held at its start), its results,
 * then a folder's scan results.
 */
async function everyScreen(session, check) {
  const ui = page(session);
  const atRest = async () => {
    await sleep(1200);
    await ui.settle();
    await ui.painted();
  };
  await ui.waitForText('Add Photos & Videos', { timeout: 30000 });
  await atRest();
  await check('dashboard, Files');
  await ui.clickButton('Folders');
  await ui.waitForText('Select folder with images and videos');
  await atRest();
  await check('dashboard, Folders');
  await ui.clickButton('Files');
  await ui.waitForText('Add Photos & Videos');

  const out = fs.mkdtempSync(path.join(root, 'out-'));
  await ui.standInDialogs({ files: [photo, clip], folder: out });
  await ui.clickButton('Choose Files');
  await ui.waitForText('2/200');
  await session.click('[data-testid="output-folder"]');
  await ui.waitForOutputFolder(out);
  await atRest();
  await check('files chosen');

  // The run's start waits until the progress screen has been looked at.
  await session.execute(`const real = window.parvula.invoke;
    window.__e2eRunGate = new Promise((go) => { window.__e2eRunGo = go; });
    window.parvula.invoke = (name, args) => name === 'start_compression'
      ? window.__e2eRunGate.then(() => real(name, args)) : real(name, args);
    return null;`);
  await ui.clickButton('Parvula All');
  await ui.waitForText('Preparing 2 files');
  await atRest();
  await check('progress');
  await session.execute('window.__e2eRunGo(); return null;');
  await ui.waitForText('Compression Complete!', { timeout: 180000 });
  await atRest();
  await check('results');

  await ui.clickButton('Done');
  await ui.waitForText('Add Photos & Videos');
  await ui.clickButton('Folders');
  await ui.standInDialogs({ folder: album });
  await ui.clickButton('Select Folder');
  await ui.waitForText('Scan Results', { timeout: 60000 });
  await atRest();
  await check('scan results');
}

/** Asks for an inner size of width × height and waits until the page has it. */
async function resize(session, width, height) {
  await session.command('POST', '/window/rect', { width, height });
  await session.waitFor('return window.innerWidth === arguments[0] && window.innerHeight === arguments[1];', [width, height],
    { timeout: 10000 });
}

for (const [theme, themeEnv] of [['light', {}], ['dark', { GTK_THEME: 'Adwaita:dark' }]]) {
  describe(`the ${theme} theme at 800×500`, () => {
    const app = useApp({ before, after }, { env: { ...env, ...themeEnv } });

    test('every screen: no serious accessibility fault, every control within reach, scrolling shown', async () => {
      const session = app();
      assert.equal(await session.execute('return matchMedia("(prefers-color-scheme: dark)").matches;'), theme === 'dark');
      await resize(session, 800, 500);
      const found = [];
      await everyScreen(session, async (name) => {
        for (const fault of await axeFaults(session)) found.push(`${name}: ${fault}`);
        for (const control of await page(session).unreachableControls()) found.push(`${name}: ${control}`);
        for (const region of await silentScrollers(session)) found.push(`${name}: scrolls without a cue: ${region}`);
      });
      assert.deepEqual(found, []);
    });
  });
}

describe('at 200 % on a 1920×1080 screen', () => {
  const app = useApp({ before, after }, { env: { ...env, GDK_SCALE: '2' }, screen: '1920x1080x24' });

  test('the window fits the screen and every control of every screen is within reach', async () => {
    const session = app();
    const [ratio, width, height] = await session.execute('return [devicePixelRatio, outerWidth, outerHeight];');
    assert.equal(ratio, 2);
    assert.ok(width <= 960 && height <= 540, `the window is ${width}×${height} at 200 %`);
    assert.ok(width >= 800 && height >= 500, `the window is ${width}×${height}, below its minimum`);
    const found = [];
    await everyScreen(session, async (name) => {
      for (const control of await page(session).unreachableControls()) found.push(`${name}: ${control}`);
    });
    assert.deepEqual(found, []);
  });
});
