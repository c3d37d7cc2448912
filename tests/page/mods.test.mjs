// Content manager: catalogue requests, installs with progress, file choice, and untrusted catalogue and file text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, withOpenPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withOpenPage(browser, options, body);

const CORS = { 'access-control-allow-origin': '*' };
const hit = (id, title, extra = {}) => ({
  project_id: id, slug: id, title, author: 'someone', description: `About ${title}`, downloads: 1500, categories: ['utility'], ...extra,
});
const HITS = {
  mod: [hit('sodium', 'Sodium')],
  shader: [hit('bsl-shaders', 'BSL Shaders')],
  resourcepack: [hit('faithful', 'Faithful')],
  modpack: [hit('cobblemon-pack', 'Cobblemon Pack')],
  plugin: [hit('luckperms', 'LuckPerms'), hit('zip-only', 'Zip Only')],
};

// The catalogue host, answered from small fixtures; every request is recorded.
async function routeCatalogue(app, versionsByProject = {}) {
  const requests = [];
  await app.page.route('https://api.modrinth.com/**', (route) => {
    const url = new URL(route.request().url());
    requests.push(url);
    let body;
    if (url.pathname === '/v2/search') {
      const type = JSON.parse(url.searchParams.get('facets'))[0][0].split(':')[1];
      body = { hits: HITS[type] ?? [] };
    } else {
      const id = decodeURIComponent(url.pathname.split('/')[3]);
      const answer = versionsByProject[id];
      body = typeof answer === 'function' ? answer(url) : answer ?? [];
    }
    return route.fulfill({ status: 200, headers: CORS, contentType: 'application/json', body: JSON.stringify(body) });
  });
  return requests;
}

// A game version to pick and a Fabric loader for it, so the version picker keeps Fabric selected.
const GAME_ANSWERS = {
  fetch_version_manifest: {
    latest: { release: '1.20.1', snapshot: '1.20.1' },
    versions: [{ id: '1.20.1', type: 'release', url: 'https://piston-meta.mojang.com/v1/1.20.1.json', time: '', releaseTime: '', sha1: '' }],
  },
  fetch_fabric_versions: [{ loader: { version: '0.15.11' } }],
};

async function selectGame(page, version, loader) {
  await page.evaluate(([id, kind]) => {
    const versionSelect = document.getElementById('version-select');
    versionSelect.value = id;
    versionSelect.dispatchEvent(new Event('change'));
    const loaderSelect = document.getElementById('loader-select');
    loaderSelect.value = kind;
    loaderSelect.dispatchEvent(new Event('change'));
  }, [version, loader]);
}

const INSTALLED_SERVER = { installed: true, eulaAccepted: true, running: false };

const searches = (requests) => requests.filter((url) => url.pathname === '/v2/search');
const describe = (url) => ({
  query: url.searchParams.get('query'),
  facets: JSON.parse(url.searchParams.get('facets')),
  limit: url.searchParams.get('limit'),
  index: url.searchParams.get('index'),
});

test('each category searches the catalogue with its own filters and order', async () => {
  const cases = [
    { chip: 'mods', typed: '', query: '', facets: [['project_type:mod'], ['versions:1.20.1'], ['categories:fabric']], index: 'downloads' },
    { chip: 'mods', typed: 'sodium', query: 'sodium', facets: [['project_type:mod'], ['versions:1.20.1'], ['categories:fabric']], index: 'relevance' },
    { chip: 'shaders', typed: 'bsl', query: 'bsl', facets: [['project_type:shader'], ['versions:1.20.1']], index: 'relevance' },
    { chip: 'resourcepacks', typed: '', query: '', facets: [['project_type:resourcepack'], ['versions:1.20.1']], index: 'downloads' },
    { chip: 'maps', typed: '', query: 'map', facets: [['project_type:modpack']], index: 'downloads' },
    { chip: 'maps', typed: 'parkour', query: 'parkour', facets: [['project_type:modpack']], index: 'downloads' },
    { chip: 'modpacks', typed: 'cobble', query: 'cobble', facets: [['project_type:modpack'], ['versions:1.20.1'], ['categories:fabric']], index: 'downloads' },
    { chip: 'plugins', typed: '', query: '', facets: [['project_type:plugin'], ['versions:1.21.1']], index: 'downloads' },
  ];
  await withPage({ answers: { ...GAME_ANSWERS, server_versions: ['1.21.1'] } }, async (app) => {
    const { page } = app;
    const requests = await routeCatalogue(app);
    await selectGame(page, '1.20.1', 'fabric');
    await page.click('#btn-mods-manager');
    for (const { chip, typed, ...expected } of cases) {
      const before = searches(requests).length;
      await page.click(`#chip-type-${chip}`);
      if (typed) await page.fill('#mods-search-input', typed);
      let made = [];
      for (let attempt = 0; attempt < 60 && made.at(-1)?.searchParams.get('query') !== expected.query; attempt += 1) {
        await page.waitForTimeout(50);
        made = searches(requests).slice(before);
      }
      assert.deepEqual(describe(made.at(-1)), { ...expected, limit: '24' }, `${chip} "${typed}"`);
      await page.waitForFunction(() => document.querySelector('#mods-catalog-grid .mod-card'));
    }

    await selectGame(page, '1.20.1', 'vanilla');
    await page.waitForTimeout(300);
    const before = requests.length;
    await page.click('#chip-type-mods');
    await page.waitForSelector('#mods-catalog-empty:not(.hidden)');
    assert.equal(await page.textContent('#mods-catalog-empty'),
      'Моды нельзя установить для Vanilla. Выберите Fabric, Forge или NeoForge в поле «Тип» слева.');
    assert.equal(await page.isDisabled('#mods-search-input'), true);
    await page.waitForTimeout(100);
    assert.equal(requests.length, before, 'no request without a supported loader');
  });
});

test('while the version list loads, the content manager and the server panel answer at once and fill in when it comes', async () => {
  let manifest;
  const prepare = (app) => { manifest = app.hold('fetch_version_manifest'); };
  const storage = { game_dir: '/g', selected_version: '1.20.1' };
  await withPage({ answers: { server_status: INSTALLED_SERVER }, storage, waitForBoot: false, prepare }, async (app) => {
    const { page } = app;
    const requests = await routeCatalogue(app);
    const held = await manifest.next();
    const waitText = 'Загрузка списка версий...';

    await page.click('#btn-mods-manager');
    await page.waitForSelector('#modal-mods:not(.hidden)');
    await page.click('#chip-type-shaders');
    await page.waitForSelector(`#mods-catalog-empty:has-text("${waitText}")`);
    await page.click('#tab-mods-installed');
    await page.click('#chip-type-mods');
    await page.waitForSelector(`#installed-mods-empty:has-text("${waitText}")`);
    await page.click('#chip-type-plugins');
    await page.waitForSelector('#server-panel:not(.hidden)');
    await page.click('#server-platform ~ .custom-select-trigger');
    await page.click('#server-platform ~ .custom-select-menu .custom-select-item[data-value="spigot"]');
    assert.equal(await page.textContent('#server-install'), 'Импортировать JAR');
    assert.equal(await page.textContent('#server-version option'), 'Загрузка версий...');
    assert.equal(await page.textContent('#version-select option'), 'Загрузка...', 'the list is still loading');
    assert.equal(searches(requests).length, 0, 'no catalogue search without the game version');
    assert.deepEqual(app.callsOf('list_mods').filter((call) => call.args.contentType === 'mods'), [],
      'no list of the shared mods folder in place of the version\'s own');

    held.resolve(GAME_ANSWERS.fetch_version_manifest);
    await page.waitForFunction(() => document.getElementById('server-version').value === '1.20.1');
    await page.waitForSelector('#server-state:text-is("Установлен")');
    await page.click('#chip-type-mods');
    await page.waitForSelector(`#installed-mods-empty:not(:has-text("${waitText}"))`);
    const modLists = app.callsOf('list_mods').filter((call) => call.args.contentType === 'mods');
    assert.ok(modLists.length > 0);
    assert.deepEqual(modLists.map((call) => call.args.subfolder), modLists.map(() => '1.20.1'));
    await page.click('#tab-mods-catalog');
    await page.click('#chip-type-shaders');
    await page.waitForFunction(() => document.querySelector('#mods-catalog-grid .mod-card'));
    assert.deepEqual(describe(searches(requests).at(-1)).facets, [['project_type:shader'], ['versions:1.20.1']]);
  });
});

const fileVersion = (filename, extra = {}) => [{
  version_number: '1.0.0',
  files: [{ filename, url: `https://cdn.modrinth.com/data/x/${filename}`, size: 1000, primary: true }],
  ...extra,
}];

const installButton = (page, projectId) => page.locator(`.mod-install-btn[data-project-id="${projectId}"]`);
const buttonState = (page, projectId) => installButton(page, projectId).evaluate((button) => ({
  text: button.textContent,
  progress: button.style.getPropertyValue('--install-progress'),
  installing: button.classList.contains('installing'),
  disabled: button.disabled,
}));

test('installs of two categories progress side by side and keep their state across chips', async () => {
  await withPage({ answers: GAME_ANSWERS }, async (app) => {
    const { page } = app;
    const requests = await routeCatalogue(app, {
      sodium: fileVersion('sodium-<b>1.0</b>.jar'),
      'bsl-shaders': fileVersion('BSL_v8.zip'),
      'cobblemon-pack': fileVersion('cobblemon.mrpack'),
    });
    const downloads = app.hold('download_mod_file');
    await selectGame(page, '1.20.1', 'fabric');
    await page.click('#btn-mods-manager');
    await installButton(page, 'sodium').click();
    const modCall = await downloads.next();
    assert.equal(modCall.args.contentType, 'mods');
    assert.equal(modCall.args.subfolder, '1.20.1', 'isolation puts mods under the version');
    assert.equal(modCall.args.filename, 'sodium-<b>1.0</b>.jar');
    assert.equal(modCall.args.gameDir, '/home/player/.minecraft');
    const modVersions = requests.find((url) => url.pathname === '/v2/project/sodium/version');
    assert.deepEqual(JSON.parse(modVersions.searchParams.get('loaders')), ['fabric']);
    assert.deepEqual(JSON.parse(modVersions.searchParams.get('game_versions')), ['1.20.1']);

    await page.click('#chip-type-shaders');
    await installButton(page, 'bsl-shaders').click();
    const shaderCall = await downloads.next();
    assert.equal(shaderCall.args.contentType, 'shaders');
    assert.equal(shaderCall.args.subfolder, null);
    assert.notEqual(shaderCall.args.operationId, modCall.args.operationId);
    const shaderVersions = requests.find((url) => url.pathname === '/v2/project/bsl-shaders/version');
    assert.equal(shaderVersions.searchParams.get('loaders'), null);

    await app.emit('content-install-progress', { operationId: modCall.args.operationId, category: 'mods', phase: 'download', downloadedBytes: 500, totalBytes: 1000, message: 'Скачивание' });
    await app.emit('content-install-progress', { operationId: shaderCall.args.operationId, category: 'shaders', phase: 'extract', downloadedBytes: 0, message: '', currentFile: 'BSL_v8.zip' });
    await app.emit('content-install-progress', { operationId: 'someone-else', category: 'shaders', phase: 'done' });
    assert.deepEqual(await buttonState(page, 'bsl-shaders'), { text: 'Распаковка...', progress: '80%', installing: true, disabled: true });
    assert.equal(await installButton(page, 'bsl-shaders').getAttribute('title'), 'Распаковка...: BSL_v8.zip');

    await page.click('#chip-type-mods');
    await page.waitForSelector('.mod-install-btn[data-project-id="sodium"]');
    assert.deepEqual(await buttonState(page, 'sodium'), { text: 'Скачивание 50%', progress: '40%', installing: true, disabled: true });
    await installButton(page, 'sodium').evaluate((button) => { button.disabled = false; button.click(); });
    await page.waitForSelector('.toast:has-text("Эта установка уже выполняется")');

    modCall.resolve(null);
    await page.waitForSelector('.toast:has-text("Мод «Sodium» успешно установлен!")');
    assert.deepEqual(await buttonState(page, 'sodium'), { text: '✓ Установлен', progress: '', installing: false, disabled: true });
    shaderCall.reject('Download error: hash mismatch');
    await page.waitForSelector('.toast:has-text("Ошибка установки: Download error: hash mismatch")');
    await page.click('#chip-type-shaders');
    await page.waitForSelector('.mod-install-btn[data-project-id="bsl-shaders"]');
    assert.deepEqual(await buttonState(page, 'bsl-shaders'), { text: 'Установить', progress: '', installing: false, disabled: false });

    // A modpack counts its download as a quarter and its files as the larger part.
    await page.click('#chip-type-modpacks');
    await installButton(page, 'cobblemon-pack').click();
    const packCall = await downloads.next();
    assert.equal(packCall.args.subfolder, 'Cobblemon Pack', 'a modpack is named by its title');
    const steps = [
      [{ phase: 'download', downloadedBytes: 50, totalBytes: 100 }, '18%'],
      [{ phase: 'extract' }, '30%'],
      [{ phase: 'files', downloadedBytes: 50, totalBytes: 100, filesDone: 4, filesTotal: 10 }, '55%', 'Файлы 5/10'],
      [{ phase: 'download', downloadedBytes: 0, totalBytes: 100 }, '55%'],
      [{ phase: 'done' }, '100%', 'Установлен'],
    ];
    for (const [event, progress, text] of steps) {
      await app.emit('content-install-progress', { operationId: packCall.args.operationId, category: 'modpacks', ...event });
      const state = await buttonState(page, 'cobblemon-pack');
      assert.equal(state.progress, progress, event.phase);
      if (text) assert.equal(state.text, text);
    }
    packCall.resolve(null);
    await page.waitForSelector('.toast:has-text("Модпак «Cobblemon Pack» успешно установлен!")');
  });
});

test('the file to install: shaders fall back to any version, mods never, plugins need a JAR', async () => {
  const answers = { ...GAME_ANSWERS, server_versions: ['1.21.1'], server_status: { installed: true, eulaAccepted: true, running: false } };
  await withPage({ answers }, async (app) => {
    const { page } = app;
    const requests = await routeCatalogue(app, {
      sodium: [],
      'bsl-shaders': (url) => (url.search ? [] : fileVersion('BSL_any.zip')),
      'zip-only': fileVersion('plugin.zip'),
      luckperms: [{ version_number: '5', files: [{ filename: 'LuckPerms.zip', url: 'https://cdn.modrinth.com/a.zip', primary: true }, { filename: 'LuckPerms.JAR', url: 'https://cdn.modrinth.com/l.jar', primary: false }] }],
    });
    await selectGame(page, '1.20.1', 'fabric');
    await page.click('#btn-mods-manager');
    await installButton(page, 'sodium').click();
    await page.waitForSelector('.toast:has-text("Ошибка установки: Подходящий файл для версии 1.20.1 не найден на Modrinth")');
    assert.equal(requests.filter((url) => url.pathname === '/v2/project/sodium/version').length, 1);

    await page.click('#chip-type-shaders');
    await installButton(page, 'bsl-shaders').click();
    await app.waitForCall('download_mod_file');
    assert.equal(app.callsOf('download_mod_file')[0].args.filename, 'BSL_any.zip');

    await page.click('#chip-type-plugins');
    await installButton(page, 'zip-only').click();
    await page.waitForSelector('.toast:has-text("Ошибка установки: Для этой версии нет плагина в формате JAR")');
    await installButton(page, 'luckperms').click();
    await app.waitForCall('download_mod_file', 2);
    const pluginCall = app.callsOf('download_mod_file')[1].args;
    assert.equal(pluginCall.filename, 'LuckPerms.JAR');
    assert.equal(pluginCall.subfolder, 'paper-1.21.1');
    const pluginVersions = requests.find((url) => url.pathname === '/v2/project/luckperms/version');
    assert.deepEqual(JSON.parse(pluginVersions.searchParams.get('loaders')), ['paper', 'spigot', 'bukkit']);
    assert.deepEqual(JSON.parse(pluginVersions.searchParams.get('game_versions')), ['1.21.1']);
  });
});

test('catalogue text, installed names and file names with markup are shown literally', async () => {
  const hostile = '<img src=x onerror="document.body.dataset.owned=1">';
  HITS.mod = [
    hit('evil', hostile, { description: '<b>bold</b> & <script>alert(1)</script>', author: '<i>me</i>', downloads: 999999 }),
    hit('sodium', 'Sodium', { downloads: 1000000 }),
  ];
  const rows = [
    { filename: '<svg onload=alert(1)>.jar', name: '<u>Under</u>', enabled: true, size: 1536, modified: 0, loader: 'fabric' },
    { filename: 'sodium-fabric-0.5.8+mc1.20.1.jar', name: 'Sodium', enabled: false, size: 0, modified: 0 },
    { filename: 'SODIUM-copy.jar', name: 'SODIUM', enabled: true, size: 10, modified: 0 },
  ];
  await withPage({ answers: { ...GAME_ANSWERS, list_mods: rows } }, async (app) => {
    const { page } = app;
    await routeCatalogue(app);
    await selectGame(page, '1.20.1', 'fabric');
    await page.click('#btn-mods-manager');
    await page.waitForSelector('.mod-card >> nth=1');
    assert.deepEqual(await page.locator('.mod-card-title').allTextContents(), [hostile, 'Sodium']);
    assert.equal(await page.locator('.mod-card-desc').first().textContent(), '<b>bold</b> & <script>alert(1)</script>');
    assert.equal(await page.locator('.mod-card-author').first().textContent(), 'автор: <i>me</i>');
    assert.equal(await page.locator('.mod-card-body *:not(div):not(p)').count(), 0);
    assert.deepEqual(await page.locator('.mod-card-downloads').allTextContents(), ['1000K', '1.0M']);
    assert.deepEqual(await buttonState(page, 'sodium'), { text: '✓ Установлен', progress: '', installing: false, disabled: true });
    assert.equal((await buttonState(page, 'evil')).text, 'Установить');

    await page.click('#tab-mods-installed');
    await page.waitForSelector('.installed-mod-item >> nth=1');
    assert.equal(await page.locator('.installed-mod-item').count(), 2, 'names differing in case show once');
    assert.deepEqual(await page.locator('.installed-mod-title').allTextContents(), ['<u>Under</u>', 'Sodium']);
    assert.equal(await page.locator('.installed-mod-title').first().getAttribute('title'), '<svg onload=alert(1)>.jar');
    assert.equal(await page.locator('.installed-mod-title *').count(), 0);
    assert.deepEqual(await page.locator('.installed-mod-meta').allTextContents(), ['1.5 КБ', '0 КБ']);
    assert.equal(await page.textContent('#installed-toolbar-count'), 'Установлено: 2');
    assert.equal(await page.textContent('#btn-toggle-all-category-text'), 'Отключить все');

    await page.locator('.installed-mod-delete').first().click();
    assert.equal(await page.innerHTML('#confirm-message'),
      'Вы действительно хотите удалить мод <b>&lt;u&gt;Under&lt;/u&gt;</b> (1.5 КБ)?');
    await page.click('#btn-confirm-cancel');
    assert.equal(await page.evaluate(() => document.body.dataset.owned ?? null), null);
  });
});
