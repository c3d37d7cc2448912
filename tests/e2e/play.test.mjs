// The first road a player takes, in the real window: an offline account and
// an installed version; Play starts the game, its lines reach the console and
// the play button comes back once it ends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Builder, By, until } from 'selenium-webdriver';

const binary = process.env.QV_BIN;
const installFakeGame = process.env.QV_INSTALL_FAKE_GAME;
const outputDir = process.env.QV_TEST_OUTPUT ?? path.join(os.tmpdir(), 'quorvane-e2e');
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-play-'));
const gameDir = path.join(home, '.minecraft');
const appEnv = {
  ...process.env,
  HOME: home,
  XDG_DATA_HOME: path.join(home, 'data'),
  XDG_CACHE_HOME: path.join(home, 'cache'),
  WEBKIT_DISABLE_DMABUF_RENDERER: '1',
};
for (const name of ['http_proxy', 'https_proxy', 'all_proxy', 'no_proxy', 'HTTP_PROXY', 'HTTPS_PROXY']) delete appEnv[name];
let driverProcess;
let driverUrl;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function waitFor(check, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function invoke(driver, command, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.quorvane.invoke(arguments[0], arguments[1]).then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
    command,
    args,
  );
}

const consoleText = (driver) => driver.executeScript(`return document.getElementById('logs-output').innerText`);
const playLabel = (driver) => driver.executeScript(`return document.getElementById('play-label').textContent`);

before(async () => {
  assert.ok(binary && fs.existsSync(binary), 'QV_BIN names the built quorvane');
  assert.ok(installFakeGame && fs.existsSync(installFakeGame), 'QV_INSTALL_FAKE_GAME names the installer');
  fs.mkdirSync(outputDir, { recursive: true });
  execFileSync(installFakeGame, [gameDir, 'fake-1.0', '--hold']);
  const port = await freePort();
  driverUrl = `http://127.0.0.1:${port}`;
  driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env: appEnv, stdio: 'ignore' });
  await waitFor(async () => {
    try {
      return (await fetch(`${driverUrl}/status`)).ok;
    } catch {
      return false;
    }
  }, 'WebKitWebDriver');
});

after(() => {
  driverProcess?.kill();
  fs.rmSync(home, { recursive: true, force: true });
});

test('Play starts the installed game, the console shows its lines and Play comes back when it ends', { timeout: 240000 }, async () => {
  const driver = await new Builder()
    .usingServer(driverUrl)
    .withCapabilities({ browserName: 'Quorvane', 'webkitgtk:browserOptions': { binary, args: ['--automation'] } })
    .build();
  try {
    await waitFor(() => driver.executeScript('return document.readyState === "complete"'), 'the page');
    const created = await invoke(driver, 'create_offline_account', { nickname: 'Steve' });
    assert.equal(created.ok, true, created.error);
    assert.deepEqual(await invoke(driver, 'save_account', { account: created.value }), { ok: true, value: null });
    await driver.executeScript(
      `localStorage.setItem('game_dir', arguments[0]);
       localStorage.setItem('active_account_uuid', arguments[1]);
       localStorage.setItem('selected_version', 'fake-1.0');`,
      gameDir,
      created.value.uuid,
    );
    await driver.navigate().refresh();

    // Without a network the list falls back to the installed versions.
    const play = await driver.wait(until.elementLocated(By.id('btn-play')), 15000);
    await waitFor(async () => (await play.isEnabled()) && (await playLabel(driver)) === 'ИГРАТЬ'
      && (await driver.executeScript(`return document.getElementById('version-select')?.value`)) === 'fake-1.0',
    'an installed fake-1.0 ready to play', 90000);
    await play.click();

    await waitFor(async () => (await playLabel(driver)) === 'В ИГРЕ', 'the game to start', 60000);
    await driver.findElement(By.id('btn-open-logs')).click();
    const output = await driver.findElement(By.id('logs-output'));
    await driver.wait(until.elementIsVisible(output), 10000);
    await waitFor(async () => (await consoleText(driver)).includes('stdout line after stderr'), 'the game lines', 30000);
    const shown = await consoleText(driver);
    assert.match(shown, /game-arg: Steve/);
    assert.match(shown, /stderr line 1/);
    assert.match(shown, new RegExp(`workdir: ${gameDir.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    fs.writeFileSync(path.join(outputDir, 'play-running.png'), Buffer.from(await driver.takeScreenshot(), 'base64'));

    fs.writeFileSync(path.join(gameDir, 'fake-game-release'), 'go');
    await waitFor(async () => (await consoleText(driver)).includes('last line without an end'), 'the last line', 60000);
    await waitFor(async () => (await consoleText(driver)).includes('успешно завершён (код 0)'), 'the end of the game', 60000);
    await waitFor(async () => (await playLabel(driver)) === 'ИГРАТЬ', 'the play button to come back', 30000);
    assert.equal(await invoke(driver, 'get_running_game_count', {}).then((answer) => answer.value), 0);
    assert.ok(fs.existsSync(path.join(gameDir, 'fake-game-finished')));
    fs.writeFileSync(path.join(outputDir, 'play-ended.png'), Buffer.from(await driver.takeScreenshot(), 'base64'));
  } finally {
    await driver.quit();
  }
});
