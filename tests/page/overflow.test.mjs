// Every text of every panel reads whole at the window's default and minimum size: nothing is cut by an
// ellipsis, a clipping box or the window's edge, unless its tooltip holds the whole text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, withOpenPage } from './harness.mjs';

const SIZES = [{ width: 1000, height: 650 }, { width: 900, height: 600 }];

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// Runs in the page: each shown text node, field value and placeholder that does not fit.
function findCutTexts() {
  const cut = [];
  const scrolls = (value) => value === 'auto' || value === 'scroll';
  const titled = (element, text) => {
    for (let at = element; at; at = at.parentElement) if (at.title?.includes(text)) return true;
    return false;
  };
  const describe = (element) => `${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ''}`
    + `${element.classList.length ? `.${[...element.classList].join('.')}` : ''}`;
  // The boxes that clip what lies outside them. Text in a box that scrolls shows on scrolling, so in that
  // direction only the boxes up to the first scrolling one count.
  const clipOf = (element, rect) => {
    let checkX = true;
    let checkY = true;
    for (let at = element; at && (checkX || checkY); at = at.parentElement) {
      const style = getComputedStyle(at);
      const root = at === document.documentElement;
      const box = at.getBoundingClientRect();
      const left = box.left + at.clientLeft;
      const top = box.top + at.clientTop;
      const width = root ? window.innerWidth : at.clientWidth;
      const height = root ? window.innerHeight : at.clientHeight;
      if (checkX && (root || style.overflowX !== 'visible') && (rect.left < left - 1 || rect.right > left + width + 1)) {
        if (!scrolls(style.overflowX)) return at;
      }
      if (checkY && (root || style.overflowY !== 'visible') && (rect.top < top - 1 || rect.bottom > top + height + 1)) {
        if (!scrolls(style.overflowY)) return at;
      }
      if (scrolls(style.overflowX)) checkX = false;
      if (scrolls(style.overflowY)) checkY = false;
    }
    return null;
  };

  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    const element = node.parentElement;
    if (!text || element.closest('select, script, style, svg') || !element.checkVisibility({ visibilityProperty: true })) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = [...range.getClientRects()].filter((rect) => rect.width > 0 && rect.height > 0);
    let clip = rects.map((rect) => clipOf(element, rect)).find(Boolean);
    if (!clip && getComputedStyle(element).textOverflow === 'ellipsis' && element.scrollWidth > element.clientWidth) clip = element;
    if (clip && !titled(element, text)) cut.push(`"${text}" in ${describe(element)}, cut by ${describe(clip)}`);
  }

  // Field texts are drawn inside the field, which cuts them at its content box.
  const canvas = document.createElement('canvas').getContext('2d');
  for (const field of document.querySelectorAll('input:not([type=checkbox]):not([type=range]), textarea')) {
    if (!field.checkVisibility({ visibilityProperty: true })) continue;
    const style = getComputedStyle(field);
    const room = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    canvas.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    canvas.letterSpacing = style.letterSpacing === 'normal' ? '0px' : style.letterSpacing;
    for (const text of [field.value, field.value ? '' : field.placeholder]) {
      if (text && canvas.measureText(text).width > room + 1 && !titled(field, text)) {
        cut.push(`"${text}" in ${describe(field)}, wider than the field`);
      }
    }
  }
  return cut;
}

async function cutTexts(app, where) {
  await app.settle();
  await app.page.evaluate(() => document.fonts.ready);
  return (await app.page.evaluate(findCutTexts)).map((line) => `${where}: ${line}`);
}

// ---- What the panels show, at their longest ----

const ACCOUNTS = [
  { uuid: 'a1', username: 'Longest_Name_16c', type: 'microsoft', skin_model: 'classic' },
  { uuid: 'a2', username: 'WWWWWWWWWWWWWWWW', type: 'elyby', skin_model: 'slim' },
  { uuid: 'a3', username: 'Alex', type: 'offline', skin_model: 'classic' },
];
const MANIFEST = {
  latest: { release: '1.21.4', snapshot: '25w14craftmine' },
  versions: [
    { id: '25w14craftmine', type: 'snapshot', url: 'https://piston-meta.mojang.com/v1/a.json', releaseTime: '2025-04-01T00:00:00+00:00' },
    { id: '1.21.4', type: 'release', url: 'https://piston-meta.mojang.com/v1/b.json', releaseTime: '2024-12-03T00:00:00+00:00' },
    { id: '1.20.1', type: 'release', url: 'https://piston-meta.mojang.com/v1/c.json', releaseTime: '2023-06-12T00:00:00+00:00' },
  ],
};
const INSTALLED = {
  '1.20.1': { installed: true, vanilla: true, fabric: true, forge: true, neoforge: true, optifine: true },
  '1.20.1-forge-47.3.12': { installed: true, vanilla: false, fabric: false, forge: true, neoforge: false, optifine: false },
  // A player's own folder name, at the 64 bytes a version id may have.
  'Fabulously Optimized 1.20.1 with shaders and maps for the weekend': { installed: true, vanilla: true },
};
const ROWS = [
  { filename: 'sodium-fabric-0.5.11+mc1.20.1.jar', name: 'sodium-fabric-0.5.11+mc1.20.1', enabled: true, size: 1048576, modified: 1718000000, loader: 'neoforge' },
  { filename: 'Complementary Reimagined r5.2.2 for OptiFine and Iris.zip', name: 'Complementary Reimagined r5.2.2 for OptiFine and Iris', enabled: false, size: 2048, modified: 0, loader: null },
];
const CORS = { 'access-control-allow-origin': '*' };
const HITS = [
  {
    project_id: 'p1', slug: 'fabulously-optimized', title: 'Fabulously Optimized: the performance modpack for every machine',
    author: 'someone-with-a-long-name', description: 'Повышает частоту кадров и чинит графику. '.repeat(6),
    downloads: 123456789, categories: ['optimization', 'utility'],
  },
  { project_id: 'p2', slug: 'short', title: 'Short', author: 'a', description: 'd', downloads: 5, categories: [] },
];

const answers = {
  list_accounts: ACCOUNTS,
  get_installed_versions: INSTALLED,
  fetch_version_manifest: MANIFEST,
  fetch_forge_versions: ['47.3.12'],
  list_mods: ROWS,
  get_installed_version_sizes: [
    { id: '1.20.1-forge-47.3.12', size: 987654321, loader: 'forge' },
    { id: '1.20.1', size: 1024, loader: 'vanilla' },
  ],
  server_versions: ['1.21.4', '1.20.1'],
  server_status: { installed: true, eulaAccepted: false, running: false },
  microsoft_start_auth: { device_code: 'd', user_code: 'ABCD-EFGH', verification_uri: 'https://www.microsoft.com/link', interval: 5, expires_in: 900 },
  microsoft_poll_auth: null,
};
const storage = { active_account_uuid: 'a1', selected_version: '1.20.1', game_dir: '/home/player/.minecraft', show_snapshots: 'true' };

async function routeCatalogue(page) {
  await page.route('https://api.modrinth.com/**', (route) => route.fulfill({
    status: 200, headers: CORS, contentType: 'application/json', body: JSON.stringify({ hits: HITS }),
  }));
}

async function pick(page, selectId, value) {
  await page.click(`#${selectId} ~ .custom-select-trigger`);
  await page.click(`#${selectId} ~ .custom-select-menu .custom-select-item[data-value="${value}"]`);
}

async function closeTopmost(page) {
  await page.keyboard.press('Escape');
}

test('no text of the main window is cut, with the version field at its longest texts', async () => {
  for (const viewport of SIZES) {
    const at = `${viewport.width}x${viewport.height}`;
    const found = [];
    // No network and nothing installed: the version field's longest own text.
    await withOpenPage(browser, { viewport, answers: { fetch_version_manifest: { reject: 'Network error: timed out' } } }, async (app) => {
      found.push(...await cutTexts(app, `${at} offline`));
    });
    await withOpenPage(browser, { viewport, answers, storage }, async (app) => {
      const { page } = app;
      await pick(page, 'loader-select', 'neoforge');
      await app.emit('download-status', { status: 'Установка OptiFine...' });
      await app.emit('download-progress', {
        file: 'libraries/net/minecraftforge/forge/1.20.1-47.3.12/forge-1.20.1-47.3.12-universal.jar', files_done: 1234, files_total: 5678,
      });
      await page.evaluate(() => import('./js/toast.js').then(({ toast }) => toast(
        'Ошибка: Download error: Failed to download https://libraries.minecraft.net/net/minecraftforge/forge/1.20.1-47.3.12/forge-1.20.1-47.3.12-universal.jar: HTTP 503 Service Unavailable',
        'error', 60_000)));
      found.push(...await cutTexts(app, `${at} main`));
      await pick(page, 'version-select', 'Fabulously Optimized 1.20.1 with shaders and maps for the weekend');
      found.push(...await cutTexts(app, `${at} long version id`));
      for (const select of ['version-select', 'loader-select']) {
        await page.click(`#${select} ~ .custom-select-trigger`);
        found.push(...await cutTexts(app, `${at} ${select} menu`));
        await closeTopmost(page);
      }
    });
    assert.deepEqual(found, []);
  }
});

test('no text of the dialogs is cut: accounts, settings, console, skin and the confirmation', async () => {
  for (const viewport of SIZES) {
    const at = `${viewport.width}x${viewport.height}`;
    const found = [];
    await withOpenPage(browser, { viewport, answers, storage, clock: true }, async (app) => {
      const { page } = app;
      await page.click('#btn-switch-account');
      found.push(...await cutTexts(app, `${at} accounts`));
      await page.click('#btn-ms-login');
      await page.waitForSelector('#ms-step-code:not(.hidden)');
      found.push(...await cutTexts(app, `${at} accounts microsoft code`));
      await page.click('#tab-elyby');
      await page.click('.auth-fallback summary');
      await page.click('#btn-ely-login');
      found.push(...await cutTexts(app, `${at} accounts ely.by`));
      await page.click('#tab-offline');
      await page.click('#btn-offline-add');
      found.push(...await cutTexts(app, `${at} accounts offline`));
      await closeTopmost(page);

      await page.click('#btn-settings');
      await page.waitForSelector('.installed-version-item');
      found.push(...await cutTexts(app, `${at} settings`));
      await page.click('.installed-version-delete');
      await page.waitForSelector('#modal-confirm:not(.hidden)');
      found.push(...await cutTexts(app, `${at} confirmation`));
      await closeTopmost(page);
      await closeTopmost(page);

      await page.click('#btn-open-logs');
      await app.emit('game-log', { stream: 'stderr', text: `[main/ERROR]: ${'очень длинная строка без пробелов_'.repeat(8)}` });
      found.push(...await cutTexts(app, `${at} console`));
      await closeTopmost(page);

      await page.click('#btn-skin-manager');
      await page.waitForSelector('#modal-skin:not(.hidden)');
      found.push(...await cutTexts(app, `${at} skin`));
    });
    assert.deepEqual(found, []);
  }
});

test('no text of the content manager and the server panel is cut, in any category and tab', async () => {
  for (const viewport of SIZES) {
    const at = `${viewport.width}x${viewport.height}`;
    const found = [];
    await withOpenPage(browser, { viewport, answers, storage }, async (app) => {
      const { page } = app;
      await routeCatalogue(page);
      await pick(page, 'loader-select', 'forge');
      await page.click('#btn-mods-manager');
      for (const category of ['mods', 'shaders', 'resourcepacks', 'maps', 'modpacks', 'plugins']) {
        await page.click(`#chip-type-${category}`);
        await page.click('#tab-mods-catalog');
        await page.waitForSelector('#mods-catalog-grid .mod-card, #mods-catalog-empty:not(.hidden)');
        found.push(...await cutTexts(app, `${at} ${category} catalogue`));
        await page.click('#tab-mods-installed');
        await page.waitForSelector('#installed-mods-list .installed-mod-item');
        found.push(...await cutTexts(app, `${at} ${category} installed`));
      }
      for (const platform of ['spigot', 'purpur']) {
        await pick(page, 'server-platform', platform);
        await page.waitForSelector('#server-eula-wrap:not(.hidden)');
        found.push(...await cutTexts(app, `${at} server ${platform}`));
      }
      await app.emit('server-log', { serverId: 'purpur-1.21.4', line: '[12:00:00 INFO]: Done (3.2s)! For help, type "help"' });
      found.push(...await cutTexts(app, `${at} server console`));
    });
    assert.deepEqual(found, []);
  }
});
