// The page shell: start-up order, stored settings, title bar, dialog rules and the look at both window sizes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, withOpenPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withOpenPage(browser, options, body);

test('boot runs its steps in order, settles the folder and removes the old theme key', async () => {
  await withPage({
    storage: { game_dir: '/gone/.minecraft', ram_mb: '4096', tavisk_theme: 'ocean' },
    answers: { check_folder_exists: false, get_game_dir: '/home/player/.minecraft' },
  }, async (app) => {
    assert.deepEqual(app.commandNames().slice(0, 5),
      ['get_running_game_count', 'check_folder_exists', 'get_game_dir', 'get_system_ram_mb', 'list_accounts']);
    assert.deepEqual(app.callsOf('check_folder_exists')[0].args, { path: '/gone/.minecraft' });
    assert.equal(app.callsOf('get_game_dir')[0].args, null);
    const stored = await app.storage();
    assert.equal(stored.game_dir, '/home/player/.minecraft');
    assert.equal(stored.tavisk_theme, undefined);
    assert.equal(await app.page.inputValue('#game-dir-input'), '/home/player/.minecraft');
    assert.equal(await app.page.inputValue('#ram-slider'), '4096');
    const primary = await app.page.evaluate(() => document.documentElement.style.getPropertyValue('--color-primary'));
    assert.equal(primary, '#a78bfa');
  });
});

test('each boot step waits for the one before it', async () => {
  let gameDir;
  let ram;
  const prepare = (app) => {
    gameDir = app.hold('get_game_dir');
    ram = app.hold('get_system_ram_mb');
  };
  await withPage({ waitForBoot: false, prepare }, async (app) => {
    const folder = await gameDir.next();
    assert.equal(app.callsOf('get_system_ram_mb').length, 0);
    folder.resolve('/srv/mc');
    (await ram.next()).resolve(8192);
    await app.waitForBoot();
    assert.equal((await app.storage()).game_dir, '/srv/mc');
    assert.equal(await app.page.getAttribute('#ram-slider', 'max'), '7680');
  });
});

test('memory maximum and recommended value follow the machine', async () => {
  const cases = [
    { total: 8192, max: '7680', value: '2048', preset: '16G', afterPreset: '7680' },
    { total: 65536, max: '32768', value: '4096', preset: '2G', afterPreset: '2048' },
    { total: 1500, max: '988', value: '512', preset: '4G', afterPreset: '768' },
  ];
  for (const { total, max, value, preset, afterPreset } of cases) {
    await withPage({ answers: { get_system_ram_mb: total } }, async (app) => {
      assert.equal(await app.page.getAttribute('#ram-slider', 'max'), max, `max for ${total}`);
      assert.equal(await app.page.inputValue('#ram-slider'), value, `recommended for ${total}`);
      assert.equal((await app.storage()).ram_mb, undefined, 'the recommended value is not stored');
      await app.page.click('#btn-settings');
      await app.page.click(`.ram-preset:text-is("${preset}")`);
      assert.equal(await app.page.textContent('#ram-value'), afterPreset);
      assert.equal((await app.storage()).ram_mb, afterPreset);
    });
  }
});

test('title bar buttons and dragging invoke the window commands', async () => {
  await withPage({}, async (app) => {
    for (const [button, command] of [['#btn-minimize', 'win_minimize'], ['#btn-maximize', 'win_maximize'], ['#btn-close', 'win_close']]) {
      await app.page.click(button);
      const call = await app.waitForCall(command);
      assert.equal(call.args, null);
    }
    assert.equal(app.callsOf('win_drag').length, 0, 'pressing a window button does not drag');
    await app.page.mouse.move(400, 20);
    await app.page.mouse.down();
    await app.page.mouse.up();
    await app.waitForCall('win_drag');
  });
});

test('a failed event registration leaves the rest of the page working', async () => {
  const session = await openPage(browser, { prepare: (app) => app.failListen('game-started') });
  try {
    await session.emit('game-exit', { remaining_count: 0, success: true });
    await session.page.waitForSelector('.toast:has-text("Сессия Minecraft завершена")');
  } finally {
    await session.close();
  }
});

test('running games change the play label', async () => {
  const account = { uuid: 'a1', username: 'Alex', type: 'offline' };
  await withPage({ answers: { list_accounts: [account], get_running_game_count: 1 } }, async (app) => {
    await app.page.waitForFunction(() => document.querySelector('#play-label').textContent === 'В ИГРЕ');
    await app.emit('game-started', { running_count: 2 });
    assert.equal(await app.page.textContent('#play-label'), 'В ИГРЕ (2)');
    await app.emit('game-exit', { success: false });
    await app.emit('game-exit', { success: false });
    await app.emit('game-exit', { success: false });
    assert.equal(await app.page.textContent('#play-label'), 'СКАЧАТЬ И ИГРАТЬ');
    assert.equal(await app.page.locator('.toast:has-text("Сессия Minecraft завершена")').count(), 0,
      'a failed exit shows no session-ended notice');
  });
});

test('Escape closes the topmost dialog once per press; the backdrop closes only from outside the box', async () => {
  await withPage({}, async (app) => {
    const { page } = app;
    await page.click('#btn-settings');
    const answer = page.evaluate(() => import('/js/confirm.js').then((m) => m.showConfirm({ title: 'Вопрос' })));
    await page.waitForSelector('#modal-confirm:not(.hidden)');

    await page.keyboard.down('Escape');
    await page.keyboard.down('Escape'); // auto-repeat of a held key
    await page.keyboard.up('Escape');
    assert.equal(await answer, false);
    assert.equal(await page.isVisible('#modal-settings'), true);

    await page.click('#modal-settings .modal-box', { position: { x: 30, y: 30 } });
    assert.equal(await page.isVisible('#modal-settings'), true);
    await page.mouse.click(5, 300);
    assert.equal(await page.isVisible('#modal-settings'), false);

    await page.click('#btn-open-logs');
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#modal-logs'), false);
  });
});

test('sidebar and title bar shrink in the smallest window and the play button stays visible', async () => {
  const sizes = [
    { width: 900, height: 600, sidebar: 265, titlebar: 40 },
    { width: 1000, height: 650, sidebar: 265, titlebar: 40 },
    { width: 1280, height: 800, sidebar: 282, titlebar: 46 },
  ];
  for (const { width, height, sidebar, titlebar } of sizes) {
    await withPage({ viewport: { width, height } }, async (app) => {
      const box = async (selector) => app.page.locator(selector).boundingBox();
      assert.equal((await box('.sidebar')).width, sidebar);
      assert.equal((await box('#titlebar')).height, titlebar);
      const play = await box('#btn-play');
      assert.ok(play.y >= 0 && play.y + play.height <= height, `play button inside ${width}x${height}`);
      assert.ok(play.x + play.width <= width);
    });
  }
});

test('the banner moves in steps and rests while the window is hidden or a dialog is open', async () => {
  await withPage({}, async (app) => {
    const { page } = app;
    const motion = () => page.evaluate(() => ['.hero-image', '.hero-halo'].map((selector) => {
      const style = getComputedStyle(document.querySelector(selector));
      return `${style.animationDuration} ${style.animationTimingFunction} ${style.animationPlayState}`;
    }));
    const setHidden = (hidden) => page.evaluate((value) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => value });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    const running = ['7s steps(3, jump-none) running', '8s steps(3, jump-none) running'];
    const paused = ['7s steps(3, jump-none) paused', '8s steps(3, jump-none) paused'];

    assert.deepEqual(await motion(), running);
    await setHidden(true);
    assert.deepEqual(await motion(), paused, 'minimised');
    await setHidden(false);
    assert.deepEqual(await motion(), running, 'shown again');
    await page.click('#btn-open-logs');
    assert.deepEqual(await motion(), paused, 'under the console');
    await page.keyboard.press('Escape');
    assert.deepEqual(await motion(), running, 'console closed');
  });
});

test('with reduced motion the banner picture stands still', async () => {
  await withPage({ reducedMotion: 'reduce' }, async (app) => {
    const duration = await app.page.$eval('.hero-image', (image) => getComputedStyle(image).animationDuration);
    assert.ok(parseFloat(duration) < 0.001, duration);
  });
});

test('text is selectable only in the game console', async () => {
  await withPage({}, async (app) => {
    const selectable = await app.page.evaluate(() => ['.hero-lead', '#logs-output', '#active-name']
      .map((selector) => getComputedStyle(document.querySelector(selector)).userSelect));
    assert.deepEqual(selectable, ['none', 'text', 'none']);
  });
});
