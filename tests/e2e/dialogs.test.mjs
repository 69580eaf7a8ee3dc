// The native confirm dialog as a keyboard user meets it: which button Enter presses, and that
// Escape and closing the dialog decline.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { after, before, test } from 'node:test';

import { useApp, x11UserTool } from './lib/webdriver.mjs';

const app = useApp({ before, after });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Runs x11_user on the window titled `title`, once it is shown. */
async function onWindow(title, action, ...rest) {
  let run;
  for (let i = 0; i < 100; ++i) {
    run = spawnSync(x11UserTool, [action, title, ...rest], {
      env: { ...process.env, DISPLAY: app().display },
      encoding: 'utf8',
      timeout: 20000,
    });
    if (run.status === 0) return;
    if (!/no window titled/.test(run.stderr)) break;
    await sleep(100);
  }
  throw new Error(`x11_user ${action} ${title} failed: ${run.stderr || run.error}`);
}

/** Opens dialog.confirm with `args`, lets `user` answer it, and returns the page's answer. */
async function confirm(args, user) {
  const session = app();
  await session.execute(`window.__confirmed = undefined;
    window.parvula.invoke('dialog.confirm', arguments[0]).then((v) => { window.__confirmed = v; },
      (e) => { window.__confirmed = 'failed: ' + e; });
    return null;`, [args]);
  await user(args.title);
  return session.waitFor('return window.__confirmed === undefined ? null : { answer: window.__confirmed };')
    .then((r) => r.answer);
}

const quit = {
  title: 'Compression in progress',
  message: 'Are you sure you want to quit the app?',
  kind: 'warning',
  okLabel: 'Stop and quit',
  cancelLabel: 'Keep compressing',
};

test('with verbs on its buttons, Enter keeps going', async () => {
  assert.equal(await confirm(quit, (title) => onWindow(title, 'key', 'Return')), false);
});

test('Escape and closing the dialog decline', async () => {
  assert.equal(await confirm(quit, (title) => onWindow(title, 'key', 'Escape')), false);
  assert.equal(await confirm({ ...quit, title: 'Plain question' }, (title) => onWindow(title, 'key', 'Escape')), false);
  assert.equal(await confirm(quit, (title) => onWindow(title, 'close')), false);
});

test('the other button is reached with the keyboard and confirms', async () => {
  // From the default button, Tab moves on to "Stop and quit".
  assert.equal(await confirm(quit, (title) => onWindow(title, 'key', 'Tab', 'Return')), true);
});

test('without labels, Enter confirms as before', async () => {
  assert.equal(await confirm({ title: 'Plain question', message: 'Go on?' }, (title) => onWindow(title, 'key', 'Return')), true);
});
