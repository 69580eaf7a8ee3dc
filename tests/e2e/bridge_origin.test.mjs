// The bridge answers the page's own top document only: frames (same-origin or sandboxed),
// about: documents and foreign scripts get a refusal and run nothing; the top frame cannot
// leave the page; and the page runs under a strict Content-Security-Policy.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { useApp } from './lib/webdriver.mjs';

const app = useApp({ before, after });
const refused = { ok: false, value: 'refused' };
const pageOrigin = 'parvula://localhost/';

// A folder whose size a refused call must never report.
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'parvula-bridge-origin-'));
fs.writeFileSync(path.join(folder, 'a.txt'), 'twelve bytes');
after(() => fs.rmSync(folder, { recursive: true, force: true }));

// Posts a call straight to the message handler of the window `where` names, as a frame or a
// foreign script would; the raw answer, or what was thrown.
const rawCall = (where) => `
  const [folder, done] = arguments;
  const target = ${where};
  const text = JSON.stringify({ name: 'get_folder_size', args: { folderPath: folder } });
  try {
    target.webkit.messageHandlers.parvula.postMessage(text).then(
      (a) => done(JSON.parse(a)), (e) => done({ thrown: String(e) }));
  } catch (e) { done({ thrown: String(e) }); }`;

const pageStillServes = async () => {
  const url = await app().currentUrl();
  assert.ok(url.startsWith(pageOrigin), url);
  assert.deepEqual(await app().invoke('get_folder_size', { folderPath: folder }), { ok: true, value: 12 });
};

test('the page itself is answered; the handler without the page script is refused', async () => {
  await pageStillServes();
  assert.deepEqual(await app().executeAsync(rawCall('window'), [folder]), refused);
});

test('frames get no bridge and are refused, sandboxed or not', async () => {
  await app().execute(`
    window.__frameScriptRan = false;
    for (const [id, sandbox] of [['plain', null], ['sandboxed', 'allow-scripts']]) {
      const frame = document.createElement('iframe');
      frame.id = id;
      if (sandbox) frame.setAttribute('sandbox', sandbox);
      frame.srcdoc = '<p>frame</p><script>parent.__frameScriptRan = true;' +
        'window.webkit.messageHandlers.parvula.postMessage("{}");<\\/script>';
      document.body.append(frame);
    }`);
  await new Promise((resolve) => setTimeout(resolve, 500));
  // Inline script does not run, not even in a frame of the page's own origin.
  assert.equal(await app().execute('return window.__frameScriptRan;'), false);
  // From the top, through the same-origin frame's own handler: refused, nothing ran.
  assert.deepEqual(await app().executeAsync(rawCall('document.getElementById("plain").contentWindow'), [folder]),
                   refused);

  // Inside each frame, as its own script would be.
  for (const id of ['plain', 'sandboxed']) {
    const found = await app().command('POST', '/element', { using: 'css selector', value: `#${id}` });
    await app().command('POST', '/frame', { id: found });
    try {
      assert.equal(await app().execute('return typeof window.parvula;'), 'undefined', id);
      const answer = await app().executeAsync(rawCall('window'), [folder]);
      // A refusal, or no handler at all: never the folder's size.
      assert.ok(answer.thrown || (answer.ok === false && answer.value === 'refused'), `${id}: ${JSON.stringify(answer)}`);
    } finally {
      await app().command('POST', '/frame', { id: null });
    }
  }
  await app().execute(`for (const f of document.querySelectorAll('iframe')) f.remove();`);
  await pageStillServes();
  // Said once for each kind, however many were refused.
  const said = app().driver.log().split('\n').filter((l) => l.startsWith('bridge: refused'));
  assert.deepEqual(said, ["bridge: refused a message from a frame or script without the page's key " +
                          '(further ones are refused silently)']);
});

test('the top frame does not leave the page', async () => {
  for (const target of ['about:blank', 'about:srcdoc', 'parvula://elsewhere/', 'data:text/html,<p>x</p>']) {
    // Navigated a moment later, so that the script returns first.
    await app().execute(`setTimeout(() => { location.href = arguments[0]; }, 0);`, [target]);
    await new Promise((resolve) => setTimeout(resolve, 700));
    await pageStillServes();
  }
  // window.open onto the page's own window, and a form sent to another document: the same.
  await app().execute(`setTimeout(() => { window.open('about:blank', '_self'); }, 0);`);
  await new Promise((resolve) => setTimeout(resolve, 700));
  await pageStillServes();
});

test('every page response carries a strict Content-Security-Policy, and inline script and eval do not run', async () => {
  const policy = await app().executeAsync(`const done = arguments[0];
    fetch('/').then((r) => done(r.headers.get('content-security-policy')), (e) => done('failed: ' + e));`);
  assert.match(policy, /default-src 'self'/);
  assert.match(policy, /script-src 'self'(;|$)/);
  for (const directive of ["object-src 'none'", "base-uri 'none'", "frame-src 'none'", "frame-ancestors 'none'"])
    assert.ok(policy.includes(directive), `${directive} in ${policy}`);
  assert.ok(!policy.includes('unsafe-eval') && !policy.includes('unsafe-inline'), policy);

  const ran = await app().executeAsync(`const done = arguments[0];
    window.__inlineRan = [];
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan.push("element")';
    document.body.append(script);
    const holder = document.createElement('div');
    holder.innerHTML = '<img src="data:," onerror="window.__inlineRan.push(\\'handler\\')">';
    document.body.append(holder);
    let evaluated = false;
    try { evaluated = eval('true'); } catch (e) {}
    try { evaluated = evaluated || new Function('return true')(); } catch (e) {}
    if (evaluated) window.__inlineRan.push('eval');
    setTimeout(() => { script.remove(); holder.remove(); done(window.__inlineRan); }, 300);`);
  assert.deepEqual(ran, []);
  // The page's own stylesheet and script still apply.
  assert.equal(await app().execute(`return [...document.styleSheets].some((s) => s.cssRules.length > 0);`), true);
  await pageStillServes();
});
