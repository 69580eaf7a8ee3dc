// Launching the window: a slow start is waited for, and a launch that cannot finish says
// where it stopped and what the application printed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { defaultBinary, launchApp } from './lib/webdriver.mjs';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvula-launch-'));
after(() => fs.rmSync(dir, { recursive: true, force: true }));
const wrapper = (name, body) => {
  const file = path.join(dir, name);
  fs.writeFileSync(file, `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  return file;
};

test('a start slower than usual is waited for', async () => {
  const slow = wrapper('slow', `sleep 3\nexec '${defaultBinary}' "$@"`);
  const app = await launchApp({ binary: slow });
  try {
    assert.deepEqual(await app.invoke('window.title'), { ok: true, value: 'Parvula' });
  } finally {
    await app.close();
  }
});

test('a launch that never finishes fails in time and says why', async () => {
  const stuck = wrapper('stuck', 'echo "stuck before the window" >&2\nexec sleep 600');
  const began = Date.now();
  await assert.rejects(launchApp({ binary: stuck, launchTimeout: 4000 }), (error) => {
    assert.ok(error instanceof Error);
    assert.match(error.message, /^launching .*stuck failed while starting the application, after \d+\.\d s \(at most 4 s\): no answer in time/);
    assert.match(error.message, /stuck before the window/);
    assert.equal(error.cause.name, 'TimeoutError');
    return true;
  });
  assert.ok(Date.now() - began < 30000);
});

test('an application that ends at once fails the launch with its own words', async () => {
  const broken = wrapper('broken', 'echo "cannot open the display" >&2\nexit 101');
  const began = Date.now();
  await assert.rejects(launchApp({ binary: broken }), (error) => {
    assert.match(error.message, /^launching .*broken failed while starting the application, .*: the application ended before its window was ready/);
    assert.match(error.message, /cannot open the display/);
    return true;
  });
  assert.ok(Date.now() - began < 30000);
});
