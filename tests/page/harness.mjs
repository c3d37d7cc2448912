// Page test harness: the real page in headless Chromium with a scripted stand-in for the native bridge.
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { readFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const WEB_ROOT = path.join(repoRoot, 'web');
export const APP_ORIGIN = 'https://app.test';
export const SHOTS_DIR = process.env.QV_TEST_OUTPUT
  ? path.resolve(process.env.QV_TEST_OUTPUT)
  : path.join(repoRoot, 'build', 'page-shots');

// The window's content policy, with the hosts the build configures.
export const CONTENT_POLICY = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com",
  "font-src 'self' https://fonts.gstatic.com data:",
  "img-src 'self' data: blob: https://*.modrinth.com https://cdn.modrinth.com https://mc-heads.net",
  "connect-src 'self' https://api.modrinth.com ipc: http://ipc.localhost",
].join('; ');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
};

// Answers that let the page boot with nothing installed and no accounts.
export const BOOT_ANSWERS = {
  get_running_game_count: 0,
  check_folder_exists: true,
  get_game_dir: '/home/player/.minecraft',
  get_system_ram_mb: 16384,
  list_accounts: [],
  get_account_skin: null,
  get_installed_versions: {},
  fetch_version_manifest: { latest: { release: '1.21.4', snapshot: '24w46a' }, versions: [] },
  server_versions: [],
  server_status: { installed: false, eulaAccepted: false, running: false },
  list_mods: [],
};

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
];

export function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

// Runs in the page before any of its scripts: the bridge forwards every call to the test.
function installBridge(storage) {
  if (storage) {
    localStorage.clear();
    for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  }
  const listeners = new Map();
  let nextListenerId = 1;
  window.__qvEmit = (event, payload) => {
    for (const handler of listeners.get(event)?.values() ?? []) handler({ event, payload });
  };
  window.__qvListenerCount = (event) => listeners.get(event)?.size ?? 0;
  window.quorvane = Object.freeze({
    invoke(name, args) {
      return window.__qvInvoke(name, args === undefined ? null : args).then((answer) => {
        if (!answer.ok) throw answer.error;
        return answer.value;
      });
    },
    listen(event, handler) {
      return window.__qvListen(event).then((answer) => {
        if (!answer.ok) throw answer.error;
        if (!listeners.has(event)) listeners.set(event, new Map());
        const id = nextListenerId++;
        listeners.get(event).set(id, handler);
        return () => listeners.get(event)?.delete(id);
      });
    },
  });
}

function deferred() {
  let resolve;
  const promise = new Promise((done) => { resolve = done; });
  return { promise, resolve };
}

// One scripted answer: a value, { reject: text }, or a function of the arguments giving either.
function settle(script, args) {
  const outcome = typeof script === 'function' ? script(args) : script;
  return Promise.resolve(outcome).then((value) => (
    value && typeof value === 'object' && 'reject' in value && Object.keys(value).length === 1
      ? { ok: false, error: String(value.reject) }
      : { ok: true, value: value === undefined ? null : value }
  ));
}

export class PageSession {
  constructor(page, answers) {
    this.page = page;
    this.answers = { ...answers };
    this.calls = [];
    this.failedListens = new Set();
    this.holds = new Map();
    this.callWaiters = [];
    this.pageErrors = [];
  }

  // Scripts the answer to every later call of a command.
  answer(name, script) {
    this.answers[name] = script;
  }

  // Holds back the next calls of a command until the test releases them, in any order.
  hold(name) {
    const held = [];
    let taken = 0;
    this.holds.set(name, held);
    return {
      calls: held,
      // The next held call not yet taken, waiting for it when it has not come yet.
      next: () => {
        const index = taken++;
        return this.#waitFor(() => held[index]);
      },
      stop: () => this.holds.delete(name),
    };
  }

  failListen(event) {
    this.failedListens.add(event);
  }

  callsOf(name) {
    return this.calls.filter((call) => call.name === name);
  }

  commandNames() {
    return this.calls.map((call) => call.name);
  }

  waitForCall(name, count = 1) {
    return this.#waitFor(() => this.callsOf(name).length >= count && this.callsOf(name)[count - 1]);
  }

  #waitFor(predicate) {
    const found = predicate();
    if (found) return Promise.resolve(found);
    return new Promise((resolve) => this.callWaiters.push({ predicate, resolve }));
  }

  #wakeWaiters() {
    this.callWaiters = this.callWaiters.filter(({ predicate, resolve }) => {
      const found = predicate();
      if (found) resolve(found);
      return !found;
    });
  }

  async onInvoke(name, args) {
    const call = { name, args };
    this.calls.push(call);
    const held = this.holds.get(name);
    let answer;
    if (held) {
      const gate = deferred();
      held.push({
        args,
        resolve: (value) => gate.resolve({ ok: true, value: value === undefined ? null : value }),
        reject: (text) => gate.resolve({ ok: false, error: String(text) }),
      });
      this.#wakeWaiters();
      answer = gate.promise;
    } else {
      this.#wakeWaiters();
      answer = settle(Object.hasOwn(this.answers, name) ? this.answers[name] : null, args);
    }
    return answer;
  }

  emit(event, payload) {
    return this.page.evaluate(([name, data]) => window.__qvEmit(name, data), [event, payload]);
  }

  listenerCount(event) {
    return this.page.evaluate((name) => window.__qvListenerCount(name), event);
  }

  storage() {
    return this.page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
  }

  // Waits until the boot sequence has run its last step.
  waitForBoot() {
    return this.page.waitForFunction(() => document.documentElement.dataset.started === 'true');
  }

  async settle() {
    await this.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  }

  async screenshot(name) {
    await mkdir(SHOTS_DIR, { recursive: true });
    const file = path.join(SHOTS_DIR, `${name}.png`);
    await this.page.evaluate(() => document.fonts.ready);
    await this.page.screenshot({ path: file, animations: 'disabled' });
    return file;
  }
}

// Opens the page with scripted answers and optional stored settings.
export async function openPage(browser, {
  answers = {},
  storage = null,
  viewport = { width: 1000, height: 650 },
  reducedMotion = 'no-preference',
  waitForBoot = true,
  prepare = null,
  // Fake timers for the page: true, or the options of Playwright's clock.install.
  clock = null,
} = {}) {
  const context = await browser.newContext({ viewport, reducedMotion, locale: 'ru-RU' });
  const page = await context.newPage();
  const session = new PageSession(page, { ...BOOT_ANSWERS, ...answers });
  session.close = () => context.close();

  page.on('pageerror', (error) => session.pageErrors.push(error));
  await page.exposeFunction('__qvInvoke', (name, args) => session.onInvoke(name, args));
  await page.exposeFunction('__qvListen', async (event) => (
    session.failedListens.has(event) ? { ok: false, error: `listen ${event} failed` } : { ok: true }
  ));
  await page.addInitScript(installBridge, storage);

  // Nothing leaves the test: outside requests fail unless a test routes them.
  await context.route('**/*', (route) => route.abort());
  await context.route(`${APP_ORIGIN}/**`, async (route) => {
    const { pathname } = new URL(route.request().url());
    const relative = pathname === '/' ? 'index.html' : decodeURIComponent(pathname.slice(1));
    const file = path.resolve(WEB_ROOT, relative);
    if (!file.startsWith(WEB_ROOT + path.sep)) return route.fulfill({ status: 404 });
    try {
      const body = await readFile(file);
      const contentType = CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream';
      const headers = { 'content-type': contentType };
      if (contentType.startsWith('text/html')) headers['content-security-policy'] = CONTENT_POLICY;
      return route.fulfill({ status: 200, headers, body });
    } catch {
      return route.fulfill({ status: 404 });
    }
  });

  if (clock) await context.clock.install(clock === true ? {} : clock);
  // Holds and failures that must be in place before the page's first call.
  if (prepare) prepare(session);
  await page.goto(`${APP_ORIGIN}/index.html`);
  if (waitForBoot) await session.waitForBoot();
  return session;
}

// Opens a page, runs `body` with it, fails on any uncaught page error, and always closes it.
export async function withOpenPage(browser, options, body) {
  const session = await openPage(browser, options);
  try {
    await body(session);
    assert.deepEqual(session.pageErrors.map(String), []);
  } finally {
    await session.close();
  }
}
