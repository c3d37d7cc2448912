// Version and loader picker: list order and groups, search, loader answers and their fallbacks, install progress.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, withOpenPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withOpenPage(browser, options, body);

const SAME_DAY = '2023-06-07T09:00:00+00:00';
const entry = (id, type = 'release', releaseTime = SAME_DAY) => ({ id, type, url: `https://piston-meta.mojang.com/v1/${id}.json`, time: releaseTime, releaseTime, sha1: '' });
const installed = (flags = {}) => ({ installed: true, vanilla: true, fabric: false, forge: false, neoforge: false, optifine: false, ...flags });

const MANIFEST = {
  latest: { release: '1.20.10', snapshot: '24w46a' },
  versions: [
    entry('1.20'),
    entry('1.20.9'),
    entry('1.8.9', 'release', '2015-12-09T00:00:00+00:00'),
    entry('1.20.10'),
    entry('24w46a', 'snapshot', '2024-11-13T00:00:00+00:00'),
    entry('23w13a', 'snapshot', '2023-03-29T00:00:00+00:00'),
    entry('1.21.4', 'release', '2024-12-03T00:00:00+00:00'),
  ],
};

const optionTexts = (page) => page.$$eval('#version-select option', (options) => options.map((o) => o.textContent));
const versionApi = (page, expression) => page.evaluate(`import('/js/versions.js').then((m) => ${expression})`);

test('versions are grouped and ordered newest first, digit runs compared as numbers', async () => {
  const cases = [
    {
      name: 'snapshots hidden: an installed snapshot and a version missing from the manifest still show',
      snapshots: 'false',
      expected: ['── Скачанные версии ──', '✓ 23w13a', '✓ 1.7.10-custom',
        '── Релизы ──', '1.21.4', '1.20.10', '1.20.9', '1.20', '1.8.9'],
    },
    {
      name: 'snapshots shown',
      snapshots: 'true',
      expected: ['── Скачанные версии ──', '✓ 23w13a', '✓ 1.7.10-custom',
        '── Релизы ──', '1.21.4', '1.20.10', '1.20.9', '1.20', '1.8.9', '── Снапшоты ──', '24w46a'],
    },
  ];
  for (const { name, snapshots, expected } of cases) {
    await withPage({
      storage: { show_snapshots: snapshots },
      answers: {
        fetch_version_manifest: MANIFEST,
        get_installed_versions: { '23w13a': installed(), '1.7.10-custom': installed(), '1.20.9': { ...installed(), installed: false } },
      },
    }, async ({ page }) => {
      assert.deepEqual(await optionTexts(page), expected, name);
      assert.equal(await page.inputValue('#version-select'), '23w13a', 'the first installed version is selected');
      const headings = await page.$$eval('#version-select option.select-group-header', (o) => o.every((x) => x.disabled));
      assert.equal(headings, true);
    });
  }
  await withPage({}, async ({ page }) => {
    const order = await versionApi(page, `[
      ['1.20.9', '1.20.10'], ['1.20', '1.20.9'], ['1.20.A', '1.20.a'],
    ].map(([a, b]) => Math.sign(m.compareVersionsDesc({ id: a }, { id: b })))`);
    assert.deepEqual(order, [1, 1, 0], 'without release times: 1.20.10 before 1.20.9 before 1.20; case ignored');
  });
});

test('a version missing from the manifest is launched without a URL and the stored choice is restored', async () => {
  await withPage({
    storage: { selected_version: '1.7.10-custom' },
    answers: { fetch_version_manifest: MANIFEST, get_installed_versions: { '1.7.10-custom': installed(), '1.20': installed() } },
  }, async ({ page }) => {
    assert.deepEqual(await versionApi(page, 'm.getSelectedVersion()'), { id: '1.7.10-custom', url: '' });
    assert.equal(await page.textContent('#version-badge'), '1.7.10-custom');
    assert.equal(await page.textContent('#install-status'), 'Установлено');
    assert.equal(await page.getAttribute('#install-status', 'class'), 'install-status is-installed');
  });
});

test('search groups matches with counts, honours the snapshots switch and never changes the selection', async () => {
  const cases = [
    { snapshots: 'false', query: '24w', expected: ['Версии не найдены'] },
    { snapshots: 'true', query: '24w', expected: ['── Снапшоты (1) ──', '24w46a'] },
    { snapshots: 'false', query: '1.20', expected: ['── Скачанные версии (1) ──', '✓ 1.20', '── Релизы (2) ──', '1.20.10', '1.20.9'] },
    { snapshots: 'false', query: 'W1', expected: ['── Скачанные версии (1) ──', '✓ 23w13a'] },
  ];
  for (const { snapshots, query, expected } of cases) {
    await withPage({
      storage: { show_snapshots: snapshots, selected_version: '1.21.4' },
      answers: { fetch_version_manifest: MANIFEST, get_installed_versions: { '1.20': installed(), '23w13a': installed() } },
    }, async ({ page }) => {
      await page.click('#version-select ~ .custom-select-trigger');
      await page.fill('.custom-select-search-input', query);
      assert.deepEqual(await optionTexts(page), expected, `${query} with snapshots ${snapshots}`);
      assert.equal((await versionApi(page, 'm.getSelectedVersion()')).id, '1.21.4');
      await page.keyboard.press('Escape');
      assert.equal(await page.inputValue('#version-select'), '1.21.4', 'closing restores the list and the choice');
      assert.equal((await optionTexts(page))[0], '── Скачанные версии ──');
    });
  }
  await withPage({
    answers: { fetch_version_manifest: MANIFEST },
  }, async (app) => {
    const { page } = app;
    await page.click('#version-select ~ .custom-select-trigger');
    await page.fill('.custom-select-search-input', '1.20.9');
    await page.keyboard.press('Enter');
    assert.equal((await versionApi(page, 'm.getSelectedVersion()')).id, '1.20.9', 'Enter picks the first match');
    assert.equal((await app.storage()).selected_version, '1.20.9');
    assert.equal(await page.inputValue('#version-select'), '1.20.9');
  });
});

test('only the latest loader answer for the still-selected version and loader takes effect', async () => {
  let fabric;
  let forge;
  await withPage({
    storage: { selected_version: '1.20.10' },
    answers: { fetch_version_manifest: MANIFEST },
    prepare: (app) => { fabric = app.hold('fetch_fabric_versions'); forge = app.hold('fetch_forge_versions'); },
  }, async (app) => {
    const { page } = app;
    const pick = async (loader) => {
      await page.click('#loader-select ~ .custom-select-trigger');
      await page.click(`#loader-select ~ .custom-select-menu .custom-select-item[data-value="${loader}"]`);
    };
    await pick('fabric');
    await pick('forge');
    await pick('fabric');
    const firstFabric = await fabric.next();
    const forgeCall = await forge.next();
    const lastFabric = await fabric.next();
    assert.deepEqual(lastFabric.args, { mcVersion: '1.20.10' });
    lastFabric.resolve([{ loader: { version: '0.16.9', stable: true } }]);
    await page.waitForFunction(() => document.querySelector('#fabric-loader-select').value === '0.16.9');
    // Older answers arrive late and are ignored, including an empty list that would reset the loader.
    firstFabric.resolve([{ loader: { version: '0.14.0' } }]);
    forgeCall.resolve([]);
    await app.settle();
    assert.equal(await versionApi(page, 'm.getSelectedFabricLoader()'), '0.16.9');
    assert.equal(await versionApi(page, 'm.getSelectedForgeVersion()'), null);
    assert.equal(await page.inputValue('#loader-select'), 'fabric');
    assert.equal(await page.locator('.toast').count(), 0);
    assert.equal(await page.textContent('#version-badge'), '1.20.10 · Fabric');
    assert.equal(await page.getAttribute('#version-badge', 'class'), 'version-badge is-fabric');
  });
});

test('loader answers fall back to Vanilla unless that loader is installed', async () => {
  const cases = [
    { name: 'empty Fabric list', loader: 'fabric', answer: [], installedFlags: {},
      toast: 'Fabric недоступен для MC 1.20.10. Сброшено на Vanilla.', type: 'warning', after: 'vanilla', value: null },
    { name: 'failed Forge list, Forge installed', loader: 'forge', answer: { reject: 'Network error: offline' }, installedFlags: { forge: true },
      toast: 'Оффлайн: используется установленный Forge', type: 'info', after: 'forge', value: null },
    { name: 'failed NeoForge list, not installed', loader: 'neoforge', answer: { reject: 'Network error: offline' }, installedFlags: {},
      toast: 'Не удалось загрузить версии NeoForge', type: 'error', after: 'vanilla', value: null },
    { name: 'Fabric version holding a space is refused', loader: 'fabric', answer: [{ loader: { version: '0.16 .9' } }], installedFlags: {},
      toast: null, after: 'fabric', value: null },
    { name: 'Fabric entry without a loader object', loader: 'fabric', answer: [{ version: '0.15.1' }], installedFlags: {},
      toast: null, after: 'fabric', value: '0.15.1' },
    { name: 'Forge takes the first text', loader: 'forge', answer: ['47.3.0', '47.2.0'], installedFlags: {},
      toast: null, after: 'forge', value: '47.3.0' },
  ];
  const getter = { fabric: 'getSelectedFabricLoader', forge: 'getSelectedForgeVersion', neoforge: 'getSelectedNeoForgeVersion' };
  for (const c of cases) {
    await withPage({
      storage: { selected_version: '1.20.10' },
      answers: {
        fetch_version_manifest: MANIFEST,
        get_installed_versions: { '1.20.10': installed(c.installedFlags) },
        [`fetch_${c.loader}_versions`]: c.answer,
      },
    }, async (app) => {
      const { page } = app;
      await page.click('#loader-select ~ .custom-select-trigger');
      await page.click(`#loader-select ~ .custom-select-menu .custom-select-item[data-value="${c.loader}"]`);
      await app.waitForCall(`fetch_${c.loader}_versions`);
      await versionApi(page, 'm.waitForLoaderVersions()');
      if (c.toast) {
        await page.waitForSelector(`.toast.${c.type}:has-text("${c.toast}")`);
      } else {
        assert.equal(await page.locator('.toast').count(), 0, c.name);
      }
      assert.equal(await page.inputValue('#loader-select'), c.after, c.name);
      assert.equal(await versionApi(page, `m.${getter[c.loader]}()`), c.value, c.name);
      if (c.after === 'vanilla') {
        assert.equal(await page.textContent('#version-badge'), '1.20.10', c.name);
        assert.equal(await page.textContent('#install-status'), 'Установлено', 'the vanilla install state');
        assert.equal(await page.textContent('#loader-select ~ .custom-select-trigger .custom-select-label'), 'Vanilla');
      }
    });
  }
});

test('loader texts mark what is installed for the selected version', async () => {
  await withPage({
    storage: { selected_version: '1.20.10' },
    answers: { fetch_version_manifest: MANIFEST, get_installed_versions: { '1.20.10': installed({ fabric: true }) } },
  }, async ({ page }) => {
    const texts = await page.$$eval('#loader-select option', (options) => options.map((o) => o.textContent));
    assert.deepEqual(texts, ['Vanilla  ✓', 'Fabric  ✓', 'Forge', 'NeoForge', 'OptiFine']);
  });
});

test('without the manifest the installed versions are offered, or the page says there is nothing', async () => {
  await withPage({
    storage: { selected_version: '1.20' },
    answers: { fetch_version_manifest: { reject: 'Network error: dns' }, get_installed_versions: { '1.20': installed(), '1.20.10': installed() } },
  }, async ({ page }) => {
    assert.deepEqual(await optionTexts(page), ['── Скачанные версии ──', '✓ 1.20.10', '✓ 1.20']);
    assert.equal(await page.inputValue('#version-select'), '1.20');
    await page.waitForSelector('.toast.info:has-text("Оффлайн режим: загружены установленные версии")');
  });
  await withPage({
    answers: { fetch_version_manifest: { reject: 'Network error: dns' } },
  }, async ({ page }) => {
    assert.deepEqual(await optionTexts(page), ['Нет сети и установленных версий']);
    await page.waitForSelector('.toast.error:has-text("Не удалось загрузить версии: Network error: dns")');
    assert.equal(await page.textContent('#version-badge'), '—');
    assert.equal(await page.isVisible('#install-status'), false);
  });
});

test('install progress counts files; OptiFine shows a moving stripe; only the exact completion text fills the bar', async () => {
  await withPage({}, async (app) => {
    const { page } = app;
    const bar = () => page.$eval('#progress-bar', (el) => ({ width: el.style.width, stripe: el.classList.contains('indeterminate') }));
    await app.emit('download-progress', { file: 'client.jar', downloaded: 10, total: 20, files_done: 3, files_total: 8, status: 'verified' });
    assert.equal(await page.isVisible('#progress-area'), true);
    assert.deepEqual(await bar(), { width: '38%', stripe: false });
    assert.equal(await page.textContent('#progress-count'), '3 / 8');
    assert.equal(await page.textContent('#progress-file'), 'client.jar');

    await app.emit('download-status', { status: 'download complete!' });
    assert.deepEqual(await bar(), { width: '38%', stripe: false }, 'other letter case only changes the text');
    assert.equal(await page.textContent('#progress-status'), 'download complete!');
    await app.emit('download-status', { status: 'Download complete!' });
    assert.deepEqual(await bar(), { width: '100%', stripe: false });
    assert.equal(await page.textContent('#progress-file'), '');

    await app.emit('download-status', { status: 'Установка OptiFine...' });
    assert.equal((await bar()).stripe, true);
    assert.equal(await page.textContent('#progress-count'), '');
    await app.emit('download-progress', { file: '<b>x</b>.jar', files_done: 0, files_total: 0 });
    assert.deepEqual(await bar(), { width: '0%', stripe: false });
    assert.equal(await page.textContent('#progress-file'), '<b>x</b>.jar');
    await app.emit('download-status', {});
    assert.equal(await page.textContent('#progress-status'), '');
  });
});

test('while the folder is typed only the newest installed-versions answer counts', async () => {
  let reads;
  await withPage({
    answers: { fetch_version_manifest: MANIFEST },
  }, async (app) => {
    const { page } = app;
    reads = app.hold('get_installed_versions');
    await page.click('#btn-settings');
    const onOpen = await reads.next();
    await page.fill('#game-dir-input', '/games/old');
    const older = await reads.next();
    await page.fill('#game-dir-input', '/games/new');
    const newer = await reads.next();
    assert.deepEqual(newer.args, { gameDir: '/games/new' });
    newer.resolve({ '1.20.9': installed() });
    await page.waitForFunction(() => document.querySelector('#version-select option[value="1.20.9"]')?.textContent === '✓ 1.20.9');
    older.resolve({ '1.20': installed() });
    onOpen.resolve({});
    await app.settle();
    assert.deepEqual(await versionApi(page, 'Object.keys(m.getInstalledMap())'), ['1.20.9']);
    assert.equal(await page.textContent('#version-select option[value="1.20"]'), '1.20');
  });
});
