// Game console: limits, line classes, the crash diagnosis and untrusted output shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, withOpenPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withOpenPage(browser, options, body);

// Sends many game-log events inside the page; one round trip per line would take minutes.
function emitLines(page, lines, stream = 'stdout') {
  return page.evaluate(([texts, kind]) => {
    for (const text of texts) window.__qvEmit('game-log', { stream: kind, text });
  }, [lines, stream]);
}

const lineTexts = (page) => page.$$eval('#logs-output .log-line', (lines) => lines.map((line) => line.textContent));
const bufferedCount = (page) => page.evaluate(() => import('/js/logs.js').then((m) => m.bufferedLogLineCount()));

test('the console shows at most 2000 lines, keeps 6000 and cuts every line to 8192 characters', async () => {
  await withPage({}, async ({ page }) => {
    await emitLines(page, Array.from({ length: 2500 }, (_, i) => `line ${i + 1}`));
    let shown = await lineTexts(page);
    assert.equal(shown.length, 2000);
    assert.equal(shown[0], 'line 501');
    assert.equal(shown.at(-1), 'line 2500');
    assert.equal(await bufferedCount(page), 2500);

    await emitLines(page, Array.from({ length: 4000 }, (_, i) => `more ${i}`));
    assert.equal(await bufferedCount(page), 6000);

    await emitLines(page, ['x'.repeat(10000)]);
    shown = await lineTexts(page);
    assert.equal(shown.length, 2000);
    assert.equal(shown.at(-1).length, 8192);

    await page.click('#btn-open-logs');
    await page.waitForFunction(() => {
      const output = document.getElementById('logs-output');
      return output.scrollTop + output.clientHeight >= output.scrollHeight - 1;
    });
    await page.click('#btn-clear-logs');
    assert.deepEqual(await lineTexts(page), ['[Quorvane] Консоль очищена.']);
    assert.equal(await bufferedCount(page), 0);
  });
});

test('lines are coloured by kind; stderr is always an error line', async () => {
  const cases = [
    ['[12:00:01] [Render thread/ERROR]: broken', 'stdout', ''],
    ['[ERROR] broken', 'stdout', 'log-err'],
    ['[FATAL] broken', 'stdout', 'log-err'],
    ['java.lang.IllegalStateException: nope', 'stdout', 'log-err'],
    ['Game crashed! Crash report saved', 'stdout', 'log-err'],
    ['\tat net.minecraft.client.Main.main(Main.java:1)', 'stdout', 'log-err'],
    ['    at net.minecraft.client.Main.main(Main.java:1)', 'stdout', 'log-err'],
    ['Caused by: nothing', 'stdout', 'log-err'],
    ['\t... 12 more', 'stdout', 'log-err'],
    ['[12:00:01] [main/WARN]: careful', 'stdout', ''],
    ['WARNING: A restricted method was called', 'stdout', 'log-warn'],
    ['[WARN] careful', 'stdout', 'log-warn'],
    ['[INFO] Loading', 'stdout', 'log-info'],
    ['[DEBUG] detail', 'stdout', 'log-debug'],
    ['plain text', 'stdout', ''],
    ['[INFO] on stderr', 'stderr', 'log-err'],
  ];
  await withPage({}, async ({ page }) => {
    for (const [text, stream] of cases) await emitLines(page, [text], stream);
    const classes = await page.$$eval('#logs-output .log-line', (lines) => lines.slice(1)
      .map((line) => [...line.classList].filter((name) => name !== 'log-line').join(' ')));
    assert.deepEqual(classes, cases.map(([, , expected]) => expected));
  });
});

test('an unsuccessful exit names the first matching crash signature in table order', async () => {
  const cases = [
    { name: 'memory before a missing class', lines: ['java.lang.NoClassDefFoundError: a/B', 'java.lang.OutOfMemoryError: Java heap space'],
      diagnosis: 'Minecraft не хватило памяти. Уменьшите выделенную ОЗУ или закройте тяжёлые программы.' },
    { name: 'class file version on one line', lines: ['has been compiled by a more recent version (class file version 65.0), this version only recognizes up to 61.0'],
      diagnosis: 'Выбрана несовместимая Java. Переустановите версию игры, чтобы лаунчер заново подготовил среду запуска.' },
    { name: 'OpenGL ... not supported', lines: ['OpenGL 3.2 is NOT SUPPORTED here'],
      diagnosis: 'Видеодрайвер не предоставляет нужную версию OpenGL. Обновите драйвер видеокарты и проверьте поддержку Minecraft вашим GPU.' },
    { name: 'problematic frame with the driver two lines later', lines: ['# Problematic frame:', '# C  [ig9icd64', '.dll+0x1234]'],
      diagnosis: 'Сбой произошёл в нативной библиотеке или видеодрайвере. Обновите драйвер и временно отключите графические моды.' },
    { name: 'mixin failure', lines: ['Mixin apply for mod foo FAILED during APPLY'],
      diagnosis: 'Обнаружен конфликт или несовместимая версия мода. Проверьте последние установленные моды и их зависимости.' },
    { name: 'requires version and of on different lines', lines: ['Mod sodium requires version 0.5', 'of nothing in particular'],
      diagnosis: 'Minecraft завершился с кодом 1. Подробности сохранены в консоли лаунчера.' },
    { name: 'requires version ... of on one line', lines: ['Mod sodium requires version 0.5 or later of fabric-api'],
      diagnosis: 'Обнаружен конфликт или несовместимая версия мода. Проверьте последние установленные моды и их зависимости.' },
    { name: 'datapacks', lines: ['Errors in currently selected datapacks prevented the world from loading'],
      diagnosis: 'Мир не загрузился из-за несовместимого мода или датапака. Проверьте набор модов и папку datapacks этого мира.' },
    { name: 'nothing known', lines: ['bye'],
      diagnosis: 'Minecraft завершился с кодом 1. Подробности сохранены в консоли лаунчера.' },
  ];
  await withPage({}, async (app) => {
    const { page } = app;
    for (const { name, lines, diagnosis } of cases) {
      await page.evaluate(() => document.getElementById('btn-clear-logs').click());
      await emitLines(page, lines);
      await app.emit('game-exit', { code: 1, success: false, remaining_count: 0 });
      const shown = await lineTexts(page);
      assert.equal(shown.at(-2), '[Quorvane] ВНИМАНИЕ: Процесс Minecraft завершился с кодом ошибки 1.', name);
      assert.equal(shown.at(-1), `[Quorvane] Возможная причина: ${diagnosis}`, name);
      const toasts = await page.$$eval('.toast.error .toast-message', (m) => m.map((x) => x.textContent));
      assert.equal(toasts.at(-1), diagnosis, name);
    }
    assert.equal(await page.textContent('#logs-game-status'), 'Ошибка (1)');
  });
});

test('the status pill follows the launch and the exit; a missing code reads -1 or 0', async () => {
  await withPage({}, async (app) => {
    const { page } = app;
    const pill = async () => [await page.getAttribute('#logs-game-status', 'class'), await page.textContent('#logs-game-status')];
    await page.evaluate(() => import('/js/logs.js').then((m) => m.onGameLaunchStarted('1.20.1', 'fabric')));
    assert.deepEqual(await pill(), ['logs-status running', 'В игре']);
    assert.equal((await lineTexts(page)).at(-1), '[Quorvane] Запуск Minecraft 1.20.1 (fabric)...');
    await app.emit('game-exit', { success: true, remaining_count: 0 });
    assert.deepEqual(await pill(), ['logs-status finished', 'Завершена']);
    assert.equal((await lineTexts(page)).at(-1), '[Quorvane] Процесс Minecraft успешно завершён (код 0).');
    await app.emit('game-exit', { success: false });
    assert.deepEqual(await pill(), ['logs-status crashed', 'Ошибка (-1)']);
    await app.emit('game-log');
    assert.equal((await lineTexts(page)).at(-1).startsWith('[Quorvane] Возможная причина: '), true, 'an event without payload is ignored');
  });
});

test('game output holding markup shows literally and runs nothing', async () => {
  await withPage({}, async ({ page }) => {
    const hostile = '<img src=x onerror="window.__ran=1"><b>bold</b><script>window.__ran=2</script>';
    await emitLines(page, [hostile]);
    await emitLines(page, [hostile], 'stderr');
    const shown = await lineTexts(page);
    assert.deepEqual(shown.slice(-2), [hostile, hostile]);
    assert.equal(await page.$$eval('#logs-output img, #logs-output b, #logs-output script', (found) => found.length), 0);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
  });
});
