// A small W3C WebDriver client for driving the real Parvula window through WebKitWebDriver.
// No dependencies: Node 20's fetch and child_process only.
//
//   import { launchApp } from './lib/webdriver.mjs';
//   const app = await launchApp();            // display, driver, session, page loaded
//   const r = await app.invoke('get_folder_size', { folderPath: '/tmp' });  // {ok, value}
//   await app.close();                         // always kills everything it started
//
// The display is $DISPLAY when set (xvfb-run -a), else a private Xvfb started here. The
// binary is $PARVULA_BINARY, else build/dev/parvula.
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
export const defaultBinary = process.env.PARVULA_BINARY || path.join(repoRoot, 'build/dev/parvula');
export const x11UserTool = process.env.PARVULA_X11_USER || path.join(repoRoot, 'build/dev/tests/e2e/x11_user');
// How long a launch may take from the display to the loaded page. A first start on a fresh
// machine can take far longer than later ones; a launch fails sooner only when something it
// waits for has ended (the display, the driver or the application).
export const defaultLaunchTimeout = Number(process.env.PARVULA_LAUNCH_TIMEOUT_MS) || 240000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Everything started here, so that an interrupted run still cleans up.
const started = new Set();
function track(child) {
  started.add(child);
  child.once('exit', () => started.delete(child));
  return child;
}
function killGroup(child, signal = 'SIGKILL') {
  if (child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, signal); // the whole process group: driver, app, web processes
  } catch {
    try { child.kill(signal); } catch { /* already gone */ }
  }
}
process.once('exit', () => { for (const child of started) killGroup(child); });
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => { for (const child of started) killGroup(child); process.exit(130); });
}

async function freePort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

async function waitUntil(what, check, { timeout = 20000, interval = 50 } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await sleep(interval);
  }
}

/**
 * A display: $DISPLAY if set, else a private Xvfb; always a private one of the size `screen`
 * ("1920x1080x24") when given. `stop()` ends what was started here.
 */
export async function startDisplay({ timeout = 20000, screen } = {}) {
  if (process.env.DISPLAY && !screen) return { display: process.env.DISPLAY, stop: async () => {} };
  const xvfb = track(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen || '1280x1024x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    detached: true,
  }));
  let stderr = '';
  xvfb.stderr.on('data', (d) => { stderr += d; });
  let number = '';
  xvfb.stdio[3].on('data', (d) => { number += d; });
  await waitUntil('Xvfb', () => {
    if (xvfb.exitCode !== null) throw new Error(`Xvfb exited: ${stderr.trim()}`);
    return /\n/.test(number);
  }, { timeout });
  return {
    display: `:${number.trim()}`,
    stop: async () => { killGroup(xvfb); },
  };
}

class WebDriverError extends Error {
  constructor(status, body) {
    const value = body && body.value;
    super(`WebDriver ${status}: ${value && value.error ? `${value.error}: ${value.message}` : JSON.stringify(body)}`);
    this.status = status;
    this.error = value && value.error;
  }
}

/** WebKitWebDriver on a free port, in its own process group. */
export async function startDriver({ display, env = {}, timeout = 20000 }) {
  const port = await freePort();
  const driver = track(spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, DISPLAY: display, NO_AT_BRIDGE: '1', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  }));
  let log = '';
  driver.stdout.on('data', (d) => { log += d; });
  driver.stderr.on('data', (d) => { log += d; });
  // Rejects when the driver ends; never resolves while it runs. Only launches wait on it.
  const ended = new Promise((resolve, reject) => {
    driver.once('exit', () => reject(new Error(`WebKitWebDriver ended (${driver.exitCode ?? driver.signalCode})`)));
  });
  ended.catch(() => {});
  const url = `http://127.0.0.1:${port}`;
  await waitUntil('WebKitWebDriver', async () => {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${log.trim()}`);
    const res = await fetch(`${url}/status`);
    return res.ok;
  }, { timeout });
  return {
    url,
    pid: driver.pid,
    log: () => log,
    ended,
    stop: async () => {
      killGroup(driver, 'SIGTERM');
      const gone = driver.exitCode !== null || await Promise.race([once(driver, 'exit').then(() => true), sleep(2000)]);
      if (!gone) killGroup(driver, 'SIGKILL');
      killGroup(driver, 'SIGKILL'); // whatever stayed in the group (the app, web processes)
    },
  };
}

/** One WebDriver session: plain W3C commands plus helpers for the page's bridge. */
export class Session {
  constructor(url, id) {
    this.url = url;
    this.id = id;
  }

  /** A new session; waits up to `timeout` ms, and no longer than `ended` (a promise that rejects). */
  static async create(url, capabilities, { timeout = 60000, ended } = {}) {
    const asked = request(url, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } }, timeout);
    asked.catch(() => {});  // when `ended` wins the race
    const body = await (ended ? Promise.race([asked, ended]) : asked);
    return new Session(url, body.value.sessionId);
  }

  command(method, route, data) {
    return request(this.url, method, `/session/${this.id}${route}`, data).then((b) => b.value);
  }

  /** Runs `script` (a function body; `arguments` holds `args`) and returns its result. */
  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script: toBody(script), args });
  }

  /** Runs `script`; the last element of `arguments` is the callback that ends it. */
  executeAsync(script, args = []) {
    return this.command('POST', '/execute/async', { script: toBody(script), args });
  }

  /** Calls window.parvula.invoke in the page: {ok: true, value} or {ok: false, value}. */
  invoke(name, args = {}) {
    return this.executeAsync(
      `const [name, args, done] = arguments;
       window.parvula.invoke(name, args).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (value) => done({ ok: false, value: value instanceof Error ? String(value) : value }));`,
      [name, args]);
  }

  /** Registers a listener in the page that records payloads in window.__e2eEvents[event]. */
  async record(event) {
    await this.executeAsync(
      `const [event, done] = arguments;
       window.__e2eEvents = window.__e2eEvents || {};
       window.__e2eEvents[event] = [];
       window.parvula.listen(event, (p) => window.__e2eEvents[event].push(p))
         .then((unlisten) => { (window.__e2eUnlisten = window.__e2eUnlisten || {})[event] = unlisten; done(true); });`,
      [event]);
  }

  /** Payloads recorded for `event` so far. */
  recorded(event) {
    return this.execute('return (window.__e2eEvents || {})[arguments[0]] || [];', [event]);
  }

  /** Removes the listener that record(event) added. */
  stopRecording(event) {
    return this.executeAsync(
      `const [event, done] = arguments;
       const unlisten = (window.__e2eUnlisten || {})[event];
       if (!unlisten) return done(false);
       delete window.__e2eUnlisten[event];
       unlisten().then(() => done(true));`,
      [event]);
  }

  /** Waits until `script` returns a truthy value, and returns it. */
  waitFor(script, args = [], options) {
    return waitUntil(`page condition ${String(script).slice(0, 60)}`, () => this.execute(script, args), options);
  }

  /** Clicks the first element matching `css` as a user would (a real pointer event). */
  async click(css) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: css });
    const id = found['element-6066-11e4-a52e-4f735466cecf'];
    await this.command('POST', `/element/${id}/click`, {});
  }

  title() { return this.command('GET', '/title'); }
  currentUrl() { return this.command('GET', '/url'); }
  windowRect() { return this.command('GET', '/window/rect'); }
  setTimeouts(t) { return this.command('POST', '/timeouts', t); }

  /** Saves a PNG of the window; returns the path. */
  async screenshot(file) {
    const data = await this.command('GET', '/screenshot');
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
    return file;
  }

  async delete() {
    await request(this.url, 'DELETE', `/session/${this.id}`, undefined, 5000).catch(() => {});
  }
}

function toBody(script) {
  if (typeof script === 'function') return `return (${script}).apply(null, arguments);`;
  return script;
}

async function request(base, method, route, data, timeout = 60000) {
  const res = await fetch(base + route, {
    method,
    headers: data === undefined ? {} : { 'content-type': 'application/json' },
    body: data === undefined ? undefined : JSON.stringify(data),
    signal: AbortSignal.timeout(timeout),
  });
  const text = await res.text();
  let body;
  try { body = JSON.parse(text); } catch { body = { value: text }; }
  if (!res.ok) throw new WebDriverError(res.status, body);
  return body;
}

/** Pids of every process below `pid` (the app and its WebKit processes, for the driver). */
export function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  const out = [];
  const walk = (p) => { for (const c of children.get(p) || []) { out.push(c); walk(c); } };
  walk(pid);
  return out;
}

/**
 * Starts the display (if needed), WebKitWebDriver and the application, and waits until the
 * page has loaded and window.parvula exists, all within `launchTimeout` ms. Returns the session
 * with these extra members: `display`, `driver`, `appPid()`, `user(action, ...paths)` and
 * `close()`. `env` adds to the application's environment (it inherits the driver's); unless it
 * names XDG_CONFIG_HOME, the application gets a fresh one, so that no launch sees settings saved
 * by another (`session.configHome` names it; it is removed on close). A launch
 * that fails says at which step, after how long, and what the driver and the application
 * printed.
 */
const appReady = 'return document.readyState === "complete" && !!(window.parvula && window.parvula.invoke);';

export async function launchApp({ binary = defaultBinary, args = ['--automation'], scriptTimeout = 60000, env = {},
                                  launchTimeout = defaultLaunchTimeout, ready = appReady, screen } = {}) {
  if (!fs.existsSync(binary)) throw new Error(`no application at ${binary}; build it first (cmake --build --preset dev)`);
  const began = Date.now();
  const left = () => Math.max(1, launchTimeout - (Date.now() - began));
  const ownConfig = env.XDG_CONFIG_HOME ? null : fs.mkdtempSync(path.join(os.tmpdir(), 'parvula-config-'));
  if (ownConfig) env = { ...env, XDG_CONFIG_HOME: ownConfig };
  const removeConfig = () => { if (ownConfig) fs.rmSync(ownConfig, { recursive: true, force: true }); };
  let step = 'starting the display';
  let display;
  let driver;
  let session;
  try {
    display = await startDisplay({ timeout: left(), screen });
    step = 'starting WebKitWebDriver';
    driver = await startDriver({ display: display.display, env, timeout: left() });
    step = 'starting the application';
    // The driver waits long for an application that has already ended: notice it here.
    const asked = Date.now();
    let watching = true;
    const appEnded = new Promise((resolve, reject) => {
      const look = () => {
        if (!watching) return;
        if (Date.now() - asked > 1000 && descendants(driver.pid).length === 0) {
          reject(new Error('the application ended before its window was ready'));
        } else {
          setTimeout(look, 200);
        }
      };
      look();
    });
    appEnded.catch(() => {});
    try {
      session = await Session.create(driver.url, { 'webkitgtk:browserOptions': { binary, args } },
        { timeout: left(), ended: Promise.race([driver.ended, appEnded]) });
    } finally {
      watching = false;
    }
    session.display = display.display;
    session.driver = driver;
    session.configHome = env.XDG_CONFIG_HOME;
    session.appPid = () => descendants(driver.pid).find((p) => {
      try { return fs.readlinkSync(`/proc/${p}/exe`) === fs.realpathSync(binary); } catch { return false; }
    });
    // What a user does from outside the page: 'close' (the window's close button),
    // 'drop' or 'hover' (files dragged in from another application). Resolves when done.
    session.user = (action, ...paths) => {
      const run = spawnSync(x11UserTool, [action, 'Parvula', ...paths], {
        env: { ...process.env, DISPLAY: display.display },
        encoding: 'utf8',
        timeout: 20000,
      });
      if (run.error) throw run.error;
      if (run.status !== 0) throw new Error(`x11_user ${action} failed: ${run.stderr.trim()}`);
    };
    session.close = async () => {
      await session.delete();
      await driver.stop();
      await display.stop();
      removeConfig();
    };
    step = 'loading the page';
    await session.setTimeouts({ script: scriptTimeout });
    await Promise.race([
      session.waitFor(ready, [], { timeout: left() }),
      driver.ended,
    ]);
    return session;
  } catch (cause) {
    const log = driver ? driver.log().trim() : '';
    if (session) await session.delete();
    if (driver) await driver.stop();
    if (display) await display.stop();
    removeConfig();
    // Timeouts of fetch are DOMExceptions, whose message cannot be changed: say it anew.
    const why = cause && cause.name === 'TimeoutError' ? 'no answer in time' : (cause && cause.message) || String(cause);
    const seconds = ((Date.now() - began) / 1000).toFixed(1);
    throw new Error(`launching ${binary} failed while ${step}, after ${seconds} s (at most ${launchTimeout / 1000} s): ${why}` +
      (log ? `\n--- WebKitWebDriver and the application ---\n${log}` : ''), { cause });
  }
}

/**
 * node:test helper: launches the app before the suite's tests and closes it after. Returns a
 * getter for the session.
 *
 *   import { before, after, test } from 'node:test';
 *   const app = useApp({ before, after });
 *   test('…', async () => { await app().invoke(…); });
 */
export function useApp({ before, after }, options) {
  let session;
  before(async () => { session = await launchApp(options); });
  after(async () => { if (session) await session.close(); });
  return () => session;
}
