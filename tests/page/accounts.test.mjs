// Accounts panel: Microsoft polling on a fake clock, Ely.by and offline sign-in, removal, avatars and untrusted names.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchBrowser, withOpenPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withOpenPage(browser, options, body);

const START = { device_code: 'dev-code', user_code: 'QV-CODE1', verification_uri: 'https://www.microsoft.com/link' };
const RECORD = { uuid: 'ms-1', username: 'Notch', type: 'microsoft', skin_model: 'classic' };

// Moves the page's fake clock, then lets the bridge round trips it started finish.
async function advance(app, ms) {
  await app.page.clock.runFor(ms);
  // The page's own frame and timer callbacks are fake now, so the wait is a real one.
  await sleep(100);
}

async function startMicrosoft(app, start) {
  app.answer('microsoft_start_auth', { ...START, ...start });
  await app.page.clock.pauseAt(Date.now() + 60_000);
  await app.page.click('#btn-switch-account');
  await app.page.click('#btn-ms-login');
  await app.waitForCall('open_url_cmd');
  await app.page.waitForSelector('#ms-step-code:not(.hidden)');
}

// The times, from the start, at which the page polled.
async function pollTimes(app, steps) {
  const times = [];
  let elapsed = 0;
  for (const step of steps) {
    const before = app.callsOf('microsoft_poll_auth').length;
    await advance(app, step);
    elapsed += step;
    if (app.callsOf('microsoft_poll_auth').length > before) times.push(elapsed);
  }
  return times;
}

test('Microsoft polling follows the interval, slows down by 5 s and gives up at expiry', async () => {
  const cases = [
    { name: 'interval 0 polls every 5 s', start: { interval: 0, expires_in: 600 }, answers: [null, null], steps: [4999, 1, 4999, 1], polls: [5000, 10000] },
    { name: 'missing interval polls every 5 s', start: { expires_in: 600 }, answers: [null], steps: [4999, 1], polls: [5000] },
    {
      name: 'interval 1 with two slow-downs reaches 11 s',
      start: { interval: 1, expires_in: 600 },
      answers: [{ poll_status: 'slow_down' }, { poll_status: 'slow_down' }, null],
      steps: [999, 1, 5999, 1, 10999, 1],
      polls: [1000, 7000, 18000],
    },
  ];
  for (const { name, start, answers, steps, polls } of cases) {
    await withPage({ clock: true }, async (app) => {
      const queue = [...answers];
      app.answer('microsoft_poll_auth', () => queue.shift() ?? null);
      await startMicrosoft(app, start);
      assert.deepEqual(await pollTimes(app, steps), polls, name);
      assert.deepEqual(app.callsOf('microsoft_poll_auth')[0].args, { deviceCode: 'dev-code' });
    });
  }

  await withPage({ clock: true }, async (app) => {
    app.answer('microsoft_poll_auth', null);
    await startMicrosoft(app, { interval: 300 });
    assert.deepEqual(await pollTimes(app, [300_000, 300_000, 300_000, 300_000]), [300_000, 600_000, 900_000],
      'without expires_in the sign-in ends after 900 s');
    await app.page.waitForSelector('.toast:has-text("Время авторизации истекло. Попробуйте снова.")');
    assert.equal(await app.page.isVisible('#ms-step-init'), true);
    assert.equal(await app.page.isDisabled('#btn-ms-login'), false);
    await advance(app, 600_000);
    assert.equal(app.callsOf('microsoft_poll_auth').length, 3);
  });
});

test('a start answer without a code to type is a failed start: the toast, and the button back', async () => {
  for (const userCode of ['', undefined]) {
    await withPage({ clock: true }, async (app) => {
      app.answer('microsoft_start_auth', { ...START, user_code: userCode });
      await app.page.click('#btn-switch-account');
      await app.page.click('#btn-ms-login');
      await app.page.waitForSelector('.toast.error:has-text("Ошибка: Microsoft authorization response is invalid")');
      assert.equal(await app.page.isDisabled('#btn-ms-login'), false);
      assert.equal(await app.page.isVisible('#ms-step-init'), true);
      assert.equal(await app.page.textContent('#ms-user-code'), '——————');
      await advance(app, 60_000);
      assert.deepEqual(app.commandNames().filter((name) => name.startsWith('microsoft_') || name === 'open_url_cmd'),
        ['microsoft_start_auth'], String(userCode));
    });
  }
});

test('closing the panel stops polling, also a poll already in flight', async () => {
  await withPage({ clock: true }, async (app) => {
    const polls = app.hold('microsoft_poll_auth');
    await startMicrosoft(app, { interval: 5, expires_in: 900 });
    await advance(app, 5000);
    const inFlight = await polls.next();
    await app.page.keyboard.press('Escape');
    inFlight.resolve(RECORD);
    await advance(app, 60_000);
    assert.equal(app.callsOf('microsoft_poll_auth').length, 1);
    assert.equal(app.callsOf('save_account').length, 0, 'an old sign-in never saves');

    await app.page.click('#btn-switch-account');
    assert.equal(await app.page.isVisible('#ms-step-init'), true);
    assert.equal(await app.page.textContent('#ms-user-code'), '——————');
    assert.equal(await app.page.isDisabled('#btn-ms-login'), false);
  });
});

test('a confirmed Microsoft sign-in is saved and made active; a refusal is shown with its text', async () => {
  await withPage({ clock: true }, async (app) => {
    const answers = [null, RECORD];
    app.answer('microsoft_poll_auth', () => answers.shift());
    app.answer('open_url_cmd', { reject: 'no browser' });
    await startMicrosoft(app, { interval: 1, expires_in: 900, verification_uri: undefined });
    assert.deepEqual(app.callsOf('open_url_cmd')[0].args, { url: 'https://www.microsoft.com/link' });
    await app.page.waitForSelector('.toast:has-text("Откройте ссылку Microsoft вручную.")');
    assert.equal(await app.page.textContent('#ms-user-code'), 'QV-CODE1');

    app.answer('list_accounts', [RECORD]);
    await advance(app, 1000);
    await advance(app, 1000);
    await app.waitForCall('save_account');
    assert.deepEqual(app.callsOf('save_account')[0].args, { account: RECORD });
    await app.page.waitForSelector('.toast:has-text("Вошёл как Notch (Microsoft)")');
    assert.equal(await app.page.isVisible('#modal-accounts'), false);
    assert.equal((await app.storage()).active_account_uuid, 'ms-1');
    assert.equal(await app.page.textContent('#active-name'), 'Notch');

    app.answer('microsoft_poll_auth', { reject: 'Auth error: This account does not own Minecraft' });
    await app.page.click('#btn-switch-account');
    await app.page.click('#btn-ms-login');
    await app.waitForCall('open_url_cmd', 2);
    await advance(app, 5000);
    await app.page.waitForSelector('.toast:has-text("Ошибка: Auth error: This account does not own Minecraft")');
    assert.equal(await app.page.isVisible('#ms-step-init'), true);
    await advance(app, 30_000);
    assert.equal(app.callsOf('microsoft_poll_auth').length, 3);
  });
});

test('offline nicknames: the page refuses short ones, the back end the rest', async () => {
  const cases = [
    { typed: 'ab', shown: 'Ник должен быть не короче 3 символов', reaches: false },
    { typed: '  ab  ', shown: 'Ник должен быть не короче 3 символов', reaches: false },
    { typed: 'a-b', reject: 'Auth error: Nickname can only contain letters, numbers, and underscores', shown: 'Auth error: Nickname can only contain letters, numbers, and underscores', reaches: true },
  ];
  await withPage({}, async (app) => {
    const { page } = app;
    await page.click('#btn-switch-account');
    await page.click('#tab-offline');
    for (const { typed, reject, shown, reaches } of cases) {
      const before = app.callsOf('create_offline_account').length;
      if (reject) app.answer('create_offline_account', { reject });
      await page.fill('#offline-nick', typed);
      await page.click('#btn-offline-add');
      await page.waitForSelector(`#offline-error:not(.hidden):text-is("${shown}")`);
      assert.equal(app.callsOf('create_offline_account').length - before, reaches ? 1 : 0, typed);
      await page.type('#offline-nick', 'x');
      assert.equal(await page.isVisible('#offline-error'), false, 'typing hides the error');
    }

    const record = { uuid: 'off-1', username: 'Steve_2', type: 'offline', skin_model: 'classic' };
    app.answer('create_offline_account', record);
    app.answer('list_accounts', [record]);
    await page.fill('#offline-nick', ' Steve_2 ');
    await page.click('#btn-offline-add');
    await page.waitForSelector('.toast:has-text("Вошёл как Steve_2 (Offline)")');
    assert.deepEqual(app.callsOf('create_offline_account').at(-1).args, { nickname: 'Steve_2' });
    assert.deepEqual(app.callsOf('save_account').at(-1).args, { account: record });
    assert.equal(await page.inputValue('#offline-nick'), '');
    assert.equal(await page.isDisabled('#btn-play'), false);
  });
});

test('Ely.by by password and by browser show failures in the tab and never keep the password', async () => {
  await withPage({}, async (app) => {
    const { page } = app;
    await page.click('#btn-switch-account');
    await page.click('#tab-elyby');
    await page.click('.auth-fallback summary');
    await page.fill('#ely-email', '   ');
    await page.fill('#ely-password', 'secret');
    await page.click('#btn-ely-login');
    assert.equal(await page.textContent('#ely-error'), 'Введите логин и пароль');
    assert.equal(app.callsOf('elyby_login').length, 0);

    app.answer('elyby_login', { reject: 'Неверный логин или пароль' });
    await page.fill('#ely-email', ' player@example.org ');
    await page.click('#btn-ely-login');
    await page.waitForSelector('#ely-error:text-is("Неверный логин или пароль")');
    assert.deepEqual(app.callsOf('elyby_login')[0].args, { username: 'player@example.org', password: 'secret' });
    assert.equal(await page.isDisabled('#btn-ely-login'), false);

    app.answer('elyby_browser_login', { reject: 'Время ожидания входа истекло' });
    await page.click('#btn-ely-browser-login');
    await page.waitForSelector('#ely-error:text-is("Время ожидания входа истекло")');
    assert.equal(await page.isVisible('#ely-browser-status'), false);

    await page.click('#modal-accounts .modal-close');
    assert.equal(await page.inputValue('#ely-password'), '');
    assert.equal(await page.inputValue('#ely-email'), '');
    assert.equal(await page.isVisible('#ely-error'), false);
    assert.ok(!JSON.stringify(await app.storage()).includes('secret'));

    const record = { uuid: 'ely-1', username: 'ElyPlayer', type: 'elyby', skin_model: 'classic' };
    app.answer('elyby_browser_login', { uuid: 'ely-1', username: 'ElyPlayer' });
    app.answer('list_accounts', [record]);
    await page.click('#btn-switch-account');
    await page.click('#btn-ely-browser-login');
    await page.waitForSelector('.toast:has-text("Вошёл как ElyPlayer (Ely.by)")');
    assert.equal(app.callsOf('save_account').length, 0, 'the back end saves browser sign-ins itself');
    assert.equal(await page.textContent('#active-type'), 'Ely.by');
  });
});

test('removing the active account empties the card and tells the page', async () => {
  const accounts = [
    { uuid: 'a-1', username: 'First', type: 'offline', skin_model: 'classic' },
    { uuid: 'a-2', username: 'Second', type: 'elyby', skin_model: 'classic' },
  ];
  await withPage({ answers: { list_accounts: accounts }, storage: { active_account_uuid: 'a-2', game_dir: '/g' } }, async (app) => {
    const { page } = app;
    await page.evaluate(() => {
      window.accountEvents = [];
      window.addEventListener('account-changed', (event) => window.accountEvents.push(event.detail ?? null));
    });
    await page.click('#btn-switch-account');
    await page.waitForSelector('.account-item.active:has-text("Second")');
    app.answer('remove_account', { reject: 'Storage error: locked' });
    await page.click('.account-item.active .account-item-remove');
    assert.equal(await page.textContent('#confirm-title'), 'Удаление аккаунта');
    assert.equal(await page.innerHTML('#confirm-message'), 'Вы действительно хотите удалить аккаунт <b>Second</b>?');
    await page.click('#btn-confirm-ok');
    await page.waitForSelector('.toast:has-text("Storage error: locked")');
    assert.equal(await page.locator('.account-item').count(), 2, 'a failed removal leaves the list');

    app.answer('remove_account', null);
    app.answer('list_accounts', [accounts[0]]);
    await page.click('.account-item.active .account-item-remove');
    await page.click('#btn-confirm-ok');
    await page.waitForSelector('.toast:has-text("Аккаунт удалён (Выход выполнен)")');
    assert.deepEqual(app.callsOf('remove_account').at(-1).args, { uuid: 'a-2' });
    assert.equal(await page.textContent('#active-name'), 'Нет аккаунта');
    assert.equal(await page.getAttribute('#active-type', 'class'), 'account-type');
    assert.equal((await app.storage()).active_account_uuid, undefined);
    assert.deepEqual(await page.evaluate(() => window.accountEvents), [null]);
    assert.equal(await page.textContent('#sidebar-skin-badge'), 'Steve');
    assert.equal(await page.locator('.account-item').count(), 1);
    assert.equal(await page.locator('.account-item.active').count(), 0);
  });
});

test('names with markup stay text; a missing stored account falls back to the first; avatars fall back to initials', async () => {
  const hostile = '<img src=x onerror=alert(1)>';
  const accounts = [
    { uuid: 'x-1', username: hostile, type: 'strange', skin_model: 'classic' },
    { uuid: 'x-2', username: 'Plain', type: 'microsoft', skin_model: 'classic' },
  ];
  await withPage({ answers: { list_accounts: accounts }, storage: { active_account_uuid: 'gone', game_dir: '/g' } }, async (app) => {
    const { page } = app;
    assert.equal((await app.storage()).active_account_uuid, 'x-1');
    assert.equal(await page.textContent('#active-name'), hostile);
    assert.equal(await page.textContent('#active-type'), 'Offline');
    assert.equal(await page.getAttribute('#active-type', 'class'), 'account-type type-offline');
    await page.waitForSelector('#active-avatar .avatar-initials');
    assert.equal(await page.textContent('#active-avatar .avatar-initials'), '<I');

    await page.click('#btn-switch-account');
    await page.waitForSelector('.account-item >> nth=1');
    assert.deepEqual(await page.locator('.account-item-name').allTextContents(), [hostile, 'Plain']);
    assert.equal(await page.locator('.account-item-name img').count(), 0);
    assert.deepEqual(await page.locator('.account-item-type').evaluateAll((items) => items.map((item) => item.className)),
      ['account-item-type type-offline', 'account-item-type type-microsoft']);
    await page.click('.account-item:has-text("Plain")');
    assert.equal(await page.isVisible('#modal-accounts'), false);
    assert.equal((await app.storage()).active_account_uuid, 'x-2');
  });
});
