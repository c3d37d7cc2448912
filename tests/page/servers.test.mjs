// Server panel: memory choices, version lists, start and stop rules, and the console.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, withOpenPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withOpenPage(browser, options, body);

const INSTALLED = { installed: true, eulaAccepted: true, running: false };

async function openPlugins(page) {
  await page.click('#btn-mods-manager');
  await page.click('#chip-type-plugins');
  await page.waitForSelector('#server-panel:not(.hidden)');
}

// Picks through the styled dropdown, as the player does.
async function pick(page, selectId, value) {
  await page.click(`#${selectId} ~ .custom-select-trigger`);
  await page.click(`#${selectId} ~ .custom-select-menu .custom-select-item[data-value="${value}"]`);
}

const ramChoices = (page) => page.locator('#server-ram option').evaluateAll((options) => options.map((option) => option.value));

test('memory sizes above the machine total minus 512 MiB are not offered', async () => {
  const cases = [
    { total: 16384, offered: ['2048', '4096', '8192'] },
    { total: 8704, offered: ['2048', '4096', '8192'] },
    { total: 8703, offered: ['2048', '4096'] },
    { total: 4096, offered: ['2048'] },
  ];
  for (const { total, offered } of cases) {
    await withPage({ answers: { get_system_ram_mb: total, server_versions: ['1.21.1'], server_status: INSTALLED } }, async (app) => {
      await app.page.waitForFunction((count) => document.querySelectorAll('#server-ram option').length === count, offered.length);
      assert.deepEqual(await ramChoices(app.page), offered, `total ${total}`);
      await openPlugins(app.page);
      await app.page.click('#server-start');
      await app.waitForCall('server_start');
      assert.deepEqual(app.callsOf('server_start')[0].args,
        { gameDir: '/home/player/.minecraft', serverId: 'paper-1.21.1', ramMb: 2048 });
    });
  }
});

test('version lists: catalogue for Paper, sidebar versions for Spigot, bad values never offered', async () => {
  const answers = {
    server_versions: ['1.21.4', '1.21.4', '1.21 pre', '1.20-rc1', '1.20.6'],
    server_status: { installed: false, eulaAccepted: false, running: false },
    server_import: false,
  };
  await withPage({ answers, storage: { game_dir: '/g', server_version_paper: '1.20.6' } }, async (app) => {
    const { page } = app;
    await openPlugins(page);
    const versions = () => page.locator('#server-version option').evaluateAll((options) => options.map((option) => option.value));
    assert.deepEqual(await versions(), ['1.21.4', '1.20.6']);
    assert.equal(await page.inputValue('#server-version'), '1.20.6', 'the stored version is selected');
    assert.equal(await page.textContent('#server-install'), 'Установить сервер');

    await page.evaluate(() => {
      const sidebar = document.getElementById('version-select');
      sidebar.innerHTML = '<option value="1.21.1">1.21.1</option><option value="1.20.1">1.20.1</option><option value="bad id">bad</option>';
    });
    const catalogueCalls = app.callsOf('server_versions').length;
    await pick(page, 'server-platform', 'spigot');
    await page.waitForFunction(() => document.getElementById('server-install').textContent === 'Импортировать JAR');
    assert.equal(app.callsOf('server_versions').length, catalogueCalls, 'Spigot has no catalogue');
    assert.deepEqual(await versions(), ['1.21.1', '1.20.1']);
    assert.match(await page.textContent('#server-platform-note'), /BuildTools/);
    assert.equal((await app.storage()).server_platform, 'spigot');

    await page.click('#server-install');
    await app.waitForCall('server_import');
    assert.deepEqual(app.callsOf('server_import')[0].args, { gameDir: '/g', serverId: 'spigot-1.21.1' });
    await app.settle();
    assert.equal(await page.locator('.toast').count(), 0, 'a cancelled import says nothing');
  });
});

test('start needs the EULA box unless the EULA is accepted; stop only asks the server', async () => {
  const pending = { installed: true, eulaAccepted: false, running: false };
  await withPage({ answers: { server_versions: ['1.21.1'], server_status: pending }, storage: { game_dir: '/g' } }, async (app) => {
    const { page } = app;
    await openPlugins(page);
    await page.waitForSelector('#server-eula-wrap:not(.hidden)');
    await page.click('#server-start');
    await page.waitForSelector('.toast:has-text("Запуск сервера: Сначала прочитай и прими Minecraft EULA")');
    assert.equal(app.callsOf('server_accept_eula').length + app.callsOf('server_start').length, 0);

    await page.check('#server-eula');
    app.answer('server_status', { installed: true, eulaAccepted: true, running: true });
    await page.click('#server-start');
    await page.waitForSelector('.toast:has-text("Сервер запускается")');
    assert.deepEqual(app.callsOf('server_accept_eula')[0].args, { gameDir: '/g', serverId: 'paper-1.21.1' });
    await page.waitForSelector('#server-stop:not(.hidden)');
    assert.equal(await page.isVisible('#server-start'), false);
    assert.equal(await page.textContent('#server-state'), 'Сервер работает');
    assert.equal(await page.textContent('#server-console'), 'Сервер запускается...\n');

    app.answer('server_start', { reject: 'A server is already running' });
    app.answer('server_status', INSTALLED);
    await pick(page, 'server-version', '1.21.1');
    await page.waitForSelector('#server-start:not(.hidden)');
    await page.click('#server-start');
    await page.waitForSelector('.toast:has-text("Запуск сервера: A server is already running")');
    assert.equal(app.callsOf('server_accept_eula').length, 1, 'an accepted EULA is not accepted again');
  });
});

test('the console keeps the last 250 lines of the selected server, as text', async () => {
  await withPage({ answers: { server_versions: ['1.21.1'], server_status: INSTALLED }, storage: { game_dir: '/g' } }, async (app) => {
    const { page } = app;
    await openPlugins(page);
    await app.emit('server-log', { serverId: 'purpur-1.21.1', line: 'not ours' });
    assert.equal(await page.isVisible('#server-console'), false);
    for (let index = 1; index <= 300; index += 1) {
      await app.emit('server-log', { serverId: 'paper-1.21.1', line: index === 300 ? '<b>§cJoined</b> <img src=x>' : `line ${index}` });
    }
    const lines = (await page.textContent('#server-console')).split('\n');
    assert.equal(lines.length, 251, '250 lines and the final break');
    assert.equal(lines[0], 'line 51');
    assert.equal(lines[249], '<b>§cJoined</b> <img src=x>');
    assert.equal(await page.locator('#server-console *').count(), 0);

    await app.emit('server-exit', { serverId: 'paper-1.21.1', code: null });
    assert.ok((await page.textContent('#server-console')).endsWith('\nСервер остановлен (код ?)\n'));
    await app.emit('server-exit', { serverId: 'paper-1.21.1', code: 1 });
    assert.ok((await page.textContent('#server-console')).endsWith('\nСервер остановлен (код 1)\n'));
  });
});
