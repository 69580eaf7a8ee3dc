// A session bus of the test's own, and stand-ins for the desktop's services on it that record
// what the application asks of them (tools/desktop_services.cpp).
//
//   const bus = await startSessionBus();
//   const desktop = await startDesktopServices(bus, ['notifications', 'session-manager']);
//   const app = await launchApp({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
//   await desktop.waitFor((calls) => calls.find((c) => c.call === 'Notify'));
//   desktop.click(id);  await desktop.stop();  await bus.stop();
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';

import { repoRoot } from './webdriver.mjs';

export const desktopServicesTool =
  process.env.PARVULA_DESKTOP_SERVICES || path.join(repoRoot, 'build/dev/tests/e2e/desktop_services');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitForLine(child, what, test, timeout = 10000) {
  let text = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}: ${err.trim()}`)), timeout);
    child.stdout.on('data', function onData(d) {
      text += d;
      const line = text.split('\n').find(test);
      if (line !== undefined) {
        clearTimeout(timer);
        child.stdout.off('data', onData);
        resolve(line);
      }
    });
    child.once('exit', () => { clearTimeout(timer); reject(new Error(`${what} exited: ${err.trim()}`)); });
  });
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  await Promise.race([once(child, 'exit'), sleep(2000)]);
}

/** A private session bus: {address, stop()}. */
export async function startSessionBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const address = (await waitForLine(daemon, 'dbus-daemon', (line) => line.includes('='))).trim();
  return { address, stop: () => stopChild(daemon) };
}

/**
 * The stand-ins, owning the names of `services` on `bus`. `calls()` are the recorded calls so
 * far, `waitFor(check)` polls them until `check(calls)` is truthy and returns its value,
 * `click(id)` is the user clicking notification `id`.
 */
export async function startDesktopServices(bus, services) {
  const child = spawn(desktopServicesTool, services, {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  await waitForLine(child, 'desktop_services', (line) => line.includes('"ready"'));
  const calls = () => out.split('\n').filter(Boolean).map((line) => JSON.parse(line)).filter((c) => c.call);
  return {
    calls,
    async waitFor(check, { timeout = 20000 } = {}) {
      const deadline = Date.now() + timeout;
      for (;;) {
        const value = check(calls());
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out; calls so far: ${JSON.stringify(calls())}`);
        await sleep(50);
      }
    },
    click(id) { child.stdin.write(`click ${id}\n`); },
    stop: () => stopChild(child),
  };
}
