// Addresses and items handed to the system: the default handlers are replaced by a recorder
// (a desktop entry in a private XDG data folder) that notes every address it is given.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { useApp } from './lib/webdriver.mjs';

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'parvula-opener-'));
const record = path.join(home, 'opened.txt');
const recorder = path.join(home, 'record.sh');
fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
const schemes = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'x-scheme-handler/tel', 'inode/directory'];
fs.mkdirSync(path.join(home, 'data/applications'), { recursive: true });
fs.mkdirSync(path.join(home, 'config'), { recursive: true });
fs.writeFileSync(path.join(home, 'data/applications/parvula-e2e-recorder.desktop'),
  `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=${schemes.join(';')};\nNoDisplay=true\n`);
fs.writeFileSync(path.join(home, 'config/mimeapps.list'),
  `[Default Applications]\n${schemes.map((s) => `${s}=parvula-e2e-recorder.desktop`).join('\n')}\n`);
const item = path.join(home, 'folder', 'result.jpg');
fs.mkdirSync(path.dirname(item));
fs.writeFileSync(item, 'x');
after(() => fs.rmSync(home, { recursive: true, force: true }));

const app = useApp({ before, after }, {
  env: {
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    DBUS_SESSION_BUS_ADDRESS: 'disabled:', // no file manager to ask: reveal falls back to the folder
  },
});

const opened = async (count) => {
  for (let i = 0; i < 100; ++i) {
    const lines = fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean) : [];
    if (lines.length >= count) return lines;
    await new Promise((r) => setTimeout(r, 100));
  }
  return fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean) : [];
};

describe('the system default handler', () => {
  test('a new-window link to the web opens outside; the page stays', async () => {
    await app().execute(`
      for (const [id, href] of [['web', 'https://example.com/feedback?from=e2e'], ['file', 'file:///etc/passwd']]) {
        const a = document.createElement('a');
        a.id = 'e2e-' + id; a.href = href; a.target = '_blank'; a.textContent = id;
        a.style = 'position:fixed;left:10px;top:' + (id === 'web' ? 10 : 60) + 'px;z-index:99999;font-size:30px;background:#fff';
        document.body.append(a);
      }
      return null;`);
    await app().click('#e2e-file');
    await app().click('#e2e-web');
    assert.deepEqual(await opened(1), ['https://example.com/feedback?from=e2e']);
    assert.equal(await app().currentUrl(), 'parvula://localhost/');
  });

  test('opener.openUrl and shell.open hand allowed addresses over', async () => {
    for (const [name, url] of [['opener.openUrl', 'mailto:team@example.com'], ['shell.open', 'tel:+15551234'], ['opener.openUrl', 'http://example.com/']]) {
      assert.deepEqual(await app().invoke(name, { url }), { ok: true, value: null });
    }
    assert.deepEqual((await opened(4)).slice(1), ['mailto:team@example.com', 'tel:+15551234', 'http://example.com/']);
  });

  test('opener.reveal opens the folder without a file manager; a missing item fails', async () => {
    assert.deepEqual(await app().invoke('opener.reveal', { path: item }), { ok: true, value: null });
    // GIO hands a local folder over as a path or as a file:// address.
    assert.equal((await opened(5))[4].replace(/^file:\/\//, ''), path.dirname(item));
    const missing = await app().invoke('opener.reveal', { path: path.join(home, 'nothing') });
    assert.deepEqual(missing, { ok: false, value: 'No such file or directory (os error 2)' });
  });
});
