// Play flow: what gets installed and launched, with which settings, the stage labels and the failures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, withOpenPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withOpenPage(browser, options, body);

const ACCOUNT = { uuid: '0f3c5a1e-8d2b-4c6f-9a7e-1b2c3d4e5f60', username: 'Alex', type: 'offline' };
const URL_1_20_1 = 'https://piston-meta.mojang.com/v1/packages/abc/1.20.1.json';
const MANIFEST = {
  latest: { release: '1.20.1', snapshot: '1.20.1' },
  versions: [{ id: '1.20.1', type: 'release', url: URL_1_20_1, time: '2023-06-12T00:00:00+00:00', releaseTime: '2023-06-12T00:00:00+00:00', sha1: '' }],
};
const flags = (set = {}) => ({ installed: true, vanilla: false, fabric: false, forge: false, neoforge: false, optifine: false, ...set });
const INSTALL_COMMANDS = ['download_version', 'install_optifine', 'launch_game'];

function playOptions({ storage = {}, answers = {}, prepare = null } = {}) {
  return {
    storage: { game_dir: '/home/player/.minecraft', selected_version: '1.20.1', ...storage },
    answers: { list_accounts: [ACCOUNT], fetch_version_manifest: MANIFEST, get_system_ram_mb: 16384, ...answers },
    prepare,
  };
}

async function chooseLoader(page, loader) {
  await page.click('#loader-select ~ .custom-select-trigger');
  await page.click(`#loader-select ~ .custom-select-menu .custom-select-item[data-value="${loader}"]`);
}

// Clicks Play and waits for the notice that ends the flow.
async function playAndWait(app) {
  await app.page.click('#btn-play');
  await app.page.waitForFunction(() => [...document.querySelectorAll('.toast-message')]
    .some((message) => message.textContent.startsWith('Ошибка: ') || message.textContent.endsWith(' запущен!')));
}

const toastTexts = (page, type) => page.$$eval(`.toast.${type} .toast-message`, (messages) => messages.map((m) => m.textContent));

const flowCalls = (app) => app.calls.filter((call) => INSTALL_COMMANDS.includes(call.name));

test('an installed combination launches with the stored settings and no install, even without the network', async () => {
  await withPage(playOptions({
    storage: { ram_mb: '6144', extra_jvm_args: '-XX:+UseG1GC', quick_server: 'mc.example.org:25565', isolate_mods: 'false' },
    answers: {
      get_installed_versions: { '1.20.1': flags({ vanilla: true, fabric: true }) },
      fetch_fabric_versions: { reject: 'Network error: offline' },
    },
  }), async (app) => {
    const { page } = app;
    await chooseLoader(page, 'fabric');
    await page.waitForSelector('.toast.info:has-text("Оффлайн: используется установленный Fabric")');
    assert.equal(await page.textContent('#play-label'), 'ИГРАТЬ');
    await playAndWait(app);
    assert.deepEqual(flowCalls(app), [{
      name: 'launch_game',
      args: {
        versionId: '1.20.1', gameDir: '/home/player/.minecraft', account: ACCOUNT, ramMb: 6144,
        extraJvmArgs: '-XX:+UseG1GC', loader: 'fabric', server: 'mc.example.org:25565', isolateMods: false,
      },
    }]);
    await page.waitForSelector('.toast.success:has-text("Minecraft 1.20.1 запущен!")');
    assert.equal(await page.textContent('#play-label'), 'ИГРАТЬ');
  });
});

test('a missing combination is installed first, then launched', async () => {
  const cases = [
    {
      name: 'Fabric with its newest loader version',
      loader: 'fabric', installed: {}, answers: { fetch_fabric_versions: [{ loader: { version: '0.16.9' } }] },
      expected: [
        ['download_version', { versionId: '1.20.1', versionUrl: URL_1_20_1, gameDir: '/home/player/.minecraft', fabricLoader: '0.16.9', forgeVersion: null, neoforgeVersion: null }],
        ['launch_game'],
      ],
    },
    {
      name: 'Forge',
      loader: 'forge', installed: {}, answers: { fetch_forge_versions: ['47.3.0'] },
      expected: [
        ['download_version', { versionId: '1.20.1', versionUrl: URL_1_20_1, gameDir: '/home/player/.minecraft', fabricLoader: null, forgeVersion: '47.3.0', neoforgeVersion: null }],
        ['launch_game'],
      ],
    },
    {
      name: 'OptiFine without the vanilla game',
      loader: 'optifine', installed: {},
      expected: [
        ['download_version', { versionId: '1.20.1', versionUrl: URL_1_20_1, gameDir: '/home/player/.minecraft', fabricLoader: null, forgeVersion: null, neoforgeVersion: null }],
        ['install_optifine', { gameDir: '/home/player/.minecraft', versionId: '1.20.1' }],
        ['launch_game'],
      ],
    },
    {
      name: 'OptiFine over an installed vanilla game',
      loader: 'optifine', installed: { '1.20.1': flags({ vanilla: true }) },
      expected: [
        ['install_optifine', { gameDir: '/home/player/.minecraft', versionId: '1.20.1' }],
        ['launch_game'],
      ],
    },
  ];
  for (const c of cases) {
    let installedAfter = false;
    await withPage(playOptions({
      answers: {
        ...c.answers,
        get_installed_versions: () => (installedAfter ? { '1.20.1': flags({ vanilla: true, [c.loader]: true }) } : c.installed),
        download_version: () => { installedAfter = true; return null; },
        install_optifine: () => { installedAfter = true; return null; },
      },
    }), async (app) => {
      const { page } = app;
      await chooseLoader(page, c.loader);
      await page.evaluate(() => import('/js/versions.js').then((m) => m.waitForLoaderVersions()));
      assert.equal(await page.textContent('#play-label'), 'СКАЧАТЬ И ИГРАТЬ', c.name);
      const refreshesBefore = app.callsOf('get_installed_versions').length;
      await playAndWait(app);
      const calls = flowCalls(app);
      assert.deepEqual(calls.map((call) => call.name), c.expected.map(([name]) => name), c.name);
      for (const [index, [, args]] of c.expected.entries()) {
        if (args) assert.deepEqual(calls[index].args, args, c.name);
      }
      assert.equal(calls.at(-1).args.loader, c.loader);
      assert.equal(calls.at(-1).args.server, null, 'no stored server sends none');
      assert.equal(calls.at(-1).args.isolateMods, true, 'isolation is on unless switched off');
      const launchIndex = app.calls.findIndex((call) => call.name === 'launch_game');
      assert.ok(app.calls.slice(0, launchIndex).filter((call) => call.name === 'get_installed_versions').length > refreshesBefore,
        'the installed versions are read again before the launch');
      assert.equal(await page.textContent('#play-label'), 'ИГРАТЬ', 'installed now');
    });
  }
});

test('Play waits for a pending loader-version answer instead of installing without it', async () => {
  let fabric;
  await withPage(playOptions({ prepare: (app) => { fabric = app.hold('fetch_fabric_versions'); } }), async (app) => {
    const { page } = app;
    await chooseLoader(page, 'fabric');
    const pending = await fabric.next();
    await page.click('#btn-play');
    await page.waitForFunction(() => document.querySelector('#play-label').textContent === 'ЗАГРУЗКА...');
    await app.settle();
    assert.deepEqual(flowCalls(app), [], 'nothing is installed while the loader version is unknown');
    pending.resolve([{ loader: { version: '0.16.9' } }]);
    await app.waitForCall('launch_game');
    assert.equal(app.callsOf('download_version')[0].args.fabricLoader, '0.16.9');
  });
  await withPage(playOptions({ prepare: (app) => { fabric = app.hold('fetch_fabric_versions'); } }), async (app) => {
    const { page } = app;
    await chooseLoader(page, 'fabric');
    const pending = await fabric.next();
    await page.click('#btn-play');
    pending.resolve([]);
    await page.waitForSelector('.toast.warning:has-text("Сброшено на Vanilla")');
    await page.waitForFunction(() => !document.querySelector('#btn-play').disabled);
    assert.deepEqual(flowCalls(app), [], 'a choice changed by the answer is shown, not installed');
    assert.equal(await page.textContent('#play-label'), 'СКАЧАТЬ И ИГРАТЬ');
  });
});

test('a failing command ends the flow with "Ошибка: " and its text', async () => {
  const cases = [
    { failing: 'download_version', text: 'Download error: SHA-1 mismatch for client.jar', called: ['download_version'] },
    { failing: 'launch_game', text: 'Launch error: Requested memory must be between 512 MB and 7680 MB', called: ['download_version', 'launch_game'] },
  ];
  for (const { failing, text, called } of cases) {
    await withPage(playOptions({ answers: { [failing]: { reject: text } } }), async (app) => {
      const { page } = app;
      await playAndWait(app);
      assert.deepEqual(await toastTexts(page, 'error'), [`Ошибка: ${text}`]);
      assert.deepEqual(flowCalls(app).map((call) => call.name), called);
      assert.equal(await page.textContent('#play-label'), 'СКАЧАТЬ И ИГРАТЬ');
      assert.equal(await page.isEnabled('#btn-play'), true);
    });
  }
});

test('the memory control never offers more than the machine minus 512 MB, and the launch sends what it shows', async () => {
  const cases = [
    { total: 8192, stored: '16384', preset: null, sent: 7680 },
    { total: 8192, stored: null, preset: '16G', sent: 7680 },
    { total: 6000, stored: null, preset: '4G', sent: 4096 },
    { total: 6000, stored: null, preset: '8G', sent: 5376 },
  ];
  for (const { total, stored, preset, sent } of cases) {
    await withPage(playOptions({
      storage: stored ? { ram_mb: stored } : {},
      answers: { get_system_ram_mb: total, get_installed_versions: { '1.20.1': flags({ vanilla: true }) } },
    }), async (app) => {
      const { page } = app;
      const max = Number(await page.getAttribute('#ram-slider', 'max'));
      assert.ok(max <= total - 512, `maximum ${max} on ${total}`);
      if (preset) {
        await page.click('#btn-settings');
        await page.click(`.ram-preset:text-is("${preset}")`);
        await page.click('#modal-settings .modal-close');
      }
      assert.equal(await page.textContent('#ram-value'), String(sent));
      await playAndWait(app);
      assert.equal(app.callsOf('launch_game')[0].args.ramMb, sent);
    });
  }
});

test('stage labels follow Java and OptiFine preparation, and a second game is asked for first', async () => {
  let launch;
  let optifine;
  await withPage(playOptions({
    answers: { get_installed_versions: { '1.20.1': flags({ vanilla: true }) } },
    prepare: (app) => { launch = app.hold('launch_game'); optifine = app.hold('install_optifine'); },
  }), async (app) => {
    const { page } = app;
    const label = () => page.textContent('#play-label');
    await chooseLoader(page, 'optifine');
    await page.click('#btn-play');
    const install = await optifine.next();
    assert.equal(await label(), 'СКАЧИВАНИЕ OPTIFINE...');
    await app.emit('optifine-stage', { stage: 'patching' });
    assert.equal(await label(), 'УСТАНОВКА OPTIFINE...');
    await app.emit('java-runtime-progress', { percent: 40, total: 100, file: 'java.exe' });
    assert.equal(await label(), 'УСТАНОВКА OPTIFINE...', 'Java progress does not cover the patching stage');
    install.resolve(null);
    const started = await launch.next();
    assert.equal(await label(), 'ЗАПУСК...');
    assert.equal(await page.isVisible('#progress-area'), false);
    await app.emit('java-runtime-progress', { percent: 42, total: 100, file: 'lib/modules' });
    assert.equal(await label(), 'JAVA 42%');
    assert.equal(await page.getAttribute('#btn-play', 'title'), 'Подготовка Java: lib/modules');
    await app.emit('java-runtime-progress', { total: 0 });
    assert.equal(await label(), 'ПОДГОТОВКА JAVA...');
    assert.equal(await page.getAttribute('#btn-play', 'title'), 'Подготовка Java');
    await app.emit('game-started', { running_count: 1 });
    assert.equal(await label(), 'ПОДГОТОВКА JAVA...', 'the count waits until the launch ends');
    started.resolve(null);
    await page.waitForFunction(() => document.querySelector('#play-label').textContent === 'В ИГРЕ');

    // A second game asks first; "Отмена" leaves everything as it was.
    app.answer('get_running_game_count', 1);
    await page.click('#btn-play');
    await page.waitForSelector('#modal-confirm:not(.hidden)');
    assert.equal(await page.textContent('#confirm-title'), 'Minecraft уже запущен');
    assert.equal(await page.textContent('#confirm-message b'), 'Вы уверены, что хотите запустить ещё одну копию игры?');
    await page.click('#btn-confirm-cancel');
    await app.settle();
    assert.equal(app.callsOf('launch_game').length, 1);
    assert.equal(await label(), 'В ИГРЕ');
  });
});

test('Play without an account, a version or a folder asks for it and invokes nothing', async () => {
  const cases = [
    { name: 'no account', answers: { list_accounts: [] }, toast: 'Выберите аккаунт для игры', opens: '#modal-accounts' },
    { name: 'no version', answers: { fetch_version_manifest: { reject: 'Network error: dns' } }, toast: 'Выберите версию Minecraft' },
    { name: 'no folder', answers: { get_game_dir: { reject: 'Storage error: no folder' } }, storage: { game_dir: '' }, toast: 'Укажите папку с игрой' },
  ];
  for (const c of cases) {
    await withPage(playOptions({ answers: c.answers, storage: c.storage }), async (app) => {
      const { page } = app;
      // The button is disabled without an account; the check still guards a click that reaches it.
      await page.evaluate(() => { document.querySelector('#btn-play').disabled = false; });
      await page.click('#btn-play');
      await page.waitForFunction((text) => [...document.querySelectorAll('.toast.error .toast-message')]
        .some((message) => message.textContent === text), c.toast);
      if (c.opens) assert.equal(await page.isVisible(c.opens), true, c.name);
      assert.deepEqual(flowCalls(app), [], c.name);
    });
  }
});
