// What every real-window test needs: a scratch home for the launcher, a
// WebKitWebDriver on a free port, sessions that start the launcher, and
// waits on conditions.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Builder, By, until } from 'selenium-webdriver';

export const binary = process.env.QV_BIN;
export const outputDir = process.env.QV_TEST_OUTPUT ?? path.join(os.tmpdir(), 'quorvane-e2e');

// A fresh home and the launcher's environment in it, with no proxy: the tests
// reach only this machine.
export function scratchHome(prefix) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    // Xvfb has no GPU; the shared-memory renderer lets X screenshots see the page.
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
  };
  for (const name of ['http_proxy', 'https_proxy', 'all_proxy', 'no_proxy', 'HTTP_PROXY', 'HTTPS_PROXY', 'ALL_PROXY', 'NO_PROXY']) {
    delete env[name];
  }
  return { home, env };
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

export async function waitFor(check, what, timeoutMs = 15000, pollMs = 100) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, pollMs));
  }
}

// WebKitWebDriver for the launcher in that environment, once it answers.
export async function startDriver(env) {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  await waitFor(async () => {
    try {
      return (await fetch(`${url}/status`)).ok;
    } catch {
      return false;
    }
  }, 'WebKitWebDriver');
  return { url, stop: () => driver.kill() };
}

// A WebDriver session: the launcher started by the driver, its window open.
export function openSession(driverUrl) {
  return new Builder()
    .usingServer(driverUrl)
    .withCapabilities({ browserName: 'Quorvane', 'webkitgtk:browserOptions': { binary, args: ['--automation'] } })
    .build();
}

// Once the page's styled dropdowns exist its panels answer clicks; the version
// list may still be loading (the page marks the end of its whole start-up with
// data-started on the root element).
export async function waitForStartUp(driver) {
  await waitFor(() => driver.executeScript(
    `return document.readyState === 'complete' && document.querySelector('#server-ram ~ .custom-select-trigger') !== null`),
  'the page to finish its start-up', 90000);
}

// A session whose page has finished its start-up.
export async function openPage(driverUrl) {
  const driver = await openSession(driverUrl);
  await waitForStartUp(driver);
  return driver;
}

// The content manager's server panel with a platform picked, as a player opens it.
export async function openServerPanel(driver, platform) {
  await driver.findElement(By.id('btn-mods-manager')).click();
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('modal-mods'))), 10000);
  await pickServerPlatform(driver, platform);
}

// In the open content manager: the plugins category, then a server platform picked from its dropdown.
export async function pickServerPlatform(driver, platform) {
  await driver.findElement(By.id('chip-type-plugins')).click();
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('server-panel'))), 10000);
  await driver.findElement(By.css('#server-platform ~ .custom-select-trigger')).click();
  const item = await driver.findElement(By.css(`#server-platform ~ .custom-select-menu .custom-select-item[data-value="${platform}"]`));
  await driver.wait(until.elementIsVisible(item), 10000);
  await item.click();
}

// A command through the page's bridge: { ok, value } or { ok: false, error }.
export function invoke(driver, command, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.quorvane.invoke(arguments[0], arguments[1]).then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
    command,
    args,
  );
}

export async function saveScreenshot(driver, name) {
  fs.mkdirSync(outputDir, { recursive: true });
  fs.writeFileSync(path.join(outputDir, name), Buffer.from(await driver.takeScreenshot(), 'base64'));
}
