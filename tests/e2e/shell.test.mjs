// The window shell under Xvfb, driven through WebKitWebDriver, on a scratch
// desktop whose web browser is a script that records each address it is given
// and the environment it was started with. A probe preloaded into the launcher
// records the environment changes and thread starts of its processes in order.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { binary, outputDir, scratchHome, startDriver, openPage, openServerPanel, waitForStartUp, waitFor, invoke, saveScreenshot } from './webdriver_session.mjs';

const probe = process.env.QV_ENV_PROBE;
const installFakeGame = process.env.QV_INSTALL_FAKE_GAME;
const installFakeServer = process.env.QV_INSTALL_FAKE_SERVER;
const { home, env: appEnv } = scratchHome('qv-shell-');
const opened = path.join(home, 'opened.txt');
const browserEnv = path.join(home, 'browser-env.txt');
const probeLog = path.join(home, 'env-probe.log');
const eulaPage = 'https://www.minecraft.net/eula';
const startupId = 'qv-test-menu-1_TIME0';
let webDriver;

// The desktop's https handler is the recording script.
function makeScratchDesktop() {
  const applications = path.join(appEnv.XDG_DATA_HOME, 'applications');
  const config = path.join(home, 'config');
  fs.mkdirSync(applications, { recursive: true });
  fs.mkdirSync(config, { recursive: true });
  const browser = path.join(home, 'browser.sh');
  fs.writeFileSync(browser, `#!/bin/sh\nenv > '${browserEnv}'\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(applications, 'qv-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\nExec=${browser} %u\nMimeType=x-scheme-handler/https;\n`);
  fs.writeFileSync(path.join(config, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=qv-test-browser.desktop\n');
  appEnv.XDG_CONFIG_HOME = config;
}

const openedPages = () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8') : '');
const environmentOf = (text) => new Map(text.split(/\0|\n/).filter(Boolean).map((entry) => [entry.split('=')[0], entry]));

// The launcher process of the open session (one at a time in this file).
function launcherPid() {
  const listing = execFileSync('ps', ['-eo', 'pid=,args='], { encoding: 'utf8' });
  const pids = listing.split('\n').map((line) => line.trim()).filter((line) => line.split(/\s+/)[1] === binary)
    .map((line) => Number(line.split(/\s+/)[0]));
  assert.equal(pids.length, 1, `one launcher runs: ${pids}`);
  return pids[0];
}

function childrenOf(pid) {
  const listing = execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(pid)], { encoding: 'utf8' });
  return listing.split('\n').map((line) => line.trim().split(/\s+/)).filter((fields) => fields.length === 2)
    .map(([child, name]) => ({ pid: Number(child), name }));
}

before(async () => {
  assert.ok(binary && fs.existsSync(binary), 'QV_BIN names the built quorvane');
  for (const tool of [probe, installFakeGame, installFakeServer]) assert.ok(tool && fs.existsSync(tool), `${tool} is built`);
  fs.mkdirSync(outputDir, { recursive: true });
  makeScratchDesktop();
  Object.assign(appEnv, {
    LD_PRELOAD: probe,
    QV_ENV_PROBE_LOG: probeLog,
    // As a desktop starting the launcher from its menu would give it.
    DESKTOP_STARTUP_ID: startupId,
  });
  webDriver = await startDriver(appEnv);
});

after(() => {
  webDriver?.stop();
  fs.rmSync(home, { recursive: true, force: true });
});

test('the server panel\'s EULA link opens the game\'s EULA page in the desktop\'s browser', { timeout: 180000 }, async () => {
  const gameDir = path.join(home, 'eula-game');
  // The sidebar's installed version stands in for the versions of an imported server.
  execFileSync(installFakeGame, [gameDir, '1.18.2']);
  execFileSync(installFakeServer, [gameDir, 'spigot-1.18.2']);
  fs.rmSync(opened, { force: true });

  const driver = await openPage(webDriver.url);
  try {
    await driver.executeScript(`localStorage.setItem('game_dir', arguments[0])`, gameDir);
    await driver.navigate().refresh();
    await waitForStartUp(driver);
    await waitFor(() => driver.executeScript(
      `return [...document.getElementById('version-select').options].some((option) => option.value === '1.18.2')`),
    'the installed version in the sidebar', 90000);

    await openServerPanel(driver, 'spigot');

    // An installed server whose EULA is not accepted yet shows the EULA row.
    const link = await driver.findElement(By.css('#server-eula-wrap .server-eula-link'));
    await driver.wait(until.elementIsVisible(link), 30000);
    assert.equal(await link.getText(), 'Minecraft EULA');
    await link.click();
    await waitFor(() => openedPages() !== '', 'the browser to be given the EULA page', 30000);
    assert.equal(openedPages(), `${eulaPage}\n`);
    // The window stays on the page.
    assert.equal(await driver.getCurrentUrl(), 'quorvane://localhost/index.html');
    await saveScreenshot(driver, 'shell-eula.png');
  } finally {
    await driver.quit();
  }
});

test('the launcher never changes its environment once a second thread runs, and its children get theirs explicitly', { timeout: 120000 }, async () => {
  fs.rmSync(opened, { force: true });
  fs.rmSync(probeLog, { force: true });
  const driver = await openPage(webDriver.url);
  let pid;
  try {
    pid = launcherPid();
    // The web engine's processes run the page's scripts in the interpreter.
    const webProcesses = childrenOf(pid).filter((child) => child.name.startsWith('WebKitWebProces'));
    assert.ok(webProcesses.length > 0, 'the launcher runs a web process');
    for (const web of webProcesses) {
      assert.equal(environmentOf(fs.readFileSync(`/proc/${web.pid}/environ`, 'utf8')).get('JSC_useJIT'), 'JSC_useJIT=false');
    }
    // The desktop's startup notification is the window's.
    const window = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }).split('\n')
      .find((line) => line.includes('"Quorvane"') && / 1000x650\+/.test(line)).trim().split(/\s+/)[0];
    assert.match(execFileSync('xprop', ['-id', window, '_NET_STARTUP_ID'], { encoding: 'utf8' }), new RegExp(`= "${startupId}"`));

    // A browser the launcher starts keeps its defaults: neither the engine setting nor the spent startup id.
    assert.deepEqual(await invoke(driver, 'open_url_cmd', { url: eulaPage }), { ok: true, value: null });
    await waitFor(() => openedPages() !== '', 'the browser to start', 30000);
    const browser = environmentOf(fs.readFileSync(browserEnv, 'utf8'));
    assert.equal(browser.get('HOME'), `HOME=${home}`);
    for (const name of ['JSC_useJIT', 'DESKTOP_STARTUP_ID', 'QUORVANE_STARTUP_ID']) assert.equal(browser.has(name), false, name);
  } finally {
    await driver.quit();
  }

  // Whatever changed the launcher's environment did so before its first thread started.
  const events = fs.readFileSync(probeLog, 'utf8').split('\n').filter(Boolean).map((line) => line.split(' '))
    .filter(([eventPid]) => Number(eventPid) === pid)
    .map(([, program, event, name, threads]) => ({ program, event, name, threads: Number(threads) }));
  const firstThread = events.findIndex(({ event }) => event === 'thread');
  assert.ok(firstThread >= 0, `the probe saw the launcher start threads: ${JSON.stringify(events)}`);
  events.forEach((entry, index) => {
    if (entry.event === 'thread') return;
    assert.ok(index < firstThread && entry.threads === 1, `a change with threads running: ${JSON.stringify(entry)}`);
  });
});
