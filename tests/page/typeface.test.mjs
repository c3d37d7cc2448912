// The pixel face: every character of the page's texts is drawn by it in each weight the page uses,
// on whole pixels at every size the style sheets give, and no two different letters share a bitmap.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, withOpenPage, WEB_ROOT } from './harness.mjs';

const FACE = 'Quorvane Pixel';
// A semi-bold cannot be drawn on whole pixels of the 6-pixel grid: 600 takes the regular face.
const FILE_BY_WEIGHT = { 400: 'QuorvanePixel-Regular', 600: 'QuorvanePixel-Regular', 700: 'QuorvanePixel-Bold' };
const RUSSIAN = 'АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя';
// Accented letters a broken face draws in place of plain ones (К as Ќ, И as Ѝ, У as Ў).
const ACCENTED_LOOKALIKES = 'ЀЃЌЍЎѐѓќѝў';
// Latin and Cyrillic letters that are one shape in any face; the dash and the box line both fill the 6-pixel cell.
const SAME_SHAPE = ['—─', 'AА', 'BВ', 'CС', 'EЕ', 'HН', 'KК', 'MМ', 'OО', 'PР', 'TТ', 'XХ', 'aа', 'cс', 'eе', 'oо', 'pр', 'xх', 'yу'];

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
    assert.equal(nodeIds.length, characters.length * Object.keys(FILE_BY_WEIGHT).length);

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

test('no two different characters draw the same bitmap at the base size', async () => {
  const sameShape = new Set(SAME_SHAPE.flatMap(([a, b]) => [a + b, b + a]));
  await withOpenPage(browser, {}, async ({ page }) => {
    for (const weight of Object.keys(FILE_BY_WEIGHT)) {
      for (const size of [13]) {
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

// Every font size and letter spacing that the sheets or the document give, at both window sizes.
async function sizesInUse(page) {
  return page.evaluate(() => {
    const sizes = new Set();
    const spacings = new Set();
    const visit = (rules) => {
      for (const rule of rules) {
        if (rule.cssRules) visit(rule.cssRules);
        if (!rule.style) continue;
        // A size taken from the parent shows in the computed sizes below.
        if (rule.style.fontSize && rule.style.fontSize !== 'inherit') sizes.add(rule.style.fontSize);
        if (rule.style.letterSpacing) spacings.add(rule.style.letterSpacing);
      }
    };
    for (const sheet of document.styleSheets) visit(sheet.cssRules);
    for (const element of [document.body, ...document.body.querySelectorAll('*')]) {
      const style = getComputedStyle(element);
      sizes.add(style.fontSize);
      if (style.letterSpacing !== 'normal') spacings.add(style.letterSpacing);
    }
    return { sizes: [...sizes], spacings: [...spacings] };
  });
}

test('every text of the page is drawn on whole pixels: sizes the face draws crisp, whole-pixel letter spacing', async () => {
  for (const viewport of [{ width: 1000, height: 650 }, { width: 900, height: 600 }, { width: 2560, height: 1440 }]) {
    await withOpenPage(browser, { viewport }, async ({ page }) => {
      const { sizes, spacings } = await sizesInUse(page);
      const pixels = sizes.map((size) => /^\d+px$/.test(size) ? Number.parseInt(size, 10) : size);
      assert.deepEqual(pixels.filter((size) => typeof size !== 'number'), [], 'sizes not in whole pixels');
      assert.deepEqual(spacings.filter((spacing) => !/^-?\d+px$/.test(spacing)), [], 'letter spacing not in whole pixels');

      // A crisp glyph covers each pixel wholly or not at all; a soft one leaves partly covered pixels.
      const soft = await page.evaluate(async ({ chars, sizes: sizeList, weights }) => {
        const found = [];
        const canvas = document.createElement('canvas');
        canvas.width = 120;
        canvas.height = 120;
        const context = canvas.getContext('2d', { willReadFrequently: true });
        for (const size of sizeList) {
          for (const weight of weights) {
            const font = `${weight} ${size}px "Quorvane Pixel"`;
            await document.fonts.load(font, chars.join(''));
            context.font = font;
            const softChars = chars.filter((c) => {
              context.clearRect(0, 0, 120, 120);
              context.fillText(c, 20, 90);
              const data = context.getImageData(0, 0, 120, 120).data;
              for (let i = 3; i < data.length; i += 4) if (data[i] !== 0 && data[i] !== 255) return true;
              return false;
            });
            if (softChars.length) found.push(`${font}: ${softChars.join('')}`);
          }
        }
        return found;
      }, { chars: characters, sizes: [...new Set(pixels)], weights: [400, 600, 700, 750] });
      assert.deepEqual(soft, [], `soft glyphs at ${viewport.width}x${viewport.height}`);
    });
  }
});
