// Each panel of the page in the real window on the real back end, driven as a
// player would: accounts, the content manager, the skin panel and the server
// panel. The accounts live in a Secret Service, so this runs in a keyring session.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { encodePng } from '../page/fixtures/png.mjs';
import { binary, outputDir, scratchHome, startDriver, openPage, pickServerPlatform, waitForStartUp, waitFor, saveScreenshot } from './webdriver_session.mjs';

const qvInvoke = process.env.QV_INVOKE;
const installFakeGame = process.env.QV_INSTALL_FAKE_GAME;
const installFakeServer = process.env.QV_INSTALL_FAKE_SERVER;
const { home, env: appEnv } = scratchHome('qv-panels-');
let webDriver;

// The launcher's internet in these tests: an HTTPS proxy on this machine that refuses every
// connection at once, as with no network, except that while `holding` is set it keeps the version
// catalogue's connections open without an answer, until `release` drops them.
function startCatalogueProxy() {
  const proxy = {
    holding: false,
    held: [],
    release() {
      proxy.holding = false;
      for (const socket of proxy.held.splice(0)) socket.destroy();
    },
  };
  const server = net.createServer((socket) => {
    socket.on('error', () => {});
    socket.once('data', (head) => {
      const target = /^CONNECT ([^ ]+) /.exec(head.toString('latin1'))?.[1] ?? '';
      if (proxy.holding && target === 'piston-meta.mojang.com:443') proxy.held.push(socket);
      else socket.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n');
    });
  });
  proxy.close = () => { proxy.release(); server.close(); };
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    proxy.url = `http://127.0.0.1:${server.address().port}`;
    resolve(proxy);
  }));
}
let internet;

before(async () => {
  assert.ok(binary && fs.existsSync(binary), 'QV_BIN names the built quorvane');
  for (const tool of [qvInvoke, installFakeGame, installFakeServer]) assert.ok(tool && fs.existsSync(tool), `${tool} is built`);
  fs.mkdirSync(outputDir, { recursive: true });
  internet = await startCatalogueProxy();
  webDriver = await startDriver({ ...appEnv, https_proxy: internet.url });
});

after(() => {
  webDriver?.stop();
  internet?.close();
  fs.rmSync(home, { recursive: true, force: true });
});

// ---- Helpers ----

const textOf = (driver, id) => driver.executeScript(`return document.getElementById(arguments[0])?.textContent ?? ''`, id);
const isHidden = (driver, id) => driver.executeScript(`return document.getElementById(arguments[0]).classList.contains('hidden')`, id);

// A game directory of its own for one test, remembered by the page as a
// player's earlier choice, and the page read afresh.
async function useGameDir(driver, gameDir, extraSettings = {}) {
  await driver.executeScript(
    `localStorage.setItem('game_dir', arguments[0]);
     for (const [key, value] of Object.entries(arguments[1])) localStorage.setItem(key, value);`,
    gameDir,
    extraSettings,
  );
  await driver.navigate().refresh();
  await waitForStartUp(driver);
  assert.equal(await driver.executeScript(`return document.getElementById('game-dir-input').value`), gameDir);
}

// Clicks the element once it is shown; a list drawn anew meanwhile is looked up again.
async function clickWhenShown(driver, css, what) {
  await waitFor(async () => {
    try {
      const element = await driver.findElement(By.css(css));
      if (!(await element.isDisplayed())) return false;
      await element.click();
      return true;
    } catch (error) {
      if (error.name === 'NoSuchElementError' || error.name === 'StaleElementReferenceError') return false;
      throw error;
    }
  }, what);
}

// One qv-invoke command in the launcher's own home: its answer line.
function qvInvokeAnswer(command, args) {
  const output = execFileSync(qvInvoke, [command, JSON.stringify(args)], { env: appEnv, encoding: 'utf8' });
  const answer = JSON.parse(output.trim().split('\n').at(-1));
  assert.equal(answer.ok, true, `${command}: ${answer.error}`);
  return answer.value;
}

// ---- Accounts ----

test('an offline account made in the accounts panel is listed, active, and still there after a restart', { timeout: 120000 }, async () => {
  let driver = await openPage(webDriver.url);
  try {
    await driver.findElement(By.id('active-account')).click();
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('modal-accounts'))), 10000);
    await driver.findElement(By.id('tab-offline')).click();
    const nick = await driver.findElement(By.id('offline-nick'));
    await driver.wait(until.elementIsVisible(nick), 10000);

    // The back end's own refusal reaches the panel.
    await nick.sendKeys('bad nick!');
    await driver.findElement(By.id('btn-offline-add')).click();
    await waitFor(async () => (await textOf(driver, 'offline-error')).includes(
      'Nickname can only contain letters, numbers, and underscores'), 'the nickname refusal');
    assert.equal(await isHidden(driver, 'modal-accounts'), false);

    await nick.clear();
    await nick.sendKeys('Alex_2');
    await driver.findElement(By.id('btn-offline-add')).click();
    await waitFor(() => isHidden(driver, 'modal-accounts'), 'the panel to close after sign-in');
    await waitFor(async () => (await textOf(driver, 'active-name')) === 'Alex_2', 'the new account on the sidebar card');
    assert.equal(await textOf(driver, 'active-type'), 'Offline');

    await driver.findElement(By.id('btn-switch-account')).click();
    const listed = async () => driver.executeScript(
      `return [...document.querySelectorAll('#accounts-list .account-item')].map((row) => ({
         name: row.querySelector('.account-item-name').textContent,
         type: row.querySelector('.account-item-type').textContent,
         active: row.classList.contains('active') }))`);
    await waitFor(async () => (await listed()).length === 1, 'the account list');
    assert.deepEqual(await listed(), [{ name: 'Alex_2', type: 'Offline', active: true }]);
    await saveScreenshot(driver, 'panels-accounts.png');
  } finally {
    await driver.quit();
  }

  // A new launcher reads it back from the store.
  driver = await openPage(webDriver.url);
  try {
    await waitFor(async () => (await textOf(driver, 'active-name')) === 'Alex_2', 'the saved account after a restart');
  } finally {
    await driver.quit();
  }
});

// ---- Content manager ----

test('the content manager lists a mod placed in mods, switches it off and deletes it', { timeout: 120000 }, async () => {
  const gameDir = path.join(home, 'content-game');
  const modsDir = path.join(gameDir, 'mods');
  const source = fs.mkdtempSync(path.join(home, 'mod-source-'));
  fs.writeFileSync(path.join(source, 'fabric.mod.json'),
    JSON.stringify({ schemaVersion: 1, id: 'sodium', version: '0.5.11', name: 'Sodium' }));
  fs.mkdirSync(modsDir, { recursive: true });
  execFileSync('jar', ['--create', '--file', path.join(modsDir, 'sodium-fabric-0.5.11.jar'), '-C', source, 'fabric.mod.json']);

  const driver = await openPage(webDriver.url);
  try {
    // One shared mods folder for every version.
    await useGameDir(driver, gameDir, { isolate_mods: 'false' });
    await driver.findElement(By.id('btn-mods-manager')).click();
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('modal-mods'))), 10000);
    await driver.findElement(By.id('tab-mods-installed')).click();

    const rows = () => driver.executeScript(
      `return [...document.querySelectorAll('#installed-mods-list .installed-mod-item')].map((row) => ({
         name: row.querySelector('.installed-mod-title').textContent,
         loader: row.querySelector('.mod-loader-tag')?.textContent ?? null,
         disabled: row.classList.contains('disabled'),
         checked: row.querySelector('input.switch').checked }))`);
    await waitFor(async () => (await rows()).length === 1, 'the installed mod');
    assert.deepEqual(await rows(), [{ name: 'sodium-fabric-0.5.11', loader: 'Fabric', disabled: false, checked: true }]);
    assert.equal(await textOf(driver, 'installed-toolbar-count'), 'Установлено: 1');

    await clickWhenShown(driver, '#installed-mods-list .installed-mod-item input.switch', 'the switch');
    await waitFor(async () => (await rows())[0]?.disabled === true, 'the mod to show as switched off');
    assert.deepEqual(fs.readdirSync(modsDir), ['sodium-fabric-0.5.11.jar.disabled']);
    assert.equal((await rows())[0].checked, false);

    await clickWhenShown(driver, '#installed-mods-list .installed-mod-delete', 'the delete button');
    const confirm = await driver.findElement(By.id('btn-confirm-ok'));
    await driver.wait(until.elementIsVisible(confirm), 10000);
    await confirm.click();
    await waitFor(async () => !(await isHidden(driver, 'installed-mods-empty')), 'the empty list');
    assert.deepEqual(await rows(), []);
    assert.match(await textOf(driver, 'installed-mods-empty'), /^Папка модов пуста/);
    assert.deepEqual(fs.readdirSync(modsDir), []);
    await saveScreenshot(driver, 'panels-content.png');
  } finally {
    await driver.quit();
  }
});

test('the content manager and the server panel answer clicks while the version list is still loading', { timeout: 180000 }, async () => {
  const gameDir = path.join(home, 'loading-game');
  execFileSync(installFakeGame, [gameDir, '1.18.2']);
  const driver = await openPage(webDriver.url);
  const versionOptions = () => driver.executeScript(
    `return [...document.getElementById('version-select').options].map((option) => option.textContent)`);
  try {
    await driver.executeScript(`localStorage.setItem('game_dir', arguments[0])`, gameDir);
    internet.holding = true;
    await driver.navigate().refresh();
    await waitFor(() => internet.held.length > 0, 'the version catalogue request, held', 60000);

    await driver.findElement(By.id('btn-mods-manager')).click();
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('modal-mods'))), 10000);
    // The shader catalogue is searched for the sidebar's game version: it waits for the list.
    await driver.findElement(By.id('chip-type-shaders')).click();
    await waitFor(async () => (await textOf(driver, 'mods-catalog-empty')) === 'Загрузка списка версий...', 'the catalogue waiting');
    await pickServerPlatform(driver, 'spigot');
    // Spigot's versions are the sidebar's: the panel says it waits for them.
    await waitFor(async () => (await textOf(driver, 'server-install')) === 'Импортировать JAR', 'the Spigot import button');
    assert.equal(await textOf(driver, 'server-version'), 'Загрузка версий...');
    assert.deepEqual(await versionOptions(), ['Загрузка...'], 'the version list is still loading');
    assert.ok(internet.held.length > 0, 'the catalogue request is still held');
    await saveScreenshot(driver, 'panels-while-loading.png');

    // The catalogue fails; the installed version fills the sidebar and the panel.
    internet.release();
    await waitFor(async () => (await driver.executeScript(`return document.getElementById('server-version').value`)) === '1.18.2',
      'the server version from the sidebar list', 60000);
    assert.deepEqual(await versionOptions(), ['── Скачанные версии ──', '✓ 1.18.2']);
    assert.equal(await textOf(driver, 'server-state'), 'Не установлен');
  } finally {
    internet.release();
    await driver.quit();
  }
});

// ---- Skin ----

test('the skin panel shows the preview of a custom skin saved beforehand', { timeout: 120000 }, async () => {
  // A 64 x 64 skin: red face, green chest, nothing else.
  const red = [255, 0, 0, 255];
  const green = [0, 200, 0, 255];
  const inside = (x, y, [left, top, width, height]) => x >= left && x < left + width && y >= top && y < top + height;
  const skinFile = path.join(home, 'red-face.png');
  const pixels = new Uint8Array(64 * 64 * 4);
  for (let y = 0; y < 64; y += 1) {
    for (let x = 0; x < 64; x += 1) {
      if (inside(x, y, [8, 8, 8, 8])) pixels.set(red, (y * 64 + x) * 4);
      else if (inside(x, y, [20, 20, 8, 12])) pixels.set(green, (y * 64 + x) * 4);
    }
  }
  fs.writeFileSync(skinFile, encodePng(64, 64, pixels));
  const account = qvInvokeAnswer('create_offline_account', { nickname: 'Skinner' });
  qvInvokeAnswer('save_account', { account });
  qvInvokeAnswer('save_account_skin', { uuid: account.uuid, skinPath: skinFile, model: 'slim' });

  const driver = await openPage(webDriver.url);
  try {
    // The player picks the account in the accounts panel.
    await driver.findElement(By.id('btn-switch-account')).click();
    await clickWhenShown(driver, `#accounts-list .account-item[data-uuid="${account.uuid}"]`, 'the account row');
    await waitFor(async () => (await textOf(driver, 'active-name')) === 'Skinner', 'the account with the skin');
    await waitFor(async () => (await textOf(driver, 'sidebar-skin-badge')) === 'Свой', 'the custom skin badge');

    await driver.findElement(By.id('btn-skin-manager')).click();
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('modal-skin'))), 10000);
    await waitFor(async () => (await textOf(driver, 'skin-status-text')) === '✓ Установлен собственный скин (64x64)',
      'the custom skin status');
    assert.equal(await textOf(driver, 'skin-acc-name'), 'Skinner');
    assert.equal(await driver.executeScript(`return document.getElementById('skin-model-slim').classList.contains('active')`), true);
    assert.equal(await driver.findElement(By.id('btn-skin-reset')).isEnabled(), true);

    // The preview is 16 x 32 units of 8 pixels: the head at units (4, 0), the body at (4, 8).
    const pixel = (x, y) => driver.executeScript(
      `return [...document.getElementById('skin-preview-canvas').getContext('2d').getImageData(arguments[0], arguments[1], 1, 1).data]`,
      x, y);
    assert.deepEqual(await pixel(64, 32), red);
    assert.deepEqual(await pixel(64, 112), green);
    // The legs of this skin are empty, so nothing of the default figure shows there.
    assert.deepEqual(await pixel(48, 200), [0, 0, 0, 0]);
    await saveScreenshot(driver, 'panels-skin.png');
  } finally {
    await driver.quit();
  }
});

// ---- Server ----

test('the server panel shows an imported server, starts it, shows its console and stops it', { timeout: 240000 }, async () => {
  const gameDir = path.join(home, 'server-game');
  // The sidebar's installed version stands in for the server versions of an imported platform.
  execFileSync(installFakeGame, [gameDir, '1.18.2']);
  execFileSync(installFakeServer, [gameDir, 'spigot-1.18.2']);
  const eula = path.join(gameDir, 'servers', 'spigot-1.18.2', 'eula.txt');

  const driver = await openPage(webDriver.url);
  try {
    await useGameDir(driver, gameDir);
    // Without a network the sidebar falls back to the installed versions.
    await waitFor(async () => (await driver.executeScript(
      `return [...document.getElementById('version-select').options].some((option) => option.value === '1.18.2')`)),
    'the installed version in the sidebar', 90000);

    await driver.findElement(By.id('btn-mods-manager')).click();
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('modal-mods'))), 10000);
    await pickServerPlatform(driver, 'spigot');

    await waitFor(async () => (await driver.executeScript(`return document.getElementById('server-version').value`)) === '1.18.2'
      && (await textOf(driver, 'server-state')) === 'Установлен', 'the imported server', 30000);
    assert.equal(await textOf(driver, 'server-install'), 'Импортировать JAR');
    assert.equal(await driver.findElement(By.id('server-install')).isEnabled(), false);
    assert.equal(await isHidden(driver, 'server-eula-wrap'), false);

    await driver.findElement(By.id('server-eula')).click();
    await driver.findElement(By.id('server-start')).click();
    const consoleText = () => textOf(driver, 'server-console');
    await waitFor(async () => (await consoleText()).includes('Done! For help, type "help"'), 'the server console', 90000);
    await waitFor(async () => (await textOf(driver, 'server-state')) === 'Сервер работает', 'the running state');
    const running = await consoleText();
    assert.match(running, /^Сервер запускается\.\.\.\n/);
    assert.match(running, /Starting fake server/);
    assert.match(running, /args: nogui/);
    assert.match(running, /warning on the error stream/);
    assert.match(fs.readFileSync(eula, 'utf8'), /^eula=true$/m);
    assert.equal(await isHidden(driver, 'server-stop'), false);
    assert.equal(await isHidden(driver, 'server-start'), true);
    await saveScreenshot(driver, 'panels-server-running.png');

    await driver.findElement(By.id('server-stop')).click();
    await waitFor(async () => (await consoleText()).includes('Сервер остановлен (код 0)'), 'the server to stop', 60000);
    assert.match(await consoleText(), /Stopping the server/);
    await waitFor(async () => (await textOf(driver, 'server-state')) === 'Установлен', 'the stopped state');
    assert.equal(await isHidden(driver, 'server-start'), false);
    assert.equal(await isHidden(driver, 'server-stop'), true);
  } finally {
    await driver.quit();
  }
});
