// The real window under Xvfb, driven through WebKitWebDriver.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { binary, outputDir, scratchHome, startDriver, openSession as openDriverSession, waitFor, invoke, saveScreenshot } from './webdriver_session.mjs';

const { home, env: appEnv } = scratchHome('qv-e2e-');
let webDriver;

// The launcher's window on the X screen as "1000x650+X+Y", or undefined while it is not shown.
function windowGeometry() {
  let tree;
  try {
    tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return undefined; // Xvfb resets for a moment after its last client leaves.
  }
  const line = tree.split('\n').find((l) => l.includes('"Quorvane"') && / 1000x650\+/.test(l));
  return line?.match(/1000x650\+\d+\+\d+/)[0];
}

const openSession = () => openDriverSession(webDriver.url);

function appProcesses() {
  const listing = execFileSync('ps', ['-eo', 'args='], { encoding: 'utf8' });
  return listing.split('\n').filter((line) => line.startsWith(binary));
}

before(async () => {
  assert.ok(binary && fs.existsSync(binary), 'QV_BIN names the built quorvane');
  fs.mkdirSync(outputDir, { recursive: true });
  webDriver = await startDriver(appEnv);
});

after(() => {
  webDriver?.stop();
  fs.rmSync(home, { recursive: true, force: true });
});

test('the window is 1000 x 650, titled Quorvane, and shows the page', { timeout: 60000 }, async () => {
  const driver = await openSession();
  try {
    assert.equal(await driver.getTitle(), 'Quorvane');
    assert.equal(await driver.getCurrentUrl(), 'quorvane://localhost/index.html');
    await waitFor(() => driver.executeScript('return document.readyState === "complete"'), 'the page');
    await new Promise((r) => setTimeout(r, 1500));

    const geometry = windowGeometry();
    assert.ok(geometry, 'a 1000x650 window titled Quorvane');

    const shot = path.join(outputDir, 'window.png');
    execFileSync('import', ['-window', 'root', shot]);
    await saveScreenshot(driver, 'page.png');
    // A rendered page is not one flat colour inside the window's area.
    const spread = Number(
      execFileSync('convert', [shot, '-crop', geometry, '-format', '%[fx:standard_deviation]', 'info:'], {
        encoding: 'utf8',
      }),
    );
    assert.ok(spread > 0.02, `the window shows the page (spread ${spread})`);
  } finally {
    await driver.quit();
  }
});

test('the bridge answers commands and the page stays on its origin', { timeout: 60000 }, async () => {
  const folder = fs.mkdtempSync(path.join(home, 'folder-'));
  const file = path.join(folder, 'file.txt');
  fs.writeFileSync(file, 'x');
  const driver = await openSession();
  try {
    assert.deepEqual(await invoke(driver, 'check_folder_exists', { path: folder }), { ok: true, value: true });
    assert.deepEqual(await invoke(driver, 'check_folder_exists', { path: file }), { ok: true, value: false });
    assert.deepEqual(await invoke(driver, 'no_such_command', {}), {
      ok: false,
      error: 'Command no_such_command not found',
    });
    assert.deepEqual(await invoke(driver, 'check_folder_exists', {}), {
      ok: false,
      error: 'invalid args `path` for command `check_folder_exists`: command check_folder_exists missing required key path',
    });

    // The content policy refuses inline scripts.
    const inlineRan = await driver.executeScript(`
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.head.appendChild(script);
      return window.__inlineRan === true;`);
    assert.equal(inlineRan, false);

    // Unknown paths get the page itself.
    const fallback = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      fetch('/no/such/file').then((r) => r.text()).then((t) => done(t.includes('<html')), () => done(false));`);
    assert.equal(fallback, true);

    await driver.executeScript(`location.href = 'https://example.com/'`);
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await driver.getCurrentUrl(), 'quorvane://localhost/index.html');
  } finally {
    await driver.quit();
  }
});

test('web storage is kept across restarts, and closing the window ends the process', { timeout: 90000 }, async () => {
  const first = await openSession();
  await first.executeScript(`localStorage.setItem('e2e_probe', 'kept')`);
  // Closed a moment later, so this script's answer reaches WebDriver before the process ends.
  await first.executeScript(`setTimeout(() => window.quorvane.invoke('win_close'), 200); return true;`);
  await waitFor(() => appProcesses().length === 0, 'the launcher to exit after win_close');
  await first.quit().catch(() => {});

  const second = await openSession();
  try {
    assert.equal(await second.executeScript(`return localStorage.getItem('e2e_probe')`), 'kept');
  } finally {
    await second.quit();
  }
});

test('from its first frame the window is as dark as the page', { timeout: 60000 }, async () => {
  const app = spawn(binary, [], { env: appEnv, stdio: 'ignore' });
  const exited = new Promise((resolve) => app.once('exit', resolve));
  try {
    await waitFor(() => windowGeometry(), 'the window', 30000, 10);
    const geometry = windowGeometry();
    // Mean brightness of the window's area, frame after frame, through the page's first paint.
    const means = [];
    for (let i = 0; i < 15; i += 1) {
      const mean = execFileSync('import', ['-silent', '-window', 'root', '-crop', geometry, '-format', '%[fx:mean]', 'info:'],
        { encoding: 'utf8' });
      means.push(Number(mean));
    }
    assert.ok(means.every((mean) => mean < 0.3), `no light frame: ${means.join(' ')}`);
  } finally {
    app.kill();
    await exited;
  }
});

test('a file in place of the per-user folder stops start-up with the setup text', { timeout: 30000 }, () => {
  const data = fs.mkdtempSync(path.join(home, 'blocked-'));
  fs.writeFileSync(path.join(data, 'com.tavisk.ferrowick'), 'not a folder');
  const run = spawnSync(binary, [], {
    env: { ...appEnv, XDG_DATA_HOME: data },
    encoding: 'utf8',
    timeout: 20000,
  });
  assert.notEqual(run.status, 0);
  assert.match(run.stderr, /Failed to setup app: error encountered during setup hook: File exists \(os error 17\)/);
});
