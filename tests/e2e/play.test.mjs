// The first road a player takes, in the real window: an offline account and
// an installed version; Play starts the game, its lines reach the console and
// the play button comes back once it ends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { binary, outputDir, scratchHome, startDriver, openPage, waitFor, invoke, saveScreenshot } from './webdriver_session.mjs';

const installFakeGame = process.env.QV_INSTALL_FAKE_GAME;
const { home, env: appEnv } = scratchHome('qv-play-');
const gameDir = path.join(home, '.minecraft');
let webDriver;

const consoleText = (driver) => driver.executeScript(`return document.getElementById('logs-output').innerText`);
const playLabel = (driver) => driver.executeScript(`return document.getElementById('play-label').textContent`);

before(async () => {
  assert.ok(binary && fs.existsSync(binary), 'QV_BIN names the built quorvane');
  assert.ok(installFakeGame && fs.existsSync(installFakeGame), 'QV_INSTALL_FAKE_GAME names the installer');
  fs.mkdirSync(outputDir, { recursive: true });
  execFileSync(installFakeGame, [gameDir, 'fake-1.0', '--hold']);
  webDriver = await startDriver(appEnv);
});

after(() => {
  webDriver?.stop();
  fs.rmSync(home, { recursive: true, force: true });
});

test('Play starts the installed game, the console shows its lines and Play comes back when it ends', { timeout: 240000 }, async () => {
  const driver = await openPage(webDriver.url);
  try {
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
    await saveScreenshot(driver, 'play-running.png');

    fs.writeFileSync(path.join(gameDir, 'fake-game-release'), 'go');
    await waitFor(async () => (await consoleText(driver)).includes('last line without an end'), 'the last line', 60000);
    await waitFor(async () => (await consoleText(driver)).includes('успешно завершён (код 0)'), 'the end of the game', 60000);
    await waitFor(async () => (await playLabel(driver)) === 'ИГРАТЬ', 'the play button to come back', 30000);
    assert.equal(await invoke(driver, 'get_running_game_count', {}).then((answer) => answer.value), 0);
    assert.ok(fs.existsSync(path.join(gameDir, 'fake-game-finished')));
    await saveScreenshot(driver, 'play-ended.png');
  } finally {
    await driver.quit();
  }
});
