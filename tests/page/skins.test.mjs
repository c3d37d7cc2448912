// Skin panel: the front view drawn from the skin's rectangles, and the upload, reset and badge flow.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, withOpenPage } from './harness.mjs';
import { paintSkin } from './fixtures/png.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withOpenPage(browser, options, body);

const HEAD = [200, 0, 0];
const HAT = [0, 0, 200];
const BODY = [0, 200, 0];
const BODY_LAYER = [200, 200, 0];
const ARM_EDGE = [255, 128, 0];
const ARM = [128, 64, 0];
const ARM_LAST = [10, 10, 10];
const LEFT_ARM = [0, 128, 255];
const LEG_EDGE = [255, 0, 255];
const LEG = [128, 0, 128];
const LEFT_LEG = [0, 255, 255];
const NOTHING = 'transparent';

// Every region painted apart, so each sampled unit tells which source it came from.
const SKIN_RECTANGLES = [
  { rect: [8, 8, 8, 8], colour: HEAD },
  { rect: [40, 8, 1, 1], colour: HAT },
  { rect: [20, 20, 8, 12], colour: BODY },
  { rect: [20, 36, 1, 1], colour: BODY_LAYER },
  { rect: [44, 20, 1, 12], colour: ARM_EDGE },
  { rect: [45, 20, 2, 12], colour: ARM },
  { rect: [47, 20, 1, 12], colour: ARM_LAST },
  { rect: [36, 52, 4, 12], colour: LEFT_ARM },
  { rect: [4, 20, 1, 12], colour: LEG_EDGE },
  { rect: [5, 20, 3, 12], colour: LEG },
  { rect: [20, 52, 4, 12], colour: LEFT_LEG },
];

const ACCOUNT = { uuid: 'u-1', username: 'Painter', type: 'offline', skin_model: 'classic' };

// [unit x, unit y] of the 16 x 32 front view, and the colour expected there.
const NEW_FORMAT_CLASSIC = [
  [[4, 0], HAT], [[5, 1], HEAD],
  [[4, 8], BODY_LAYER], [[5, 9], BODY],
  [[0, 10], ARM_EDGE], [[1, 10], ARM], [[3, 10], ARM_LAST],
  [[12, 10], LEFT_ARM], [[15, 10], LEFT_ARM],
  [[4, 25], LEG_EDGE], [[5, 25], LEG], [[8, 25], LEFT_LEG], [[11, 25], LEFT_LEG],
];

const CASES = [
  { name: '64 x 64 classic', width: 64, height: 64, model: 'classic', expect: NEW_FORMAT_CLASSIC },
  { name: '128 x 128 classic, read at double size', width: 128, height: 128, model: 'classic', expect: NEW_FORMAT_CLASSIC },
  {
    name: '64 x 32 mirrors the right limbs and keeps only the hat layer',
    width: 64, height: 32, model: 'classic',
    expect: [
      [[4, 0], HAT], [[5, 1], HEAD],
      [[4, 8], BODY], [[5, 9], BODY],
      [[0, 10], ARM_EDGE], [[3, 10], ARM_LAST],
      [[12, 10], ARM_LAST], [[14, 10], ARM], [[15, 10], ARM_EDGE],
      [[4, 25], LEG_EDGE], [[8, 25], LEG], [[11, 25], LEG_EDGE],
    ],
  },
  {
    name: '64 x 64 slim: three columns, the viewer-left arm one unit further right',
    width: 64, height: 64, model: 'slim',
    expect: [
      [[0, 10], NOTHING], [[1, 10], ARM_EDGE], [[3, 10], ARM],
      [[12, 10], LEFT_ARM], [[14, 10], LEFT_ARM], [[15, 10], NOTHING],
      [[4, 8], BODY_LAYER],
    ],
  },
];

function sampleUnits(page, points) {
  return page.evaluate((units) => {
    const context = document.getElementById('skin-preview-canvas').getContext('2d');
    return units.map(([x, y]) => {
      const [r, g, b, a] = context.getImageData(x * 8 + 4, y * 8 + 4, 1, 1).data;
      return a === 0 ? 'transparent' : [r, g, b];
    });
  }, points);
}

async function expectCanvas(page, expected, label) {
  const points = expected.map(([point]) => point);
  const colours = expected.map(([, colour]) => colour);
  let sampled;
  for (let attempt = 0; attempt < 40; attempt += 1) {
    sampled = await sampleUnits(page, points);
    if (JSON.stringify(sampled) === JSON.stringify(colours)) break;
    await page.waitForTimeout(50);
  }
  assert.deepEqual(sampled, colours, label);
}

test('the front view samples each region of 64 x 64, 64 x 32 and 128 x 128 skins', async () => {
  await withPage({ answers: { list_accounts: [ACCOUNT] } }, async (app) => {
    for (const { name, width, height, model, expect } of CASES) {
      app.answer('get_account_skin', {
        uuid: ACCOUNT.uuid, has_custom_skin: true, skin_source: 'custom', skin_model: model,
        data_url: paintSkin(width, height, SKIN_RECTANGLES), width, height,
      });
      await app.page.click('#btn-skin-manager');
      // The same picture at another size samples alike, so wait for this answer's status first.
      const status = `✓ Установлен собственный скин (${width}x${height})`;
      await app.page.waitForFunction((text) => document.getElementById('skin-status-text').textContent === text, status)
        .catch(() => {});
      assert.equal(await app.page.textContent('#skin-status-text'), status);
      await expectCanvas(app.page, expect, name);
      await app.page.click('#modal-skin .modal-close');
    }
  });
});

test('switching to slim redraws at once with three-unit arms and stores the model', async () => {
  const skin = {
    uuid: ACCOUNT.uuid, has_custom_skin: true, skin_source: 'custom', skin_model: 'classic',
    data_url: paintSkin(64, 64, SKIN_RECTANGLES), width: 64, height: 64,
  };
  await withPage({ answers: { list_accounts: [ACCOUNT], get_account_skin: skin } }, async (app) => {
    await app.page.click('#btn-skin-manager');
    await expectCanvas(app.page, [[[0, 10], ARM_EDGE]], 'classic first');
    const hold = app.hold('set_account_skin_model');
    await app.page.click('#skin-model-slim');
    await expectCanvas(app.page, CASES[3].expect, 'slim before the answer');
    const call = await hold.next();
    assert.deepEqual(call.args, { uuid: ACCOUNT.uuid, model: 'slim' });
    call.resolve(null);
    await app.page.waitForSelector('.toast:has-text("Выбрана тонкая модель Alex (3px)")');
    assert.equal(await app.page.getAttribute('#skin-model-slim', 'class'), 'skin-model-btn active');
  });
});

test('an offline account goes from the default figure to its own skin and back', async () => {
  const uploaded = {
    uuid: ACCOUNT.uuid, has_custom_skin: true, skin_model: 'classic',
    data_url: paintSkin(64, 64, SKIN_RECTANGLES), width: 64, height: 64,
  };
  await withPage({ answers: { list_accounts: [ACCOUNT], select_skin_file: null } }, async (app) => {
    const { page } = app;
    assert.equal(await page.textContent('#sidebar-skin-badge'), 'Steve');
    await page.click('#btn-skin-manager');
    await expectCanvas(page, [[[5, 3], [0xb8, 0x7b, 0x5c]], [[4, 0], [0x27, 0x1b, 0x11]], [[4, 25], [0x2c, 0x35, 0x77]]], 'default figure');
    assert.equal(await page.textContent('#skin-status-text'), 'Оригинальный скин (Steve)');
    assert.equal(await page.isDisabled('#btn-skin-export'), true);
    assert.equal(await page.isDisabled('#btn-skin-reset'), true);

    await page.click('#btn-skin-upload');
    await app.waitForCall('select_skin_file');
    await app.settle();
    assert.equal(app.callsOf('save_account_skin').length, 0, 'a cancelled dialog changes nothing');
    assert.equal(await page.locator('.toast').count(), 0);

    app.answer('select_skin_file', '/home/player/skin.png');
    app.answer('save_account_skin', uploaded);
    await page.click('#btn-skin-upload');
    await page.waitForSelector('.toast:has-text("Скин успешно установлен!")');
    assert.deepEqual(app.callsOf('save_account_skin')[0].args, { uuid: ACCOUNT.uuid, skinPath: '/home/player/skin.png', model: 'classic' });
    await expectCanvas(page, [[[5, 1], HEAD]], 'uploaded skin');
    assert.equal(await page.textContent('#sidebar-skin-badge'), 'Свой');
    assert.equal(await page.isDisabled('#btn-skin-reset'), false);

    app.answer('save_account_skin', { reject: 'Skin must be 64x64, 64x32 or 128x128' });
    await page.click('#btn-skin-upload');
    await page.waitForSelector('.toast:has-text("Ошибка загрузки скина: Skin must be 64x64, 64x32 or 128x128")');
    assert.equal(await page.isVisible('#skin-preview-loading'), false);

    await page.click('#btn-skin-reset');
    await page.waitForSelector('.toast:has-text("Скин сброшен на стандартный")');
    assert.equal(await page.textContent('#sidebar-skin-badge'), 'Steve');
    await expectCanvas(page, [[[5, 3], [0xb8, 0x7b, 0x5c]]], 'default figure after reset');
    assert.equal(await page.isDisabled('#btn-skin-export'), true);
  });
});

test('a Microsoft account without a readable remote skin keeps its official status', async () => {
  const microsoft = { uuid: 'm-1', username: 'Herobrine', type: 'microsoft', skin_model: 'classic' };
  await withPage({ answers: { list_accounts: [microsoft], get_account_skin: { reject: 'Network error: timed out' } } }, async (app) => {
    await app.page.click('#btn-skin-manager');
    await app.waitForCall('get_account_skin', 3);
    await app.page.waitForFunction(() => document.getElementById('skin-status-text').textContent === 'Официальный скин Microsoft / Mojang');
    await expectCanvas(app.page, [[[5, 3], [0xb8, 0x7b, 0x5c]]], 'default figure');
  });
});

test('the skin dialog needs an account', async () => {
  await withPage({}, async (app) => {
    await app.page.click('#btn-skin-manager');
    await app.page.waitForSelector('.toast:has-text("Сначала выберите или создайте аккаунт")');
    assert.equal(await app.page.isVisible('#modal-skin'), false);
  });
});
