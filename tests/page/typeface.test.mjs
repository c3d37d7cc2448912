// The pixel face: every character of the page's texts is drawn by it in each of its three weights,
// and no two different letters share a bitmap.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, withOpenPage, WEB_ROOT } from './harness.mjs';

const FACE = 'Quorvane Pixel';
const FILE_BY_WEIGHT = { 400: 'QuorvanePixel-Regular', 600: 'QuorvanePixel-SemiBold', 700: 'QuorvanePixel-Bold' };
const RUSSIAN = 'АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя';
// Accented letters a broken face draws in place of plain ones (К as Ќ, И as Ѝ, У as Ў).
const ACCENTED_LOOKALIKES = 'ЀЃЌЍЎѐѓќѝў';
// Latin and Cyrillic letters that are one shape in any face.
const SAME_SHAPE = ['AА', 'BВ', 'CС', 'EЕ', 'HН', 'KК', 'MМ', 'OО', 'PР', 'TТ', 'XХ', 'aа', 'cс', 'eе', 'oо', 'pр', 'xх', 'yу'];

function pageCharacters() {
  const modules = readdirSync(path.join(WEB_ROOT, 'js')).filter((name) => name.endsWith('.js'));
  assert.equal(modules.length, 13);
  const texts = [path.join(WEB_ROOT, 'index.html'), ...modules.map((name) => path.join(WEB_ROOT, 'js', name))]
    .map((file) => readFileSync(file, 'utf8'));
  const visible = (c) => /\S/u.test(c) && !/\p{C}/u.test(c);
  return [...new Set([...texts.join(''), ...RUSSIAN, ...ACCENTED_LOOKALIKES])].filter(visible).sort();
}

const characters = pageCharacters();
const describe = (c) => `${c} (U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')})`;

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test('every font role starts with the pixel face', async () => {
  await withOpenPage(browser, {}, async ({ page }) => {
    const roles = await page.evaluate(() => ['--font-sans', '--font-display', '--font-ui', '--font-mono']
      .map((name) => getComputedStyle(document.documentElement).getPropertyValue(name).split(',')[0].trim()));
    assert.deepEqual(roles, Array(4).fill(`'${FACE}'`));
  });
});

test('each character of the page is drawn by the pixel face in each weight, never by a fallback', async () => {
  await withOpenPage(browser, {}, async ({ page }) => {
    await page.evaluate(({ chars, weights }) => {
      const probe = document.createElement('div');
      probe.id = 'glyph-probe';
      probe.style.cssText = 'position: fixed; left: 0; top: 0; font-family: var(--font-sans); font-size: 14px';
      for (const weight of weights) {
        for (const c of chars) {
          const span = document.createElement('span');
          span.style.fontWeight = weight;
          span.textContent = c;
          probe.append(span);
        }
      }
      document.body.append(probe);
      return document.fonts.ready;
    }, { chars: characters, weights: Object.keys(FILE_BY_WEIGHT) });

    // The browser's own record of which font drew each node's glyphs.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector: '#glyph-probe span' });
    assert.equal(nodeIds.length, characters.length * 3);

    const wrong = [];
    for (const [index, nodeId] of nodeIds.entries()) {
      const weight = Object.keys(FILE_BY_WEIGHT)[Math.floor(index / characters.length)];
      const c = characters[index % characters.length];
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      const used = fonts.map((font) => font.postScriptName || font.familyName);
      if (used.length !== 1 || used[0] !== FILE_BY_WEIGHT[weight]) wrong.push(`${describe(c)} at ${weight}: ${used.join(', ')}`);
    }
    assert.deepEqual(wrong, []);
  });
});

test('no two different characters draw the same bitmap, at the smallest and the base size', async () => {
  const sameShape = new Set(SAME_SHAPE.flatMap(([a, b]) => [a + b, b + a]));
  await withOpenPage(browser, {}, async ({ page }) => {
    for (const weight of Object.keys(FILE_BY_WEIGHT)) {
      for (const size of [10, 14]) {
        const font = `${weight} ${size}px "${FACE}"`;
        const bitmaps = await page.evaluate(async ({ chars, font }) => {
          await document.fonts.load(font, chars.join(''));
          const canvas = document.createElement('canvas');
          canvas.width = 40;
          canvas.height = 40;
          const context = canvas.getContext('2d', { willReadFrequently: true });
          context.font = font;
          return chars.map((c) => {
            context.clearRect(0, 0, 40, 40);
            context.fillText(c, 10, 28);
            const alpha = context.getImageData(0, 0, 40, 40).data.filter((_, i) => i % 4 === 3);
            return String.fromCharCode(...alpha);
          });
        }, { chars: characters, font });

        const firstWith = new Map();
        const clashes = [];
        bitmaps.forEach((bitmap, index) => {
          const c = characters[index];
          assert.ok(/[^\0]/.test(bitmap), `${describe(c)} draws nothing in ${font}`);
          const earlier = firstWith.get(bitmap);
          if (earlier === undefined) firstWith.set(bitmap, c);
          else if (!sameShape.has(earlier + c)) clashes.push(`${describe(earlier)} and ${describe(c)}`);
        });
        assert.deepEqual(clashes, [], `letters drawn alike in ${font}`);
      }
    }
  });
});
