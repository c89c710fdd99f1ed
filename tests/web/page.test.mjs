// The page in Debian's Chromium and Firefox ESR, headless (browsers.mjs),
// held to the committed golden pictures: every sample and fixture through
// the file input with the SIMD decoder and the plain one, damaged files,
// Save as PNG against `mki decode`, keyboard-only use and the accessibility
// tree, a thousand files at once, and screenshots at several window sizes,
// device scale factors, page zoom and both colour schemes (kept in MKI_WEB_OUT).
//
//   MKI_WEB_PAGE=dist/web/index.html MKI_CONVERTER=.../mki MKI_WEB_OUT=out/web \
//   [MKI_WEB_BROWSERS="chromium firefox"] node --test tests/web/page.test.mjs
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { basename, dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { PNG } from 'pngjs';
import { browserNames, closeViewer, launch, openViewer } from './browsers.mjs';
import { assertAccessible, canvasRgba, saveFromPage, shownState, upload, waitForShown } from './page_helpers.mjs';
import { goldenName, goldenPicture, pngChunks, pngRows, pngTitle, WIDTH, HEIGHT } from './golden.mjs';

const root = resolve(import.meta.dirname, '..', '..');
const pagePath = resolve(process.env.MKI_WEB_PAGE ?? join(root, 'dist', 'web', 'index.html'));
const pageUrl = pathToFileURL(pagePath).href;
const converter = process.env.MKI_CONVERTER;
const outDir = resolve(process.env.MKI_WEB_OUT ?? join(root, 'out', 'web'));
const sample = (name) => join(root, 'samples', name);

const inputs = [
  ...readdirSync(join(root, 'samples')).filter((n) => /\.mki$/i.test(n)).sort().map(sample),
  ...readdirSync(join(root, 'tests', 'fixtures')).filter((n) => /\.(mki|bin)$/i.test(n)).sort()
    .map((n) => join(root, 'tests', 'fixtures', n)),
];

const goldens = new Map();
const golden = (name) => {
  if (!goldens.has(name)) goldens.set(name, goldenPicture(root, name));
  return goldens.get(name);
};

// ---- what the page shows ----

// pictureBytes: the length of the picture in the file, when the file is longer.
function assertShowsGolden(state, rgba, file, label, pictureBytes = undefined) {
  const want = golden(goldenName(file));
  assert.equal(state.shows, 'picture', `${label}: ${state.message}`);
  assert.ok(rgba.equals(want.rgba), `${label}: the canvas differs from the golden picture`);
  const text = want.title;
  assert.equal(state.headerText, text === '' ? '(none)' : text, label);
  assert.equal(state.headerLang, 'ja', `${label}: the header text is read as Japanese`);
  assert.equal(state.canvasName, `${basename(file)}: ${text === '' ? 'no header text' : text}`, label);
  assert.deepEqual(state.palette, want.palette.map((c) => c.join(',')), `${label}: swatches`);
  const bytes = readFileSync(file);
  const letter = String.fromCharCode(bytes[bytes.indexOf('MAKI01') + 6]);
  assert.equal(state.variant, VARIANT_TEXT[letter], `${label}: variant ${letter}`);
  const length = (count) => `${count.toLocaleString('en')} bytes`;
  assert.equal(state.fileLength, pictureBytes === undefined ? length(bytes.length)
    : `${length(bytes.length)}, the picture ${length(pictureBytes)}`, `${label}: the file length`);
}

const VARIANT_TEXT = { A: 'A (XOR distance 2)', B: 'B (XOR distance 4)' };

// ---- the same in each browser ----

for (const browserName of browserNames) {
  describe(browserName, () => {
    let session;
    before(async () => {
      mkdirSync(outDir, { recursive: true });
      session = await launch(browserName);
    });
    after(async () => {
      await session?.close();
    });

    test('every sample and fixture shows its golden picture, with SIMD and without', async () => {
      // A picture with bytes after it shows as the picture, both lengths named.
      const picture = readFileSync(join(root, 'tests', 'fixtures', 'gradient_a.mki'));
      const tailed = join(outDir, `tailed-${browserName}`, 'gradient_a.mki');
      mkdirSync(dirname(tailed), { recursive: true });
      writeFileSync(tailed, Buffer.concat([picture, Buffer.alloc(100, 0x55)]));
      const files = [...inputs, tailed];
      for (const noSimd of [false, true]) {
        const viewer = await openViewer(session, pageUrl, { noSimd });
        const { page } = viewer;
        const decoder = await page.evaluate(() => document.body.dataset.decoder);
        assert.equal(decoder, noSimd ? 'plain' : 'simd');
        await upload(page, files);
        for (const [index, file] of files.entries()) {
          // The first file opens by itself; the rest by keyboard, right after the pick.
          if (index > 0) await page.keyboard.press('ArrowRight');
          await waitForShown(page, index);
          const state = await shownState(page);
          const label = `${basename(file)}, ${decoder}`;
          if (goldenName(file) === null) {
            assert.equal(state.message, `Cannot show “${basename(file)}”: not a MAKI v1 picture.`);
            continue;
          }
          assertShowsGolden(state, await canvasRgba(page), file, label,
            file === tailed ? picture.length : undefined);
        }
        await closeViewer(viewer, assert);
      }
    });

    // Each opened right after a good picture: the message names the file
    // and what is wrong, the canvas and details are gone, the strip says so.
    test('a damaged or foreign file clears the picture and says what is wrong', async () => {
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      const good = sample('lake_at_sunset.mki');
      const bytes = readFileSync(good);
      const needs = bytes.length;  // the whole picture, the file's exact length
      const truncated = (have, need) => `the data ends before the picture does (the file has ` +
        `${have.toLocaleString('en')} bytes, the picture needs at least ${need.toLocaleString('en')})`;
      const cases = [
        // Short of the header's first 1,096 bytes, whatever the rest says.
        ['cut at 7.mki', bytes.subarray(0, 7), truncated(7, 1096)],
        ['cut at 32.MKI', bytes.subarray(0, 32), truncated(32, 1096)],
        ['empty.mki', Buffer.alloc(0), 'not a MAKI v1 picture (the file is empty)'],
        ['cut short.mki', bytes.subarray(0, needs - 1), truncated(needs - 1, needs)],
        ['photo.png', Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'), 'not a MAKI v1 picture'],
        ['maki02.mki', Buffer.concat([Buffer.from('MAKI02'), bytes.subarray(6)]), 'not a MAKI v1 picture'],
      ];
      const dir = join(outDir, 'damaged');
      mkdirSync(dir, { recursive: true });
      let index = 0;
      for (const [name, content, reason] of cases) {
        const path = join(dir, name);
        writeFileSync(path, content);
        await upload(page, [good]);
        await waitForShown(page, 0);
        assert.equal((await shownState(page)).shows, 'picture');
        await upload(page, [path]);
        await waitForShown(page, ++index);
        const state = await shownState(page);
        assert.equal(state.message, `Cannot show “${name}”: ${reason}.`);
        assert.ok((await canvasRgba(page)).every((b) => b === 0), `${name}: the canvas is cleared`);
        assert.ok(state.detailsHidden && state.saveDisabled, `${name}: no details, nothing to save`);
      }
      assert.equal((await shownState(page)).canvasName, `${cases.at(-1)[0]}: no picture`);
      // Broken entries say so in words, not only in colour.
      assert.deepEqual((await shownState(page)).strip,
        ['lake_at_sunset.mki', ...cases.map(([name]) => `${name} (cannot be shown)`)]);
      await closeViewer(viewer, assert);
    });

    test('Save as PNG gives the PNG mki decode writes, under the original name', async () => {
      assert.ok(converter, 'MKI_CONVERTER names the mki program');
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      // The zoom and the aspect change what is shown, never what is saved.
      await page.click('input[name="zoom"][value="2"]');
      await page.click('#monitor-aspect');
      const dir = join(outDir, `saved-${browserName}`);
      mkdirSync(dir, { recursive: true });
      // A header text with a backslash, a control character, bytes with no
      // character and a lead byte cut off at the end: the Title is the
      // library's reading of it, as on the page.
      const oddText = join(dir, 'odd_text.mki');
      const odd = readFileSync(sample('coffee.mki'));
      odd.fill(0, 8, 31).set([0x5c, 0x41, 0x07, 0x80, 0xa0, 0xfd, 0x82, 0xa0, 0xff, 0x83], 8);
      writeFileSync(oddText, odd);
      // No header text: no text chunks. A name that is only ".mki" keeps it
      // (it has no stem to stand for).
      const noText = join(dir, 'no_text.MKI');
      writeFileSync(noText, Buffer.from(odd).fill(0, 8, 31));
      const dotOnly = join(dir, '.mki');
      copyFileSync(sample('chelsea_cat.mki'), dotOnly);
      const texted = ['IHDR', 'PLTE', 'iTXt', 'tEXt', 'IDAT', 'IEND'];
      const cases = [
        [sample('interference_rings.mki'), 'interference_rings.png', texted],
        [sample('coffee.mki'), 'coffee.png', texted],
        [oddText, 'odd_text.png', texted],
        [noText, 'no_text.png', ['IHDR', 'PLTE', 'IDAT', 'IEND']],
        [dotOnly, '.mki.png', texted],
      ];
      for (const [index, [file, savedName, chunkTypes]] of cases.entries()) {
        const name = basename(file);
        await upload(page, [file]);
        await waitForShown(page, index);
        const saved = await saveFromPage(page);
        assert.equal(saved.name, savedName);
        assert.deepEqual(pngChunks(saved.bytes).map((c) => c.type), chunkTypes, `${name}: the chunks`);
        const mkiPng = (level) => {
          const out = join(dir, `${level.join('')}-${saved.name}`);
          execFileSync(converter, ['decode', '-f', ...level, file, '-o', out]);
          return readFileSync(out);
        };
        // Every byte as `mki decode --level 0` writes it; the chunks and
        // pixel rows as its default does (only the compression differs).
        assert.ok(saved.bytes.equals(mkiPng(['--level', '0'])), `${name}: the bytes of mki's PNG`);
        const byDefault = mkiPng([]);
        const described = (png) => pngChunks(png).filter((c) => c.type !== 'IDAT')
          .map((c) => `${c.type} ${c.data.toString('hex')}`);
        assert.deepEqual(described(saved.bytes), described(byDefault), name);
        assert.ok(pngRows(saved.bytes).equals(pngRows(byDefault)), `${name}: the pixel rows`);
        const title = pngTitle(pngChunks(byDefault));
        assert.equal((await shownState(page)).headerText, title === '' ? '(none)' : title,
          `${name}: the page shows the text mki writes`);
        writeFileSync(join(dir, saved.name), saved.bytes);
      }
      await closeViewer(viewer, assert);
    });

    test('the focus shows on Open pictures…', async () => {
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      // The first Tab reaches the hidden file input, whose focus shows on its button.
      await page.keyboard.press('Tab');
      const focus = await page.evaluate(() => {
        const style = getComputedStyle(document.querySelector('label.button'));
        return { id: document.activeElement.id, outline: style.outlineStyle, width: style.outlineWidth };
      });
      assert.equal(focus.id, 'file-input');
      assert.notEqual(focus.outline, 'none', 'Open pictures… shows the focus');
      assert.notEqual(focus.width, '0px');
      await closeViewer(viewer, assert);
    });

    test('arrow keys move through the strip right after picking with the button', async () => {
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      await page.keyboard.press('Tab');  // to the file input, as a keyboard user opens the picker
      await upload(page, ['astronaut.mki', 'coffee.mki', 'rocket_launch.mki'].map(sample));
      await waitForShown(page, 0);
      await page.keyboard.press('ArrowRight');
      await waitForShown(page, 1);
      await page.keyboard.press('End');
      await waitForShown(page, 2);
      await page.keyboard.press('ArrowLeft');
      await waitForShown(page, 1);
      assert.ok((await canvasRgba(page)).equals(golden('coffee').rgba));
      await closeViewer(viewer, assert);
    });

    test('one entry closes with Delete, all with Close all; a file opened again is not added', async () => {
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      const names = ['astronaut.mki', 'coffee.mki', 'rocket_launch.mki'];
      await upload(page, names.map(sample));
      await waitForShown(page, 0);
      // The same files again add nothing; the first of them is shown.
      await upload(page, [sample('coffee.mki'), sample('astronaut.mki')]);
      await waitForShown(page, 1);
      assert.deepEqual((await shownState(page)).strip, names);
      // Another file of the same name, from another folder, is another entry.
      const elsewhere = join(outDir, 'elsewhere');
      mkdirSync(elsewhere, { recursive: true });
      copyFileSync(sample('chelsea_cat.mki'), join(elsewhere, 'coffee.mki'));
      await upload(page, [join(elsewhere, 'coffee.mki')]);
      await waitForShown(page, 3);
      assert.deepEqual((await shownState(page)).strip, [...names, 'coffee.mki']);
      assert.ok((await canvasRgba(page)).equals(golden('chelsea_cat').rgba), 'the other coffee.mki is shown');
      await page.focus('#strip');
      await page.keyboard.press('Delete');
      await waitForShown(page, 2);
      await page.keyboard.press('ArrowLeft');
      await waitForShown(page, 1);
      assert.ok((await canvasRgba(page)).equals(golden('coffee').rgba));
      await page.keyboard.press('Delete');
      await waitForShown(page, 1);
      let state = await shownState(page);
      assert.deepEqual(state.strip, ['astronaut.mki', 'rocket_launch.mki']);
      assert.ok((await canvasRgba(page)).equals(golden('rocket_launch').rgba), 'the next one is shown');
      // Tab on to Close all, and Enter.
      await page.focus('#close-one');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'close-all');
      await page.keyboard.press('Enter');
      state = await shownState(page);
      assert.deepEqual(state.strip, []);
      assert.equal(state.canvasName, 'No picture');
      assert.ok(state.saveDisabled && state.detailsHidden);
      await closeViewer(viewer, assert);
    });

    test('screen readers get an image named by the file and its text, Japanese read as Japanese', async () => {
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      const empty = join(outDir, 'empty.mki');
      writeFileSync(empty, Buffer.alloc(0));
      await upload(page, [sample('astronaut.mki'), empty]);
      await waitForShown(page, 0);
      const text = golden('astronaut').title;
      await assertAccessible(page, 'image', `astronaut.mki: ${text}`, 'the picture');
      assert.equal((await shownState(page)).headerLang, 'ja');
      // A broken entry says so in words, not only in colour.
      await assertAccessible(page, 'option', 'empty.mki (cannot be shown)', 'the strip');
      await closeViewer(viewer, assert);
    });

    test('a thousand files load with a progress line, keys and a second pick safe meanwhile', async () => {
      const dir = join(outDir, 'many');
      rmSync(dir, { recursive: true, force: true });
      mkdirSync(dir, { recursive: true });
      const many = Array.from({ length: 1000 }, (_, i) => {
        const path = join(dir, `picture ${String(i).padStart(4, '0')}.mki`);
        copyFileSync(join(root, 'tests', 'fixtures', i % 2 ? 'flat.mki' : 'gradient_a.mki'), path);
        return path;
      });
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      await page.evaluate(() => {
        window.progressSeen = [];
        new MutationObserver(() => window.progressSeen.push(document.getElementById('progress')?.textContent))
          .observe(document.body, { childList: true, characterData: true, subtree: true });
      });
      // Keys and a second pick while the first is still being read.
      await upload(page, many);
      for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight');
      const late = sample('chelsea_cat.mki');
      await upload(page, [late]);
      await page.waitForFunction(() => document.querySelectorAll('#strip li').length >= 1001 &&
        document.getElementById('progress').textContent === '', { timeout: 60000 });
      const state = await shownState(page);
      assert.deepEqual(state.strip, [...many, late].map((f) => basename(f)), 'in the order picked');
      // The second pick is shown once it is read, at the end of the strip.
      await waitForShown(page, 1000);
      assert.ok((await canvasRgba(page)).equals(golden('chelsea_cat').rgba));
      const seen = await page.evaluate(() => window.progressSeen);
      assert.ok(seen.some((t) => /^Opening [\d,]+ of 1,00[01] files…$/.test(t)), `progress: ${seen.slice(0, 3)}`);
      await closeViewer(viewer, assert);
    });

    test('Save as PNG looks disabled until there is a picture', async () => {
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      const look = () => page.evaluate(() => {
        const button = document.getElementById('save-png');
        const style = getComputedStyle(button);
        return { disabled: button.disabled, cursor: style.cursor, color: style.color,
          opacity: style.opacity, border: style.borderStyle };
      });
      const before = await look();
      await upload(page, [sample('coffee.mki')]);
      await waitForShown(page, 0);
      const enabled = await look();
      assert.ok(before.disabled && !enabled.disabled);
      assert.equal(enabled.cursor, 'pointer');
      assert.notEqual(before.cursor, 'pointer', 'no pointer over a button that does nothing');
      assert.notDeepEqual([before.color, before.opacity, before.border],
        [enabled.color, enabled.opacity, enabled.border], 'disabled looks different');
      await closeViewer(viewer, assert);
    });

    test('1x and 2x are whole device pixels at device scale factors 1, 1.25, 1.5 and 2', async () => {
      const screens = [
        { label: 'desktop', width: 1280, height: 800, scale: 1 },
        { label: 'desktop 125 %', width: 1280, height: 800, scale: 1.25 },
        { label: 'desktop 150 %', width: 1280, height: 800, scale: 1.5 },
        { label: 'desktop 2x', width: 1280, height: 800, scale: 2 },
      ];
      const want = golden('astronaut').rgba;
      await forScreens(session, screens, async (page, layout, shot, label) => {
        assert.equal(layout.zoom, '1', `${label}: 1x fits and is the choice`);
        if (label === 'desktop') {
          assert.ok(layout.details.left >= layout.canvas.right, 'desktop: the details beside the picture');
        }
        assertWholeDevicePixels(shot, layout, want, label);
      });
      // 2x: twice as many whole device pixels a pixel at most; where it is
      // wider than the window the picture scrolls, not the page.
      await forScreens(session, screens, async (page, layout, shot, label) => {
        await page.click('input[name="zoom"][value="2"]');
        const zoomed = await screenLayout(page);
        assert.ok(zoomed.pageWidth <= zoomed.window, `${label}, 2x: the page does not widen`);
        if (zoomed.canvas.right <= zoomed.window && zoomed.canvas.bottom <= zoomed.height) {
          assertWholeDevicePixels(await screenshot(page), zoomed, want, `${label}, 2x`, 2);
        }
      });
    });

    // Each pixel 1.2 times as tall as wide, as a 4:3 monitor showed 640 x 400,
    // at every zoom: the crisp ones still whole device pixels across.
    test('PC-98 monitor aspect makes pixels 1.2 times as tall as wide, at 1x, 2x and both fits', async () => {
      const want = golden('astronaut').rgba;
      await forScreens(session, [{ label: 'large', width: 1700, height: 1300, scale: 1 }], async (page) => {
        await page.click('#monitor-aspect');
        for (const zoom of ['1', '2', 'fit']) {
          await page.click(`input[name="zoom"][value="${zoom}"]`);
          const layout = await screenLayout(page);
          const label = `aspect, ${zoom}`;
          assert.ok(layout.canvas.right <= layout.window && layout.canvas.bottom <= layout.height,
            `${label}: the picture is on the screen`);
          assertWholeDevicePixels(await screenshot(page), layout, want, label, zoom === 'fit' ? 2 : Number(zoom), 1.2);
        }
        await page.click('input[name="zoom"][value="smooth"]');
        const { canvas } = await screenLayout(page);
        assert.ok(Math.abs(canvas.height / canvas.width - (1.2 * HEIGHT) / WIDTH) < 0.002,
          `aspect, smooth fit: ${canvas.width} x ${canvas.height}`);
      });
    });

    test('where 1x does not fit the picture fits the window, and the page never widens', async () => {
      await forScreens(session, [
        // Page zoom at 200 % on a 1280 x 800 window: half the CSS pixels, each two device pixels.
        { label: 'zoom 200 %', width: 640, height: 400, scale: 2 },
        { label: 'phone', width: 390, height: 844, scale: 1 },
        { label: 'phone 2x', width: 390, height: 844, scale: 2 },
      ], async (page, layout, shot, label) => {
        assert.equal(layout.zoom, 'fit', `${label}: fit is the choice`);
        assert.ok(layout.pageWidth <= layout.window, `${label}: the page is ${layout.pageWidth} wide`);
        assert.ok(layout.canvas.right <= layout.window + 0.5, `${label}: the picture fits across`);
        assert.ok(layout.canvas.bottom <= layout.height + 0.5 || layout.canvas.width >= layout.window - 40,
          `${label}: the picture fits down or fills the width`);
      });
    });

    test('every text keeps 4.5:1 contrast, light and dark', async () => {
      for (const dark of [false, true]) {
        const schemeSession = dark ? await launch(browserName, { dark: true }) : session;
        try {
          await forScreens(schemeSession, [
            { label: `desktop, ${dark ? 'dark' : 'light'}`, width: 1280, height: 800, scale: 1 },
            { label: `phone, ${dark ? 'dark' : 'light'}`, width: 390, height: 844, scale: 2 },
          ], async (page, layout, shot, label) => {
            assert.equal(await page.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches), dark);
            await assertContrast(page, label);
          });
        } finally {
          if (dark) await schemeSession.close();
        }
      }
    });

    // Two of them under one name, as from two folders: two entries.
    test('pictures dropped on the page open like picked ones', async () => {
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      const names = ['rocket_launch', 'chelsea_cat', 'coffee'];
      const payload = names.map((n, i) => ({ name: `${names[i % 2]}.mki`,
        base64: readFileSync(sample(`${n}.mki`)).toString('base64') }));
      await page.evaluate((list) => {
        const transfer = new DataTransfer();
        for (const { name, base64 } of list) {
          transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
        }
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
      }, payload);
      await waitForShown(page, 0);
      assert.ok((await canvasRgba(page)).equals(golden(names[0]).rgba));
      await page.click('#strip li:nth-child(2)');
      await waitForShown(page, 1);
      assert.ok((await canvasRgba(page)).equals(golden(names[1]).rgba));
      assert.deepEqual((await shownState(page)).strip, ['rocket_launch.mki', 'chelsea_cat.mki', 'rocket_launch.mki']);
      await page.click('#strip li:nth-child(3)');
      await waitForShown(page, 2);
      assert.ok((await canvasRgba(page)).equals(golden(names[2]).rgba));
      await closeViewer(viewer, assert);
    });

    test('served over HTTP the page works the same', async () => {
      const html = readFileSync(pagePath);
      const server = createServer((request, response) => {
        response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        response.end(html);
      });
      await new Promise((done) => server.listen(0, '127.0.0.1', done));
      try {
        const viewer = await openViewer(session, `http://127.0.0.1:${server.address().port}/index.html`);
        await upload(viewer.page, [sample('coffee.mki')]);
        await waitForShown(viewer.page, 0);
        assert.ok((await canvasRgba(viewer.page)).equals(golden('coffee').rgba));
        assert.ok(viewer.requests.includes(viewer.url), 'the page\'s own request is seen');
        await closeViewer(viewer, assert);
      } finally {
        server.close();
      }
    });
  });
}

// For each screen: a fresh viewer showing astronaut.mki, its layout and a
// screenshot (kept in MKI_WEB_OUT) handed to `check`.
async function forScreens(session, screens, check) {
  for (const screen of screens) {
    const viewer = await openViewer(session, pageUrl, screen);
    const { page } = viewer;
    await upload(page, [sample('astronaut.mki')]);
    await waitForShown(page, 0);
    const shot = await screenshot(page);
    writeFileSync(join(outDir, `${session.name}-${screen.label.replace(/[ %,]+/g, '-')}.png`), PNG.sync.write(shot));
    assert.equal(shot.width, Math.round(screen.width * screen.scale), `${screen.label}: screenshot in device pixels`);
    await check(page, await screenLayout(page), shot, screen.label);
    await closeViewer(viewer, assert);
  }
}

const screenshot = async (page) => PNG.sync.read(Buffer.from(await page.screenshot({ type: 'png' })));

const screenLayout = (page) => page.evaluate(() => ({
  zoom: document.querySelector('input[name="zoom"]:checked').value,
  pageWidth: document.documentElement.scrollWidth,
  window: document.documentElement.clientWidth,
  height: document.documentElement.clientHeight,
  canvas: document.getElementById('picture').getBoundingClientRect().toJSON(),
  details: document.getElementById('details').getBoundingClientRect().toJSON(),
  ratio: window.devicePixelRatio,
}));

// Every picture pixel is k device pixels of its own colour across and
// k x aspect down (k x k without the monitor aspect), k the whole number
// of device pixels the page chose (at most zoom x devicePixelRatio), with
// nothing blended.
function assertWholeDevicePixels(shot, layout, want, label, zoom = 1, aspect = 1) {
  const k = Math.round((layout.canvas.width * layout.ratio) / WIDTH);
  // Layout keeps sizes in fractions of a pixel (1/64 in Chromium).
  assert.ok(Math.abs(layout.canvas.width * layout.ratio - k * WIDTH) < 0.1,
    `${label}: the picture is ${layout.canvas.width * layout.ratio} device pixels wide`);
  assert.ok(k >= 1 && k <= zoom * layout.ratio + 1e-6, `${label}: ${k} device pixels a pixel`);
  const rows = Math.round(HEIGHT * k * aspect);
  assert.ok(Math.abs(layout.canvas.height * layout.ratio - rows) < 0.1,
    `${label}: the picture is ${layout.canvas.height * layout.ratio} device pixels tall, want ${rows}`);
  // A box starting half-way between device pixels goes to one of the two.
  const near = (at) => [...new Set([Math.floor(at * layout.ratio), Math.ceil(at * layout.ratio)])];
  let first = null;
  for (const top of near(layout.canvas.top)) {
    for (const left of near(layout.canvas.left)) {
      const wrong = firstWrongPixel(shot, left, top, k, rows, want);
      if (wrong === null) return;
      first ??= wrong;
    }
  }
  assert.fail(`${label}: device pixel (${first.x}, ${first.y}) of the picture is ${first.got}, want ${first.want}`);
}

// A device row shows the picture row under its middle.
function firstWrongPixel(shot, left, top, k, rows, want) {
  for (let y = 0; y < rows; y++) {
    const row = Math.floor(((y + 0.5) * HEIGHT) / rows);
    for (let x = 0; x < WIDTH * k; x++) {
      const at = 4 * ((top + y) * shot.width + left + x);
      const from = 4 * (row * WIDTH + Math.floor(x / k));
      if (shot.data.readUInt32BE(at) !== want.readUInt32BE(from)) {
        return { x, y, got: shot.data.subarray(at, at + 4).toString('hex'),
          want: want.subarray(from, from + 4).toString('hex') };
      }
    }
  }
  return null;
}

// Every text the page shows, and the error and broken-entry colours (shown
// on a stand-in when there is none), against its background: at least
// 4.5:1, from the computed styles.
async function assertContrast(page, label) {
  const pairs = await page.evaluate(() => {
    const rgb = (text) => text.match(/[\d.]+/g).map(Number);
    const canvasColour = (() => {
      const probe = document.createElement('div');
      probe.style.background = 'Canvas';
      document.body.append(probe);
      const colour = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return colour;
    })();
    const background = (element) => {
      for (let e = element; e; e = e.parentElement) {
        const colour = getComputedStyle(e).backgroundColor;
        const parts = rgb(colour);
        if (parts.length < 4 || parts[3] > 0) return colour;
      }
      return canvasColour;
    };
    // Stand-ins for what this picture does not show: a message, a broken entry.
    const message = document.getElementById('message');
    message.hidden = false;
    message.textContent = 'stand-in';
    const broken = document.createElement('li');
    broken.className = 'broken';
    broken.textContent = 'stand-in';
    const brokenSelected = broken.cloneNode(true);
    brokenSelected.setAttribute('aria-selected', 'true');
    document.getElementById('strip').append(broken, brokenSelected);
    const texts = [...document.querySelectorAll(
      'h1, label, legend, #strip li, #message, #hint, #progress, dt, dd, th, td, h2, h3, footer, button:enabled')]
      .filter((e) => e.textContent.trim() !== '' && e.getClientRects().length > 0 || e === message || e.id === 'hint');
    const result = texts.map((e) => ({ what: e.id || e.className || e.tagName, text: getComputedStyle(e).color,
      background: background(e) }));
    broken.remove();
    brokenSelected.remove();
    message.hidden = true;
    return result;
  });
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map(Number).map((c) => {
      const s = c / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  for (const { what, text, background } of pairs) {
    const [light, dark] = [luminance(text), luminance(background)].sort((x, y) => y - x);
    const ratio = (light + 0.05) / (dark + 0.05);
    assert.ok(ratio >= 4.5, `${label}: ${what} is ${text} on ${background}, ${ratio.toFixed(2)}:1`);
  }
}
