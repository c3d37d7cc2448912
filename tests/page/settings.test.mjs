// Settings dialog: stored launch settings, the installed-versions card with sizes and removal, and the finished look.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, withOpenPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withOpenPage(browser, options, body);

const flags = (set = {}) => ({ installed: true, vanilla: false, fabric: false, forge: false, neoforge: false, optifine: false, ...set });
const MANIFEST = {
  latest: { release: '1.21.4', snapshot: '24w46a' },
  versions: [
    { id: '24w46a', type: 'snapshot', url: 'https://piston-meta.mojang.com/v1/24w46a.json', releaseTime: '2024-11-13T00:00:00+00:00' },
    { id: '1.21.4', type: 'release', url: 'https://piston-meta.mojang.com/v1/1.21.4.json', releaseTime: '2024-12-03T00:00:00+00:00' },
    { id: '1.20.1', type: 'release', url: 'https://piston-meta.mojang.com/v1/1.20.1.json', releaseTime: '2023-06-12T00:00:00+00:00' },
  ],
};

test('sizes are shown in binary units with one decimal', async () => {
  await withPage({}, async ({ page }) => {
    const sizes = [0, -5, null, 'x', 1, 1024, 1536, 1048576, 1073741824 * 2.25, 1024 ** 4 * 3];
    const shown = await page.evaluate((values) => import('/js/settings.js').then((m) => values.map(m.formatBytes)), sizes);
    assert.deepEqual(shown, ['0 МБ', '0 МБ', '0 МБ', '0 МБ', '1 Б', '1 КБ', '1.5 КБ', '1 МБ', '2.3 ГБ', '3072 ГБ']);
  });
});

test('the installed versions card lists flags and sizes, and removes a version after asking', async () => {
  let installedMap = {
    '1.20.1': flags({ vanilla: true, fabric: true, optifine: true }),
    '<b>evil</b>': flags({ forge: true }),
    '1.21.4': flags({ vanilla: true, installed: false }),
  };
  let deleteCall;
  await withPage({
    answers: {
      fetch_version_manifest: MANIFEST,
      get_installed_versions: () => installedMap,
      get_installed_version_sizes: { '1.20.1': 1536 * 1024 * 1024 },
    },
    prepare: (app) => { deleteCall = app.hold('delete_installed_version'); },
  }, async (app) => {
    const { page } = app;
    const refreshes = app.callsOf('get_installed_versions').length;
    await page.click('#btn-settings');
    await page.waitForSelector('.installed-version-item');
    assert.ok(app.callsOf('get_installed_versions').length > refreshes, 'opening refreshes the installed versions');
    const rows = await page.$$eval('.installed-version-item', (items) => items.map((item) => ({
      id: item.querySelector('.installed-version-id').textContent,
      tags: [...item.querySelectorAll('.version-tag')].map((tag) => tag.textContent),
      size: item.querySelector('.installed-version-size').textContent,
      title: item.querySelector('button').title,
    })));
    assert.deepEqual(rows, [
      { id: '1.20.1', tags: ['Vanilla', 'Fabric', 'OptiFine'], size: '1.5 ГБ', title: 'Удалить версию 1.20.1' },
      { id: '<b>evil</b>', tags: ['Forge'], size: '0 МБ', title: 'Удалить версию <b>evil</b>' },
    ]);
    assert.equal(await page.textContent('#installed-total-size'), '1.5 ГБ');
    await page.$eval('#installed-versions-list', (list) => list.scrollIntoView({ block: 'end' }));
    await app.screenshot('settings-installed-versions');

    // Unknown size, and a name that must stay text inside the question.
    const evilDelete = page.locator('.installed-version-item', { hasText: 'evil' }).locator('button');
    await evilDelete.click();
    await page.waitForSelector('#modal-confirm:not(.hidden)');
    assert.equal(await page.textContent('#confirm-message'), 'Удалить версию <b>evil</b> и освободить 0 МБ места на диске?');
    assert.equal(await page.getAttribute('#btn-confirm-ok', 'class'), 'btn btn-modal-danger');
    await page.click('#btn-confirm-cancel');
    assert.equal(app.callsOf('delete_installed_version').length, 0);

    await evilDelete.click();
    await page.click('#btn-confirm-ok');
    const failing = await deleteCall.next();
    assert.deepEqual(failing.args, { gameDir: '/home/player/.minecraft', versionId: '<b>evil</b>' });
    assert.equal(await evilDelete.textContent(), 'Удаление...');
    assert.equal(await evilDelete.isDisabled(), true);
    failing.reject('Storage error: версия занята');
    await page.waitForSelector('.toast.error:has-text("Ошибка при удалении версии: Storage error: версия занята")');
    assert.equal(await evilDelete.textContent(), 'Удалить');
    assert.equal(await evilDelete.isEnabled(), true);

    await evilDelete.click();
    await page.click('#btn-confirm-ok');
    installedMap = { '1.20.1': installedMap['1.20.1'] };
    (await deleteCall.next()).resolve(null);
    await page.waitForSelector('.toast.success:has-text("Версия <b>evil</b> успешно удалена")');
    await page.waitForFunction(() => document.querySelectorAll('.installed-version-item').length === 1);
    assert.equal(await page.locator('#version-select option', { hasText: 'evil' }).count(), 0, 'the version list follows');

    installedMap = {};
    await page.click('#modal-settings .modal-close');
    await page.click('#btn-settings');
    await page.waitForSelector('.installed-versions-empty');
    assert.equal(await page.textContent('#installed-versions-list'), 'Нет установленных версий на диске');
    assert.equal(await page.textContent('#installed-total-size'), '0 МБ');
  });
});

test('settings are stored on save or at once for the switches, and the launch uses them', async () => {
  const account = { uuid: 'a1', username: 'Alex', type: 'offline' };
  await withPage({
    storage: { quick_server: 'old.example.org', extra_jvm_args: '-Xss2m', selected_version: '1.20.1', show_snapshots: 'false' },
    answers: { list_accounts: [account], fetch_version_manifest: MANIFEST, get_installed_versions: { '1.20.1': flags({ vanilla: true }) } },
  }, async (app) => {
    const { page } = app;
    await page.click('#btn-settings');
    assert.equal(await page.inputValue('#quick-server-input'), 'old.example.org');
    assert.equal(await page.inputValue('#extra-jvm-args'), '-Xss2m');
    assert.equal(await page.isChecked('#toggle-mod-isolation'), true);

    await page.click('label:has(#toggle-snapshots)');
    assert.equal((await app.storage()).show_snapshots, 'true');
    assert.ok(await page.locator('#version-select option', { hasText: '24w46a' }).count() === 1, 'snapshots appear at once');
    await page.click('label:has(#toggle-mod-isolation)');
    assert.equal((await app.storage()).isolate_mods, 'false');

    await page.fill('#extra-jvm-args', '  -XX:+UseG1GC  ');
    await page.fill('#quick-server-input', '   ');
    assert.equal((await app.storage()).extra_jvm_args, '-Xss2m', 'edits count only after saving');
    await page.click('#btn-settings-save');
    await page.waitForSelector('.toast.success:has-text("Настройки сохранены")');
    assert.equal(await page.isVisible('#modal-settings'), false);
    const stored = await app.storage();
    assert.equal(stored.extra_jvm_args, '-XX:+UseG1GC');
    assert.equal(stored.quick_server, '');

    await page.click('#btn-play');
    const launch = await app.waitForCall('launch_game');
    assert.equal(launch.args.server, null);
    assert.equal(launch.args.extraJvmArgs, '-XX:+UseG1GC');
    assert.equal(launch.args.isolateMods, false);
  });
});

test('screenshots of the settings, the console and the install progress', async () => {
  const account = { uuid: 'a1', username: 'Alex', type: 'offline' };
  await withPage({
    storage: { selected_version: '1.20.1' },
    answers: {
      list_accounts: [account],
      fetch_version_manifest: MANIFEST,
      fetch_fabric_versions: [{ loader: { version: '0.16.9' } }],
      get_installed_versions: { '1.20.1': flags({ vanilla: true, fabric: true }), '1.21.4': flags({ vanilla: true }) },
      get_installed_version_sizes: { '1.20.1': 734003200, '1.21.4': 512000000 },
    },
  }, async (app) => {
    const { page } = app;
    await page.click('#loader-select ~ .custom-select-trigger');
    await page.click('#loader-select ~ .custom-select-menu .custom-select-item[data-value="fabric"]');
    await app.emit('download-status', { status: 'Загрузка библиотек...' });
    await app.emit('download-progress', { file: 'libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar', files_done: 214, files_total: 530, status: 'verified' });
    await app.screenshot('main-install-progress');

    await page.click('#btn-settings');
    await page.waitForSelector('.installed-version-item');
    await page.$eval('#installed-versions-list', (list) => list.scrollIntoView({ block: 'end' }));
    await app.screenshot('settings-dialog');
    await page.click('#modal-settings .modal-close');

    await page.evaluate(() => import('/js/logs.js').then((m) => m.onGameLaunchStarted('1.20.1', 'fabric')));
    await page.evaluate(() => {
      const lines = [
        ['[12:00:01] [main/INFO]: [INFO] Loading Minecraft 1.20.1 with Fabric Loader 0.16.9', 'stdout'],
        ['[12:00:02] [main/WARN]: [WARN] Mod resolution found a missing optional dependency', 'stdout'],
        ['[12:00:02] [main/DEBUG]: [DEBUG] Reloading ResourceManager', 'stdout'],
        ['Exception in thread "main" java.lang.OutOfMemoryError: Java heap space', 'stderr'],
        ['\tat net.minecraft.client.main.Main.main(Main.java:211)', 'stderr'],
      ];
      for (const [text, stream] of lines) window.__qvEmit('game-log', { stream, text });
    });
    await app.emit('game-exit', { code: 1, success: false, remaining_count: 0 });
    await page.click('#btn-open-logs');
    await app.screenshot('console-crash');
  });
});
