// Shared widgets: dropdowns, the confirmation dialog, toasts, untrusted text, and screenshots of the finished look.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, withOpenPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withOpenPage(browser, options, body);

const triggerText = (page, selectId) => page.textContent(`#${selectId} ~ .custom-select-trigger .custom-select-value`);

test('a dropdown mirrors values and options set from code without sending change', async () => {
  await withPage({}, async ({ page }) => {
    await page.evaluate(() => {
      window.loaderChanges = 0;
      document.getElementById('loader-select').addEventListener('change', () => { window.loaderChanges += 1; });
      document.getElementById('loader-select').value = 'fabric';
    });
    assert.equal(await triggerText(page, 'loader-select'), 'Fabric');
    await page.evaluate(() => { document.getElementById('loader-select').value = 'vanilla'; });
    assert.equal(await triggerText(page, 'loader-select'), 'Vanilla');
    assert.equal(await page.evaluate(() => window.loaderChanges), 0);

    await page.evaluate(() => { document.querySelector('#loader-select option[value="vanilla"]').text = 'Vanilla  ✓'; });
    await page.waitForSelector('#loader-select ~ .custom-select-trigger .custom-select-check');
    assert.equal(await page.textContent('#loader-select ~ .custom-select-trigger .custom-select-label'), 'Vanilla');

    await page.click('#loader-select ~ .custom-select-trigger');
    await page.click('.custom-select-item[data-value="forge"]');
    assert.equal(await page.evaluate(() => window.loaderChanges), 1, 'a pick sends one change');
    assert.equal(await page.inputValue('#loader-select'), 'forge');
    assert.equal(await page.isVisible('#loader-select ~ .custom-select-menu'), false);

    await page.evaluate(() => {
      const select = document.getElementById('version-select');
      select.innerHTML = '<option disabled>── Релизы ──</option><option disabled>Версии не найдены</option>';
    });
    await page.waitForFunction(() => document.querySelector('#version-select ~ .custom-select-trigger').textContent.includes('—'));
  });
});

test('menu headings, upward opening near the bottom and the server version filter', async () => {
  await withPage({}, async ({ page }) => {
    await page.evaluate(() => {
      const select = document.getElementById('version-select');
      const ids = Array.from({ length: 30 }, (_, i) => `1.20.${i}`);
      select.innerHTML = '<option disabled class="select-group-header">── Скачанные версии ──</option>'
        + ids.map((id) => `<option value="${id}">${id}</option>`).join('');
      select.value = '1.20.5';
      const wrapper = select.parentElement;
      wrapper.style.position = 'fixed';
      wrapper.style.bottom = '20px';
      wrapper.style.width = '240px';
    });
    await page.click('#version-select ~ .custom-select-trigger');
    const menu = page.locator('#version-select ~ .custom-select-menu');
    assert.equal(await menu.evaluate((element) => element.classList.contains('open-up')), true);
    assert.ok((await menu.boundingBox()).height >= 110);
    assert.equal(await page.textContent('.custom-select-group'), 'Скачанные версии');
    assert.equal(await page.textContent('.custom-select-item.selected'), '1.20.5');
    await page.keyboard.press('Escape');
    assert.equal(await menu.isVisible(), false);

    await page.evaluate(() => {
      document.getElementById('server-version').innerHTML = ['1.21.4', '1.20.6', '1.20.1', '1.19.4']
        .map((v) => `<option value="${v}">${v}</option>`).join('');
    });
    await page.click('#btn-mods-manager');
    await page.click('#chip-type-plugins');
    await page.click('#server-version ~ .custom-select-trigger');
    await page.fill('#server-version ~ .custom-select-menu .custom-select-search-input', '1.20');
    const shown = () => page.$$eval('#server-version ~ .custom-select-menu .custom-select-item:not(.hidden)', (items) => items.map((i) => i.textContent));
    assert.deepEqual(await shown(), ['1.20.6', '1.20.1']);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#modal-mods'), true, 'Escape in the search closes only the menu');
    await page.click('#server-version ~ .custom-select-trigger');
    assert.deepEqual(await shown(), ['1.21.4', '1.20.6', '1.20.1', '1.19.4']);
    await page.keyboard.press('Escape');

    await page.click('#server-platform ~ .custom-select-trigger');
    await page.focus('#server-platform ~ .custom-select-trigger');
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#server-platform ~ .custom-select-menu'), false);
    assert.equal(await page.isVisible('#modal-mods'), true, 'the first Escape closes only the dropdown');
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#modal-mods'), false);
  });
});

test('the confirmation message keeps only line breaks and bold text', async () => {
  await withPage({}, async ({ page }) => {
    const cases = [
      { message: 'Удалить <b style="color:red" onclick="x()">мир</b>?', html: 'Удалить <b>мир</b>?' },
      { message: 'a<script>window.ran = 1</script>b', html: 'awindow.ran = 1b' },
      { message: '<img src=x onerror="window.ran = 2">Ок<br><strong>жирно</strong>', html: 'Ок<br><strong>жирно</strong>' },
      { message: '<a href="https://x.test"><i>ссылка</i></a>', html: 'ссылка' },
    ];
    for (const { message, html } of cases) {
      const answer = page.evaluate((text) => import('/js/confirm.js').then((m) => m.showConfirm({ message: text, danger: true })), message);
      await page.waitForSelector('#modal-confirm:not(.hidden)');
      assert.equal(await page.innerHTML('#confirm-message'), html);
      await page.click('#btn-confirm-ok');
      assert.equal(await answer, true);
    }
    assert.equal(await page.evaluate(() => window.ran), undefined);
    assert.equal(await page.getAttribute('#confirm-icon', 'class'), 'confirm-icon is-danger');
    assert.equal(await page.getAttribute('#btn-confirm-ok', 'class'), 'btn btn-modal-danger');

    const backdrop = page.evaluate(() => import('/js/confirm.js').then((m) => m.showConfirm()));
    await page.waitForSelector('#modal-confirm:not(.hidden)');
    assert.equal(await page.textContent('#confirm-title'), 'Подтверждение');
    assert.equal(await page.textContent('#btn-confirm-ok'), 'Подтвердить');
    await page.mouse.click(8, 300);
    assert.equal(await backdrop, false);
  });
});

test('toasts and user names show markup literally', async () => {
  const account = { uuid: 'u1', username: '<img src=x onerror="window.ran=1">Bob', type: 'elyby' };
  await withPage({ answers: { list_accounts: [account] } }, async ({ page }) => {
    assert.equal(await page.textContent('#active-name'), account.username);
    assert.equal(await page.locator('#active-account img').count(), 0);
    assert.equal(await page.textContent('#active-type'), 'Ely.by');

    await page.evaluate(() => import('/js/toast.js').then((m) => {
      m.toast('<b>жирный</b> текст', 'error', 60000);
      m.toast('просто', 'unknown-kind', 60000);
    }));
    const toasts = page.locator('.toast');
    assert.equal(await toasts.nth(0).textContent(), '<b>жирный</b> текст');
    assert.equal(await toasts.nth(0).getAttribute('class'), 'toast error');
    assert.equal(await toasts.nth(1).locator('.toast-icon').getAttribute('class'), 'toast-icon toast-icon-info');
    assert.equal(await page.evaluate(() => window.ran), undefined);

    await page.evaluate(() => import('/js/toast.js').then((m) => m.toast('коротко', 'success', 50)));
    await page.waitForFunction(() => ![...document.querySelectorAll('.toast')].some((t) => t.textContent === 'коротко'));
  });
});

test('screenshots of the main window and the dialogs at both window sizes', async () => {
  const account = { uuid: 'u1', username: 'Kotofey', type: 'microsoft' };
  for (const [width, height] of [[900, 600], [1000, 650]]) {
    await withPage({ viewport: { width, height }, answers: { list_accounts: [account] } }, async (app) => {
      const { page } = app;
      assert.equal(await page.evaluate(() => document.fonts.check('14px "Quorvane Pixel"', 'Мир начинается')), true);
      await page.evaluate(() => {
        document.getElementById('version-select').innerHTML = '<option disabled>── Скачанные версии ──</option><option value="1.21.4">✓ 1.21.4</option><option value="1.20.1">1.20.1</option>';
        document.getElementById('version-badge').textContent = '1.21.4 · Fabric';
        document.getElementById('version-badge').className = 'version-badge is-fabric';
      });
      await app.screenshot(`main-${width}x${height}`);

      await page.click('#version-select ~ .custom-select-trigger');
      await app.screenshot(`dropdown-${width}x${height}`);
      await page.keyboard.press('Escape');

      await page.click('#btn-settings');
      await app.screenshot(`settings-${width}x${height}`);
      const question = page.evaluate(() => import('/js/confirm.js').then((m) => m.showConfirm({
        title: 'Удаление версии',
        message: 'Удалить версию <b>1.20.1</b> и освободить <b>412.5 МБ</b> места на диске?',
        confirmText: 'Удалить',
        danger: true,
      })));
      await page.evaluate(() => import('/js/toast.js').then((m) => m.toast('Настройки сохранены', 'success', 60000)));
      await page.waitForSelector('#modal-confirm:not(.hidden)');
      await app.screenshot(`confirm-${width}x${height}`);
      await page.click('#btn-confirm-cancel');
      assert.equal(await question, false);
    });
  }
});
