// Helpers for driving the page as a user: texts, buttons by their labels, real keys and
// pointer buttons, stand-in native dialogs, small generated media and screenshots.
//
//   import { page } from './lib/page.mjs';
//   const ui = page(session);
//   await ui.standInDialogs({ files: ['/a.jpg'], folder: '/out' });
//   await ui.clickButton('Choose Files');
//   await ui.waitForText('1/200');
import { spawnSync } from 'node:child_process';
import path from 'node:path';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

/** Key codes of the W3C WebDriver key table. */
export const Keys = {
  ArrowDown: '\uE015',
  ArrowUp: '\uE013',
  End: '\uE010',
  PageDown: '\uE00F',
  ArrowLeft: '\uE012',
  Space: ' ',
  Tab: '\uE004',
  Enter: '\uE007',
  Shift: '\uE008',
  Control: '\uE009',
  Alt: '\uE00A',
  Backspace: '\uE003',
  Escape: '\uE00C',
  F5: '\uE035',
  F7: '\uE037',
};

/** An XPath string literal for any text (texts here may hold both kinds of quote). */
function xpathLiteral(text) {
  if (!text.includes('"')) return `"${text}"`;
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text.split('"').map((part) => `"${part}"`).join(`, '"', `)})`;
}

/** Runs the W3C actions of one input source, then releases whatever they left pressed. */
async function perform(session, source) {
  await session.command('POST', '/actions', { actions: [source] });
  await session.command('DELETE', '/actions');
}

/**
 * Moves the mouse, without delay, to (x, y) from `origin` ('viewport' or an element); then
 * presses and releases `button` (0 primary, 2 secondary) there, if given.
 */
function pointerActions(session, origin, { x = 0, y = 0, button } = {}) {
  const actions = [{ type: 'pointerMove', duration: 0, origin, x, y }];
  if (button !== undefined) actions.push({ type: 'pointerDown', button }, { type: 'pointerUp', button });
  return perform(session, { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions });
}

/** The first element matching `css`, as the origin of pointer actions (its middle). */
async function elementOrigin(session, css) {
  const found = await session.command('POST', '/element', { using: 'css selector', value: css });
  return { [ELEMENT]: found[ELEMENT] };
}

/** Where screenshots go: $PARVULA_SCREENSHOTS, or nowhere when unset. */
export const screenshotDir = process.env.PARVULA_SCREENSHOTS || '';

/**
 * Makes a small real medium with FFmpeg. `kind` picks the content:
 * 'photo' (noisy test picture, weighs like a photo), 'flat' (a plain test picture, very light),
 * 'video' (noisy frames and a tone, a high bit rate) or 'light-video' (a low bit rate).
 */
export function makeMedium(file, kind, { size = '640x480', seconds = 1 } = {}) {
  const picture = kind === 'photo' ? `testsrc2=s=${size},noise=alls=12:allf=t` : `testsrc2=s=${size}`;
  const args = {
    photo: ['-f', 'lavfi', '-i', picture, '-frames:v', '1', '-q:v', '3'],
    flat: ['-f', 'lavfi', '-i', picture, '-frames:v', '1', '-q:v', '10'],
    video: ['-f', 'lavfi', '-i', `testsrc2=s=${size}:r=25:d=${seconds},noise=alls=30:allf=t`,
      '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
      '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '20', '-c:a', 'aac', '-shortest'],
    'light-video': ['-f', 'lavfi', '-i', `testsrc2=s=${size}:r=25:d=${seconds}`,
      '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
      '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '35', '-c:a', 'aac', '-b:a', '32k', '-shortest'],
  }[kind];
  if (!args) throw new Error(`unknown medium ${kind}`);
  const run = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', ...args, file], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`ffmpeg could not make ${file}: ${run.stderr || run.error}`);
  return file;
}

/** Page helpers bound to one session of launchApp(). */
export function page(session) {
  const ui = {
    pathname: () => session.execute('return location.pathname;'),

    /** Waits until the page shows `text` (anywhere in its rendered text). */
    waitForText: (text, options) =>
      session.waitFor('return document.body.innerText.includes(arguments[0]);', [text], options),

    /** Waits until one of `texts` is shown; resolves with the first one found. */
    waitForAnyText: (texts, options) =>
      session.waitFor('return arguments[0].find((t) => document.body.innerText.includes(t)) || null;', [texts], options),

    shows: (text) => session.execute('return document.body.innerText.includes(arguments[0]);', [text]),

    /** Text content of every element matching `css`, trimmed. */
    texts: (css) => session.execute('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());', [css]),

    /** The WebDriver element whose XPath is `xpath`. */
    async find(xpath) {
      const found = await session.command('POST', '/element', { using: 'xpath', value: xpath });
      return found[ELEMENT];
    },

    /** The button whose label (its text, or its aria-label) is `label` (inside an open popup when `inPopup`). */
    buttonPath: (label, { inPopup = false } = {}) =>
      `${inPopup ? '//*[@role="dialog"]' : ''}//button[normalize-space(.)=${xpathLiteral(label)} or @aria-label=${xpathLiteral(label)}]`,

    /** A real click on the button labelled `label`, once the page has come to rest. */
    async clickButton(label, options) {
      await ui.settle();
      const id = await ui.find(ui.buttonPath(label, options));
      await session.command('POST', `/element/${id}/click`, {});
    },

    /** Waits until the page's motions have ended: nothing is still sliding, fading or growing. */
    settle: (options) =>
      session.waitFor(`
        const moving = [...document.querySelectorAll('[style]')].some((e) => {
          const s = e.style;
          if (s.opacity !== '' && s.opacity !== '1') return true;
          // Buttons keep their hover scale; everything else ends without a transform.
          return s.transform !== '' && s.transform !== 'none' && e.tagName !== 'BUTTON';
        });
        return !moving;`, [], options),

    /** A real primary-button click at a point of the window (CSS pixels from its top left). */
    clickAt: (x, y) => pointerActions(session, 'viewport', { x, y, button: 0 }),

    /** Moves the pointer over the middle of the first element matching `css`. */
    hover: async (css) => pointerActions(session, await elementOrigin(session, css)),

    /** Moves the pointer to the window's corner, so that no hover state stays on show. */
    pointerAway: () => pointerActions(session, 'viewport', { x: 1, y: 1 }),

    /** Resolves once the page has painted what it holds now (a screenshot shows the last paint). */
    painted: () =>
      session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));'),

    /** Real key presses (W3C actions) to the focused element; `chord` keys are held around them. */
    async pressKeys(keys, { chord = [] } = {}) {
      const actions = [
        ...chord.map((value) => ({ type: 'keyDown', value })),
        ...keys.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]),
        ...[...chord].reverse().map((value) => ({ type: 'keyUp', value })),
      ];
      await perform(session, { type: 'key', id: 'keyboard', actions });
    },

    /**
     * Real key presses from the X server (XTest, keysyms such as "Tab", "Return", "space",
     * "Escape"), as a keyboard gives them to the window; resolves once the page has seen each.
     */
    async userKeys(...keysyms) {
      const seen = await session.execute(`
        if (!('__e2eKeyDowns' in window)) {
          window.__e2eKeyDowns = 0;
          window.addEventListener('keydown', () => { window.__e2eKeyDowns += 1; }, true);
        }
        return window.__e2eKeyDowns;`);
      session.user('key', ...keysyms);
      await session.waitFor('return window.__e2eKeyDowns >= arguments[0];', [seen + keysyms.length]);
      await ui.painted();
    },

    /**
     * Presses Tab (real keys) until the focused element matches `css` (and has the text `label`,
     * when given); fails after `max` presses. Each stop on the way must show the focus ring.
     */
    async tabTo(css, { label, max = 30 } = {}) {
      for (let i = 0; i < max; ++i) {
        await ui.userKeys('Tab');
        const [matches, ring, what] = await session.execute(`const e = document.activeElement;
          const style = getComputedStyle(e);
          return [e.matches(arguments[0]) && (arguments[1] === null || e.textContent.trim() === arguments[1]), e.matches(':focus-visible') &&
            ((style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== 'none'),
            e.outerHTML.slice(0, 120)];`, [css, label ?? null]);
        if (!ring) {
          throw new Error(`Tab reached an element without a visible focus ring: ${what}`);
        }
        if (matches) return i + 1;
      }
      throw new Error(`Tab never reached ${css}${label ? ` "${label}"` : ''} in ${max} presses`);
    },

    /**
     * The buttons, selects and tabs on show that a click cannot reach: outside the window or
     * under something else at their middle, once scrolled into view as a user would. Empty when
     * every control can be clicked. `within` narrows it to the controls inside one element (an
     * open popup lies over the screen's own).
     */
    unreachableControls: (within = 'body') => session.execute(`
      const out = [];
      for (const c of document.querySelector(arguments[0]).querySelectorAll('button, select, [role="tab"]')) {
        if (c.getBoundingClientRect().width === 0) continue;
        c.scrollIntoView({ block: 'center', inline: 'nearest', behavior: 'instant' });
        const r = c.getBoundingClientRect();
        const labelledBy = (c.getAttribute('aria-labelledby') || '').split(' ').map((id) => document.getElementById(id)?.textContent).join(' ');
        const name = (c.getAttribute('aria-label') || labelledBy.trim() || c.textContent || c.tagName).trim().slice(0, 40);
        if (r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) {
          out.push(name + ' lies outside the window');
          continue;
        }
        const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (!at || !c.contains(at)) out.push(name + ' is covered by ' + (at ? at.outerHTML.slice(0, 100) : 'nothing'));
      }
      return out;`, [within]),

    /** A real press of the pointer's secondary button on the first element matching `css`. */
    rightClick: async (css) => pointerActions(session, await elementOrigin(session, css), { button: 2 }),

    /**
     * Stands in for the native dialogs: every bridge call whose name contains "dialog" is answered
     * from `answers` and noted in window.__e2eDialog.calls. Keys: 'files' (dialog.open for files),
     * 'folder' (dialog.open with directory), or a full name such as 'dialog.confirm'. A call
     * without an answer fails, as a broken dialog would. Call again to change the answers.
     */
    async standInDialogs(answers) {
      await session.execute(`
        const answers = arguments[0];
        if (!window.__e2eDialog) {
          window.__e2eDialog = { answers, calls: [] };
          const real = window.parvula.invoke;
          window.parvula.invoke = (name, args) => {
            if (!String(name).includes('dialog')) return real(name, args);
            const d = window.__e2eDialog;
            d.calls.push({ name, args });
            const key = name === 'dialog.open' ? (args && args.directory ? 'folder' : 'files') : name;
            return key in d.answers ? Promise.resolve(d.answers[key]) : Promise.reject('no stand-in answer for ' + key);
          };
        }
        window.__e2eDialog.answers = answers;
        return null;`, [answers]);
    },

    /** Waits until the output folder box shows `folder`. */
    waitForOutputFolder: (folder) =>
      session.waitFor('return document.querySelector(\'[data-testid="output-folder-path"]\').textContent === arguments[0];', [folder]),

    /**
     * Chooses `files` and then the output folder `out` through the stand-in dialogs, and starts
     * the run with "Parvula All".
     */
    async startFileRun(files, out) {
      await ui.standInDialogs({ files, folder: out });
      await ui.clickButton('Choose Files');
      await ui.waitForText(`${files.length}/200`);
      await ui.settle();
      await session.click('[data-testid="output-folder"]');
      await ui.waitForOutputFolder(out);
      await ui.clickButton('Parvula All');
    },

    /** The dialog calls the page made since the stand-in was installed. */
    dialogCalls: () => session.execute('return window.__e2eDialog ? window.__e2eDialog.calls : [];'),

    /**
     * Saves a screenshot named `name`.png under $PARVULA_SCREENSHOTS, once the page is at rest;
     * the pointer leaves first unless `keepPointer` (a hover is what is to be seen).
     */
    async screenshot(name, { keepPointer = false } = {}) {
      if (!screenshotDir) return null;
      if (!keepPointer) await ui.pointerAway();
      await ui.settle();
      await ui.painted();
      return session.screenshot(path.join(screenshotDir, `${name}.png`));
    },
  };
  return ui;
}
