// The real window under WebKitWebDriver: commands, events, page serving and the shell's limits,
// all through window.parvula in the page.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { repoRoot, useApp } from './lib/webdriver.mjs';

// Raw messages must carry the bridge's key, which only the page script holds; this window is
// told it, so that the hostile messages below reach the parser.
const bridgeKey = crypto.randomBytes(16).toString('hex');
const app = useApp({ before, after }, { env: { PARVULA_BRIDGE_KEY: bridgeKey } });

// A small tree with known sizes: 3 + 5 + 7 bytes, one of them two levels down.
const tree = fs.mkdtempSync(path.join(os.tmpdir(), 'parvula-e2e-'));
fs.writeFileSync(path.join(tree, 'a.txt'), 'abc');
fs.mkdirSync(path.join(tree, 'sub', 'deeper'), { recursive: true });
fs.writeFileSync(path.join(tree, 'sub', 'b.bin'), '12345');
fs.writeFileSync(path.join(tree, 'sub', 'deeper', 'c.jpg'), '1234567');
after(() => fs.rmSync(tree, { recursive: true, force: true }));

const fails = async (name, args, expected) => {
  const answer = await app().invoke(name, args);
  assert.equal(answer.ok, false, `${name} should fail, answered ${JSON.stringify(answer.value)}`);
  if (expected instanceof RegExp) assert.match(answer.value, expected);
  else assert.equal(answer.value, expected);
  return answer.value;
};
const succeeds = async (name, args) => {
  const answer = await app().invoke(name, args);
  assert.equal(answer.ok, true, `${name} failed: ${JSON.stringify(answer.value)}`);
  return answer.value;
};

describe('commands', () => {
  test('unknown names fail with the not-found text', async () => {
    for (const name of ['scan_folderx', 'Scan_folder', 'get_folder_size ', 'nope', '']) {
      await fails(name, {}, `command ${name} not found`);
    }
  });

  test('a missing argument names the key and the command', async () => {
    for (const name of ['get_folder_size', 'scan_folder']) {
      const text = await fails(name, {}, /`folderPath`/);
      assert.match(text, new RegExp(`\`${name}\``));
    }
    await fails('get_folder_size', { folderPath: 42 }, /`folderPath`.*`get_folder_size`/);
  });

  test('the stop commands answer null', async () => {
    assert.equal(await succeeds('stop_folder_scan'), null);
    assert.equal(await succeeds('stop_compression', { ignored: true }), null);
  });

  test('get_folder_size measures a tree and reports system errors', async () => {
    assert.equal(await succeeds('get_folder_size', { folderPath: tree }), 15);
    await fails('get_folder_size', { folderPath: path.join(tree, 'a.txt') }, 'Not a directory (os error 20)');
    await fails('get_folder_size', { folderPath: path.join(tree, 'missing') }, /\(os error 2\)$/);
  });

  test('start_compression without a queue fails', async () => {
    await fails('start_compression', {}, 'No files selected for compression');
  });

  test('scan progress reaches every listener', async () => {
    const session = app();
    await session.record('folder-scan:progress');
    // A second, independent listener of the same event.
    await session.executeAsync(`const done = arguments[0]; window.__second = [];
      window.parvula.listen('folder-scan:progress', (p) => window.__second.push(p)).then((u) => { window.__unlistenSecond = u; done(); });`);
    const stats = await succeeds('scan_folder', { folderPath: tree });
    assert.equal(typeof stats, 'object');
    const expected = ['a.txt', 'sub/b.bin', 'sub/deeper/c.jpg'].map((p) => path.join(tree, p)).sort();
    const first = await session.waitFor(`const e = window.__e2eEvents['folder-scan:progress']; return e.length >= 3 && e;`);
    assert.deepEqual([...first].sort(), expected);
    assert.deepEqual([...(await session.execute('return window.__second;'))].sort(), expected);
    await session.stopRecording('folder-scan:progress');
    await session.executeAsync('window.__unlistenSecond().then(arguments[0]);');
  });

});

describe('page serving', () => {
  test('the window shows the embedded page', async () => {
    const session = app();
    assert.equal(await session.currentUrl(), 'parvula://localhost/');
    assert.equal(await succeeds('window.title'), 'Parvula');
    assert.deepEqual(await succeeds('window.innerSize'), { width: 1000, height: 700 });
    // The splash screen in the page's HTML is styled from its first paint: the style sheet is
    // linked from the HTML itself, not loaded by the script.
    const html = await session.executeAsync(`const done = arguments[0];
      fetch('/').then((r) => r.text()).then(done, (e) => done(String(e)));`);
    assert.match(html, /<link rel="stylesheet"[^>]*href="\/assets\//);
  });

  test('assets come with their type; unknown paths serve index.html', async () => {
    const answers = await app().executeAsync(`const done = arguments[0];
      const get = async (url) => { const r = await fetch(url); return [r.status, r.headers.get('content-type'), (await r.text()).slice(0, 200)]; };
      const script = document.querySelector('script[src]');
      Promise.all([get('/'), get('/dashboard'), get('/files/x/y'), get(script.src)]).then(done, (e) => done(String(e)));`);
    const [root, route, deep, script] = answers;
    for (const [status, type, body] of [root, route, deep]) {
      assert.equal(status, 200);
      assert.match(type, /^text\/html/);
      assert.match(body, /<!doctype html>/i);
    }
    assert.match(script[1], /^text\/javascript/);
  });

  test('every file of the page build is served byte for byte', async () => {
    const dist = path.join(repoRoot, 'dist');
    const files = fs.readdirSync(dist, { recursive: true }).filter((f) => fs.statSync(path.join(dist, f)).isFile());
    assert.ok(files.includes('index.html'));
    const served = await app().executeAsync(`const [paths, done] = arguments;
      Promise.all(paths.map(async (p) => {
        const r = await fetch('/' + p);
        const digest = await crypto.subtle.digest('SHA-256', await r.arrayBuffer());
        return [p, r.status, [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('')];
      })).then(done, (e) => done(String(e)));`, [files]);
    assert.ok(Array.isArray(served), String(served));
    for (const [file, status, digest] of served) {
      assert.equal(status, 200, file);
      const expected = crypto.createHash('sha256').update(fs.readFileSync(path.join(dist, file))).digest('hex');
      assert.equal(digest, expected, `${file} differs from dist/ (rebuild the application after the page)`);
    }
  });

  test('the view never leaves the page', async () => {
    const session = app();
    await session.execute(`location.href = 'https://example.com/'; return null;`);
    await session.execute(`const a = document.createElement('a'); a.href = 'file:///etc/passwd'; document.body.append(a); a.click(); a.remove(); return null;`);
    assert.equal(await session.execute('return window.open("https://example.com/");'), null);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await session.currentUrl(), 'parvula://localhost/');
    assert.equal(await session.execute('return typeof window.parvula.invoke;'), 'function');
  });
});

describe('shell services and their limits', () => {
  test('fs.* only under Downloads', async () => {
    const downloads = await succeeds('path.downloadDir');
    assert.ok(path.isAbsolute(downloads));
    for (const outside of ['/etc/passwd', tree, path.join(downloads, '..', 'x'), `${downloads}x`]) {
      await fails('fs.exists', { path: outside }, `not allowed: fs.exists on ${outside}`);
      await fails('fs.metadata', { path: outside }, `not allowed: fs.metadata on ${outside}`);
      await fails('fs.mkdir', { path: outside }, `not allowed: fs.mkdir on ${outside}`);
    }
    await fails('fs.exists', { path: 'Downloads/a' }, 'not allowed: fs.exists on Downloads/a');
    await fails('fs.readTextFile', { path: path.join(downloads, 'a') }, 'not allowed: fs.readTextFile');
    await fails('fs.remove', { path: path.join(downloads, 'a') }, 'not allowed: fs.remove');

    // The page's default output folder lies inside: check, create, read.
    const base = await succeeds('path.join', { parts: [downloads, `.parvula-e2e-${process.pid}`] });
    const nested = await succeeds('path.join', { parts: [base, 'Parvula', 'inner'] });
    assert.equal(nested, path.join(downloads, `.parvula-e2e-${process.pid}`, 'Parvula', 'inner'));
    try {
      assert.equal(await succeeds('fs.exists', { path: nested }), false);
      await fails('fs.mkdir', { path: nested }, /\(os error 2\)$/);
      assert.equal(await succeeds('fs.mkdir', { path: nested, recursive: true }), null);
      assert.equal(await succeeds('fs.exists', { path: nested }), true);
      const meta = await succeeds('fs.metadata', { path: nested });
      assert.equal(meta.isDirectory, true);
      assert.equal(meta.isFile, false);
      await fails('fs.mkdir', { path: nested }, 'File exists (os error 17)');
    } finally {
      fs.rmSync(base, { recursive: true, force: true });
    }
  });

  test('a link inside Downloads does not lead the page out of it', async () => {
    const downloads = await succeeds('path.downloadDir');
    const base = path.join(downloads, `.parvula-e2e-links-${process.pid}`);
    const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'parvula-e2e-outside-'));
    fs.mkdirSync(path.join(base, 'inside'), { recursive: true });
    fs.writeFileSync(path.join(base, 'inside', 'photo.jpg'), 'jpeg');
    fs.symlinkSync('/etc', path.join(base, 'etc-link'));
    fs.symlinkSync(outside, path.join(base, 'outside-link'));
    fs.symlinkSync('inside/photo.jpg', path.join(base, 'photo-link.jpg'));
    try {
      for (const rel of ['etc-link/passwd', 'etc-link', 'etc-link/new', 'outside-link/new/deeper']) {
        const p = path.join(base, rel);
        await fails('fs.exists', { path: p }, `not allowed: fs.exists on ${p}`);
        await fails('fs.metadata', { path: p }, `not allowed: fs.metadata on ${p}`);
        await fails('fs.mkdir', { path: p, recursive: true }, `not allowed: fs.mkdir on ${p}`);
      }
      assert.equal(fs.existsSync('/etc/new'), false);
      assert.deepEqual(fs.readdirSync(outside), []);
      // A link that stays inside is followed, and told.
      const meta = await succeeds('fs.metadata', { path: path.join(base, 'photo-link.jpg') });
      assert.deepEqual([meta.size, meta.isFile, meta.isSymlink], [4, true, true]);
      await fails('fs.exists', { path: `${base}/inside\u0000/x` }, 'invalid args `path` for command `fs.exists`: a path must not contain a NUL byte');
    } finally {
      fs.rmSync(base, { recursive: true, force: true });
      fs.rmSync(outside, { recursive: true, force: true });
    }
  });

  test('the opener takes web, mail and telephone addresses only', async () => {
    for (const name of ['opener.openUrl', 'shell.open']) {
      for (const url of ['file:///etc/passwd', '/usr/bin/xterm', 'javascript:alert(1)', 'HTTP://example.com', 'smb://host/share']) {
        await fails(name, { url }, `not allowed: ${name} on ${url}`);
      }
    }
    await fails('opener.reveal', { path: 'relative/path' }, 'not allowed: opener.reveal on relative/path');
  });

  test('the window may be queried and destroyed, nothing else', async () => {
    for (const name of ['window.setTitle', 'window.setSize', 'window.hide', 'window.setPosition', 'window.close', 'window.minimize']) {
      await fails(name, { title: 'x', width: 10, height: 10 }, `not allowed: ${name}`);
    }
    assert.equal(await succeeds('window.isMaximized'), false);
    assert.equal(typeof (await succeeds('window.scaleFactor')), 'number');
    assert.equal(await succeeds('window.title'), 'Parvula');
    await fails('dialog.save', {}, 'not allowed: dialog.save');
  });
});

describe('heavy and hostile input', () => {
  const post = (text) => app().executeAsync(`const [text, done] = arguments;
    window.webkit.messageHandlers.parvula.postMessage(text).then((a) => done(JSON.parse(a)), (e) => done({ thrown: String(e) }));`, [bridgeKey + text]);

  test('a big scan reaches the page in batches, every event once', async () => {
    const big = fs.mkdtempSync(path.join(os.tmpdir(), 'parvula-e2e-big-'));
    const files = [];
    for (let d = 0; d < 50; ++d) {
      fs.mkdirSync(path.join(big, `d${d}`));
      for (let f = 0; f < 100; ++f) {
        files.push(path.join(big, `d${d}`, `f${f}.txt`));
        fs.writeFileSync(files.at(-1), 'x');
      }
    }
    try {
      const session = app();
      // Counts the script calls that brought events: handlers called before the microtasks
      // run share one delivery.
      await session.executeAsync(`const done = arguments[0];
        window.__big = { paths: [], deliveries: 0, open: false };
        window.parvula.listen('folder-scan:progress', (p) => {
          const b = window.__big;
          b.paths.push(p);
          if (!b.open) { b.open = true; b.deliveries += 1; queueMicrotask(() => { b.open = false; }); }
        }).then((u) => { window.__unlistenBig = u; done(); });`);
      await succeeds('scan_folder', { folderPath: big });
      const seen = await session.waitFor(`return window.__big.paths.length >= ${files.length} && window.__big;`);
      assert.equal(seen.paths.length, files.length);
      assert.deepEqual([...seen.paths].sort(), [...files].sort());
      assert.ok(seen.deliveries <= files.length / 20, `${seen.deliveries} deliveries for ${files.length} events`);
      await session.executeAsync('window.__unlistenBig().then(arguments[0]);');
    } finally {
      fs.rmSync(big, { recursive: true, force: true });
    }
  });

  test('a path holding NUL is an argument error in every command', async () => {
    const settings = { quality: 'good', size: 'reduced', speed: 'fast' };
    const cases = [
      ['get_folder_size', { folderPath: `${tree}\u0000x` }, 'folderPath'],
      ['scan_folder', { folderPath: `${tree}\u0000` }, 'folderPath'],
      ['setup_files_compression', { outFolderPath: `${tree}/out\u0000`, filePaths: [], settings }, 'outFolderPath'],
      ['setup_files_compression', { outFolderPath: `${tree}/out`, filePaths: [path.join(tree, 'a.txt\u0000x.jpg')], settings }, 'filePaths'],
    ];
    for (const [name, args, key] of cases) {
      await fails(name, args, `invalid args \`${key}\` for command \`${name}\`: a path must not contain a NUL byte`);
    }
    assert.equal(fs.existsSync(path.join(tree, 'out')), false);
  });

  test('deep, large or malformed messages are refused and the window lives on', async () => {
    const cases = [
      ['['.repeat(50000), 'message nested too deeply (at most 32 levels)'],
      [`{"name": "fs.exists", "args": {"path": ${'['.repeat(50000)}${']'.repeat(50000)}}}`, 'message nested too deeply (at most 32 levels)'],
      [`{"name": "fs.exists", "args": {"path": "${'a'.repeat(5 * 1024 * 1024)}"}}`, /^message too large: \d+ bytes \(at most 4194304\)$/],
      ['{"name": 7}', 'malformed call'],
      ['not json', 'malformed call'],
    ];
    for (const [text, why] of cases) {
      const answer = await post(text);
      assert.equal(answer.ok, false, text.slice(0, 40));
      if (why instanceof RegExp) assert.match(answer.value, why);
      else assert.equal(answer.value, why);
    }
    assert.equal(await succeeds('path.join', { parts: ['/a', 'b'] }), '/a/b');
  });
});
