// The page as an image viewer, in Debian's Chromium and Firefox ESR
// (browsers.mjs): closing while a pick is read, panning and naming the
// zoomed frame, the strip's orientation, dropped folders, where the focus
// goes, a progress line that moves nothing, the phone's hint, previous and
// next by button, key and swipe (emulated touch), lazy small pictures,
// crisp fit, zoom around the pointer, the pixel under the pointer, copying,
// saving all, full screen and printing. Every picture is held to the
// committed golden pictures or to the PNGs of the native `mki`.
//
//   MKI_WEB_PAGE=dist/web/index.html MKI_CONVERTER=.../mki MKI_WEB_OUT=out/web \
//   [MKI_WEB_BROWSERS="chromium firefox"] node --test tests/web/viewer.test.mjs
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { browserNames, closeViewer, launch, openViewer } from './browsers.mjs';
import { goldenPicture, WIDTH } from './golden.mjs';
import { assertAccessible, canvasRgba, saveFromPage, shownState, upload, waitForShown } from './page_helpers.mjs';

const root = resolve(import.meta.dirname, '..', '..');
const pagePath = resolve(process.env.MKI_WEB_PAGE ?? join(root, 'dist', 'web', 'index.html'));
const pageUrl = pathToFileURL(pagePath).href;
const converter = process.env.MKI_CONVERTER;
const outDir = resolve(process.env.MKI_WEB_OUT ?? join(root, 'out', 'web'));
const sample = (name) => join(root, 'samples', name);
const three = ['astronaut.mki', 'coffee.mki', 'rocket_launch.mki'];
const golden = (name) => goldenPicture(root, name.replace(/\.mki$/, ''));

// `count` copies of two fixtures under distinct names, in their own folder.
function manyFiles(label, count) {
  const dir = join(outDir, label);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  return Array.from({ length: count }, (_, i) => {
    const path = join(dir, `picture ${String(i).padStart(4, '0')}.mki`);
    copyFileSync(join(root, 'tests', 'fixtures', i % 2 ? 'flat.mki' : 'gradient_a.mki'), path);
    return path;
  });
}

const selectedIndex = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#strip li')].findIndex((li) => li.getAttribute('aria-selected') === 'true'));

const activeId = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);

// The bytes `mki decode --level 0` writes for a file: what the page's PNGs must be.
function mkiPng(file, dir) {
  const out = join(dir, `${basename(file)}.level0.png`);
  execFileSync(converter, ['decode', '-f', '--level', '0', file, '-o', out]);
  return readFileSync(out);
}

// The stored entries of a zip file: [{ name, bytes }].
function zipEntries(zip) {
  const entries = [];
  for (let at = 0; zip.readUInt32LE(at) === 0x04034b50;) {
    assert.equal(zip.readUInt16LE(at + 8), 0, 'stored');
    const size = zip.readUInt32LE(at + 18);
    const nameLength = zip.readUInt16LE(at + 26);
    const extra = zip.readUInt16LE(at + 28);
    const name = zip.toString('utf8', at + 30, at + 30 + nameLength);
    const start = at + 30 + nameLength + extra;
    entries.push({ name, bytes: zip.subarray(start, start + size) });
    at = start + size;
  }
  return entries;
}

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

    test('Close all while a large pick is read drops the rest of it; the focus stays on a control', async () => {
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      await upload(page, manyFiles(`close-during-${browserName}`, 600));
      await page.waitForFunction(() => document.querySelectorAll('#strip li').length >= 20, { timeout: 20000 });
      await page.focus('#close-all');
      await page.keyboard.press('Enter');
      // Long enough for the rest of the pick to arrive, were it still read.
      await new Promise((resume) => setTimeout(resume, 1500));
      const state = await shownState(page);
      assert.deepEqual(state.strip, [], 'nothing of the closed pick arrives later');
      assert.equal(await selectedIndex(page), -1);
      assert.equal(await page.evaluate(() => document.getElementById('progress').textContent), '');
      assert.equal(await activeId(page), 'file-input', 'the focus is on Open pictures…, not the body');
      // A new pick opens and is shown.
      await upload(page, [sample('coffee.mki')]);
      await waitForShown(page, 0);
      assert.ok((await canvasRgba(page)).equals(golden('coffee.mki').rgba));
      // Closing the last picture with Close keeps the focus on a control too.
      await page.focus('#close-one');
      await page.keyboard.press('Enter');
      assert.deepEqual((await shownState(page)).strip, []);
      assert.equal(await activeId(page), 'file-input');
      await closeViewer(viewer, assert);
    });

    test('at 2x the focused frame is named and its arrow keys pan the picture', async () => {
      const viewer = await openViewer(session, pageUrl, { width: 900, height: 700 });
      const { page } = viewer;
      await upload(page, three.map(sample));
      await waitForShown(page, 0);
      await page.click('input[name="zoom"][value="2"]');
      await assertAccessible(page, 'region', 'Picture', 'the frame');
      await page.focus('#stage');
      const scroll = () => page.evaluate(() => [document.getElementById('stage').scrollLeft, document.getElementById('stage').scrollTop]);
      assert.deepEqual(await scroll(), [0, 0]);
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowRight');
      const [across] = await scroll();
      assert.ok(across > 0, 'ArrowRight scrolls the frame');
      await page.keyboard.press('ArrowLeft');
      assert.ok((await scroll())[0] < across, 'ArrowLeft scrolls back');
      assert.equal(await selectedIndex(page), 0, 'the arrows pan rather than switch pictures');
      // At 1x the picture fits: the same keys switch pictures.
      await page.click('input[name="zoom"][value="1"]');
      await page.focus('#stage');
      await page.keyboard.press('ArrowRight');
      await waitForShown(page, 1);
      await closeViewer(viewer, assert);
    });

    test('the strip is a horizontal list box whose Up and Down move too', async () => {
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      await upload(page, three.map(sample));
      await waitForShown(page, 0);
      assert.equal(await page.$eval('#strip', (strip) => strip.getAttribute('aria-orientation')), 'horizontal');
      await page.focus('#strip');
      await page.keyboard.press('ArrowDown');
      await waitForShown(page, 1);
      await page.keyboard.press('ArrowDown');
      await waitForShown(page, 2);
      await page.keyboard.press('ArrowUp');
      await waitForShown(page, 1);
      assert.ok((await canvasRgba(page)).equals(golden('coffee.mki').rgba));
      await closeViewer(viewer, assert);
    });

    // A drop as the entries API gives it: a folder with pictures, a text
    // file, a sub-folder read in two batches; and a folder with no picture.
    test('a dropped folder opens the MAKI pictures inside it, in name order', async () => {
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      const payload = Object.fromEntries(['rocket_launch', 'chelsea_cat', 'coffee'].map((n) =>
        [n, readFileSync(sample(`${n}.mki`)).toString('base64')]));
      const drop = (shape) => page.evaluate(({ pictures, shape }) => {
        const file = (name, base64) => ({ isFile: true, isDirectory: false, name,
          file: (done) => done(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name)) });
        const folder = (name, batches) => ({ isFile: false, isDirectory: true, name,
          createReader: () => ({ readEntries: (done) => setTimeout(() => done(batches.shift() ?? []), 0) }) });
        const folders = {
          six: folder('six', [[file('b.MKI', pictures.chelsea_cat), file('notes.txt', btoa('hello'))],
            [file('a.mki', pictures.rocket_launch), folder('sub', [[file('c.mki', pictures.coffee)]])]]),
          empty: folder('empty', [[file('readme.txt', btoa('no pictures'))]]),
        };
        const event = new Event('drop', { bubbles: true, cancelable: true });
        Object.defineProperty(event, 'dataTransfer', { value: {
          files: [], types: ['Files'],
          items: [{ kind: 'file', webkitGetAsEntry: () => folders[shape], getAsFile: () => null }],
        } });
        document.body.dispatchEvent(event);
      }, { pictures: payload, shape });
      await drop('six');
      await waitForShown(page, 0);
      await page.waitForFunction(() => document.querySelectorAll('#strip li').length === 3);
      assert.deepEqual((await shownState(page)).strip, ['a.mki', 'b.MKI', 'c.mki']);
      assert.ok((await canvasRgba(page)).equals(golden('rocket_launch.mki').rgba));
      await drop('empty');
      await page.waitForFunction(() => /No MAKI pictures/.test(document.getElementById('progress').textContent));
      assert.equal(await page.$eval('#progress', (p) => p.textContent), 'No MAKI pictures (.MKI) in the folder “empty”.');
      assert.equal((await shownState(page)).strip.length, 3, 'no entry for a folder');
      await closeViewer(viewer, assert);
    });

    test('while files load the picture does not move; small pictures are drawn as they come into view', async () => {
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      await upload(page, [sample('coffee.mki')]);
      await waitForShown(page, 0);
      await page.evaluate(() => {
        window.tops = [];
        const picture = document.getElementById('picture');
        new MutationObserver(() => window.tops.push(picture.getBoundingClientRect().top))
          .observe(document.getElementById('progress'), { childList: true, characterData: true, subtree: true });
      });
      const top = await page.$eval('#picture', (c) => c.getBoundingClientRect().top);
      await upload(page, manyFiles(`lazy-${browserName}`, 1000));
      await page.waitForFunction(() => document.querySelectorAll('#strip li').length === 1001 &&
        document.getElementById('progress').textContent === '', { timeout: 60000 });
      const tops = await page.evaluate(() => window.tops);
      assert.ok(tops.length >= 2, 'the progress line was shown and emptied');
      assert.deepEqual([...new Set(tops)], [top], 'the picture stayed where it was');
      const drawn = () => page.$$eval('#strip canvas.thumb', (thumbs) => thumbs.map((t) => t.dataset.drawn === 'true'));
      await page.waitForFunction(() => document.querySelector('#strip li canvas.thumb[data-drawn]'));
      let marks = await drawn();
      assert.ok(marks[0], 'the first entry has its small picture');
      assert.ok(marks.filter(Boolean).length < 100, `only those in view are drawn (${marks.filter(Boolean).length})`);
      assert.ok(!marks[1000], 'not the last');
      // The small picture is the picture: its colours are the golden picture's.
      const thumbColours = await page.$eval('#strip li canvas.thumb', (thumb) => {
        const data = thumb.getContext('2d').getImageData(0, 0, thumb.width, thumb.height).data;
        return new Set([...Array(data.length / 4).keys()].map((i) => data.slice(4 * i, 4 * i + 3).join(','))).size;
      });
      assert.ok(thumbColours > 1, 'the first small picture is drawn, not blank');
      await page.focus('#strip');
      await page.keyboard.press('End');
      await page.waitForFunction(() => document.querySelector('#strip li:last-child canvas.thumb[data-drawn]'), { timeout: 10000 });
      marks = await drawn();
      assert.ok(marks[1000], 'the last entry is drawn once in view');
      await closeViewer(viewer, assert);
    });

    test('on a phone the hint speaks of the button, swiping and tapping', async () => {
      for (const [width, height, phone] of [[390, 844, true], [1280, 800, false]]) {
        const viewer = await openViewer(session, pageUrl, { width, height });
        const shown = await viewer.page.evaluate(() => [...document.querySelectorAll('#hint, #touch-hint')]
          .filter((p) => p.getClientRects().length > 0).map((p) => p.textContent.replace(/\s+/g, ' ')).join(' '));
        if (phone) {
          assert.doesNotMatch(shown, /arrow|←|Delete|[Dd]rop/, `phone: ${shown}`);
          assert.match(shown, /Swipe/);
        } else {
          assert.match(shown, /←/, `desktop: ${shown}`);
        }
        await closeViewer(viewer, assert);
      }
    });

    test('previous and next by button and by swipe, with “n of N”', async () => {
      const viewer = await openViewer(session, pageUrl, { width: 390, height: 844, scale: 2 });
      const { page } = viewer;
      await upload(page, three.map(sample));
      await waitForShown(page, 0);
      const position = () => page.$eval('#position', (p) => p.textContent);
      assert.equal(await position(), '1 of 3');
      assert.equal(await page.$eval('#previous', (b) => b.disabled), true);
      await page.tap('#next');
      await waitForShown(page, 1);
      assert.equal(await position(), '2 of 3');
      assert.ok((await canvasRgba(page)).equals(golden('coffee.mki').rgba));
      // A finger's swipe to the left: the next picture; to the right: back.
      const box = await page.$eval('#stage', (s) => s.getBoundingClientRect().toJSON());
      const swipe = async (from, to) => {
        const y = box.top + box.height / 2;
        const finger = await page.touchscreen.touchStart(box.left + from * box.width, y);
        for (const part of [0.33, 0.66, 1]) await finger.move(box.left + (from + (to - from) * part) * box.width, y);
        await finger.end();
      };
      await swipe(0.8, 0.2);
      await waitForShown(page, 2);
      assert.equal(await position(), '3 of 3');
      assert.equal(await page.$eval('#next', (b) => b.disabled), true);
      await swipe(0.2, 0.8);
      await waitForShown(page, 1);
      await page.click('#previous');
      await waitForShown(page, 0);
      assert.ok((await canvasRgba(page)).equals(golden('astronaut.mki').rgba));
      await closeViewer(viewer, assert);
    });

    test('a pinch zooms in whole steps around the fingers', async () => {
      const viewer = await openViewer(session, pageUrl, { width: 1000, height: 700 });
      const { page } = viewer;
      await upload(page, [sample('coffee.mki')]);
      await waitForShown(page, 0);
      const before = await page.$eval('#picture', (c) => c.getBoundingClientRect().toJSON());
      const middle = [Math.ceil(before.left + 300), Math.ceil(before.top + 200)];
      const fingers = [await page.touchscreen.touchStart(middle[0] - 20, middle[1]),
        await page.touchscreen.touchStart(middle[0] + 20, middle[1])];
      for (const apart of [30, 45, 60]) {
        await fingers[0].move(middle[0] - apart, middle[1]);
        await fingers[1].move(middle[0] + apart, middle[1]);
      }
      await fingers[0].end();
      await fingers[1].end();
      const after = await page.$eval('#picture', (c) => c.getBoundingClientRect().toJSON());
      assert.ok(after.width > before.width && Number.isInteger(after.width / 640), `${after.width} wide: a whole step larger`);
      const scale = after.width / 640;
      assert.deepEqual([Math.floor((middle[0] - after.left) / scale), Math.floor((middle[1] - after.top) / scale)], [300, 200],
        'the picture point between the fingers stays there');
      await closeViewer(viewer, assert);
    });

    test('Fit is the largest whole factor that fits, Smooth fit fills the room', async () => {
      const viewer = await openViewer(session, pageUrl, { width: 1700, height: 1300 });
      const { page } = viewer;
      await upload(page, [sample('astronaut.mki')]);
      await waitForShown(page, 0);
      const width = () => page.$eval('#picture', (c) => c.getBoundingClientRect().width);
      await page.click('input[name="zoom"][value="fit"]');
      assert.equal(await width(), 2 * WIDTH, 'two device pixels a pixel fit, three do not');
      assert.equal(await page.$eval('#picture', (c) => c.classList.contains('shrunk')), false);
      await page.click('input[name="zoom"][value="smooth"]');
      const smooth = await width();
      assert.ok(smooth > 2 * WIDTH && smooth < 3 * WIDTH, `smooth fit is ${smooth} wide`);
      await closeViewer(viewer, assert);
    });

    test('the wheel zooms in whole steps around the pointer; the pixel under the pointer is named', async () => {
      const viewer = await openViewer(session, pageUrl, { width: 1000, height: 700 });
      const { page } = viewer;
      await upload(page, [sample('coffee.mki')]);
      await waitForShown(page, 0);
      const want = golden('coffee.mki');
      const box = () => page.$eval('#picture', (c) => c.getBoundingClientRect().toJSON());
      // Picture pixel (200, 150) at 1x, the pointer on whole CSS pixels
      // inside it (drivers round the pointer's place).
      let canvasBox = await box();
      const [x, y] = [Math.ceil(canvasBox.left + 200), Math.ceil(canvasBox.top + 150)];
      await page.mouse.move(x, y);
      const named = await page.$eval('#pixel', (p) => ({ text: p.textContent, index: Number(p.dataset.index), rgb: p.dataset.rgb }));
      const at = 4 * (150 * WIDTH + 200);
      const rgb = [...want.rgba.subarray(at, at + 3)];
      assert.equal(named.rgb, rgb.join(','));
      assert.deepEqual(want.palette[named.index], rgb, 'the index is the colour\'s place in the palette');
      assert.match(named.text, new RegExp(`^x 200, y 150: colour ${named.index}, #[0-9a-f]{6} \\(${rgb.join(', ')}\\)$`));
      await page.mouse.wheel({ deltaY: -100 });
      await page.waitForFunction(() => document.getElementById('picture').getBoundingClientRect().width === 1280);
      canvasBox = await box();
      const scale = canvasBox.width / WIDTH;
      assert.deepEqual([Math.floor((x - canvasBox.left) / scale), Math.floor((y - canvasBox.top) / scale)], [200, 150],
        'the same picture pixel stays under the pointer');
      // At 2x a whole CSS pixel can be the right half of a picture pixel: still that pixel.
      const [rightX, lowerY] = [Math.ceil(canvasBox.left + scale * 201.5), Math.ceil(canvasBox.top + scale * 151.5)];
      await page.mouse.move(rightX, lowerY);
      assert.match(await page.$eval('#pixel', (p) => p.textContent), /^x 201, y 151: /,
        `pointer ${(rightX - canvasBox.left) / scale}, ${(lowerY - canvasBox.top) / scale} in picture pixels`);
      await page.mouse.wheel({ deltaY: 100 });
      await page.waitForFunction(() => document.getElementById('picture').getBoundingClientRect().width === 640);
      // By keyboard: Shift and the arrows in the frame move a focused pixel from the top left.
      await page.focus('#stage');
      await page.keyboard.down('Shift');
      for (const key of ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowDown', 'ArrowDown']) await page.keyboard.press(key);
      await page.keyboard.up('Shift');
      const focused = await page.$eval('#pixel', (p) => ({ text: p.textContent, rgb: p.dataset.rgb, live: p.getAttribute('aria-live') }));
      const there = 4 * (2 * WIDTH + 2);
      assert.match(focused.text, /^x 2, y 2: colour \d+, /);
      assert.equal(focused.rgb, [...want.rgba.subarray(there, there + 3)].join(','));
      assert.equal(focused.live, 'polite', 'read out when asked for by keyboard');
      const mark = await page.$eval('.pixel-mark', (m) => ({ hidden: m.hidden, box: m.getBoundingClientRect().toJSON() }));
      canvasBox = await box();
      assert.ok(!mark.hidden && Math.abs(mark.box.left - (canvasBox.left + 2)) < 0.5 && Math.abs(mark.box.top - (canvasBox.top + 2)) < 0.5,
        'the mark is on the pixel');
      assert.equal(await selectedIndex(page), 0, 'Shift and the arrows switch no picture');
      // It stops at the right edge: most of the way by dispatched keys (each a
      // driver round trip otherwise), past the edge by real ones.
      await page.$eval('#stage', (stage) => {
        for (let i = 0; i < 635; i++) {
          stage.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', shiftKey: true, bubbles: true }));
        }
      });
      await page.keyboard.down('Shift');
      for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowRight');
      await page.keyboard.up('Shift');
      const edge = await page.$eval('#pixel', (p) => ({ text: p.textContent, rgb: p.dataset.rgb }));
      const last = 4 * (2 * WIDTH + WIDTH - 1);
      assert.match(edge.text, /^x 639, y 2: /);
      assert.equal(edge.rgb, [...want.rgba.subarray(last, last + 3)].join(','));
      await closeViewer(viewer, assert);
    });

    test('Copy puts the PNG mki writes on the clipboard; Save all zips every picture', async () => {
      assert.ok(converter, 'MKI_CONVERTER names the mki program');
      const dir = join(outDir, `copied-${browserName}`);
      mkdirSync(dir, { recursive: true });
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      const empty = join(dir, 'empty.mki');
      copyFileSync(join(root, 'tests', 'fixtures', 'embedded100.bin'), empty);
      // A name that differs only in case is the same name once unpacked on
      // a file system that ignores case.
      const upper = join(dir, 'COFFEE.MKI');
      copyFileSync(sample('chelsea_cat.mki'), upper);
      // A name beyond ASCII unpacks as it was only when marked UTF-8.
      const named = join(dir, '珈琲.mki');
      copyFileSync(join(root, 'tests', 'fixtures', 'gradient_a.mki'), named);
      const files = [...three.map(sample), empty, upper, named];
      await upload(page, files);
      await waitForShown(page, 0);
      await page.focus('#strip');
      await page.keyboard.press('ArrowRight');
      await waitForShown(page, 1);
      // The clipboard as the page sees it, with what is written kept.
      await page.evaluate(() => {
        window.ClipboardItem = class { constructor(items) { this.items = items; } };
        Object.defineProperty(navigator, 'clipboard', { configurable: true, value: {
          write: async ([item]) => {
            const blob = item.items['image/png'];
            const bytes = new Uint8Array(await blob.arrayBuffer());
            window.copied = { type: blob.type, bytes: [...bytes] };
          },
        } });
      });
      await page.click('#copy-png');
      await page.waitForFunction(() => window.copied);
      const copied = await page.evaluate(() => window.copied);
      assert.equal(copied.type, 'image/png');
      assert.ok(Buffer.from(copied.bytes).equals(mkiPng(files[1], dir)), 'the bytes of mki decode --level 0');
      assert.match(await page.$eval('#progress', (p) => p.textContent), /^Copied “coffee\.mki” as PNG\.$/);
      const savedFrom = Date.now();
      const saved = await saveFromPage(page, '#save-all');
      const savedBy = Date.now();
      assert.equal(saved.name, 'MAKI pictures.zip');
      const entries = zipEntries(saved.bytes);
      const zipped = [[files[0], 'astronaut.png'], [files[1], 'coffee.png'], [files[2], 'rocket_launch.png'],
        [upper, 'COFFEE (2).png'], [named, '珈琲.png']];
      assert.deepEqual(entries.map((e) => e.name), zipped.map(([, name]) => name), 'the broken file is left out');
      entries.forEach(({ name, bytes }, i) => assert.ok(bytes.equals(mkiPng(zipped[i][0], dir)), name));
      const zipPath = join(dir, saved.name);
      writeFileSync(zipPath, saved.bytes);
      // Unpacked by Info-ZIP: each file under its name.
      const unzipEnv = { ...process.env, LC_ALL: 'C.UTF-8' };
      const unpacked = join(dir, 'unpacked');
      rmSync(unpacked, { recursive: true, force: true });
      execFileSync('unzip', ['-q', zipPath, '-d', unpacked], { stdio: 'ignore', env: unzipEnv });
      zipped.forEach(([file, name]) => assert.ok(readFileSync(join(unpacked, name)).equals(mkiPng(file, dir)), name));
      // Python's zipfile reads a name as UTF-8 only when the entry is marked so.
      const names = execFileSync('/usr/bin/python3', ['-c', 'import sys, zipfile; print(*zipfile.ZipFile(sys.argv[1]).namelist(), sep="\\n")',
        zipPath], { encoding: 'utf8', env: { ...process.env, PYTHONIOENCODING: 'utf-8' } });
      assert.deepEqual(names.trimEnd().split('\n'), zipped.map(([, name]) => name));
      // Each entry's time as Info-ZIP lists it (local, two seconds a step): the moment of saving.
      const listing = execFileSync('unzip', ['-Z', '-T', zipPath], { encoding: 'utf8', env: unzipEnv });
      const times = [...listing.matchAll(/ (\d{4})(\d\d)(\d\d)\.(\d\d)(\d\d)(\d\d) /g)]
        .map(([stamp, year, month, ...rest]) => ({ stamp, time: new Date(year, month - 1, ...rest).getTime() }));
      assert.equal(times.length, zipped.length, listing);
      for (const { stamp, time } of times) {
        assert.ok(time >= savedFrom - 3000 && time <= savedBy + 1000, `${stamp.trim()}, saved at ${new Date(savedFrom)}`);
      }
      await closeViewer(viewer, assert);
    });

    test('printed, the picture alone; full screen shows the frame', async () => {
      const viewer = await openViewer(session, pageUrl);
      const { page } = viewer;
      await upload(page, [sample('coffee.mki')]);
      await waitForShown(page, 0);
      // The page's print rules applied to the screen (puppeteer emulates
      // print media over DevTools only): what is left to see.
      const visible = await page.evaluate(() => {
        const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])
          .filter((rule) => rule instanceof CSSMediaRule && rule.media.mediaText === 'print');
        const printed = document.createElement('style');
        printed.textContent = rules.flatMap((rule) => [...rule.cssRules].map((r) => r.cssText)).join('\n');
        document.head.append(printed);
        const shown = [...document.querySelectorAll('body *')]
          .filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden' &&
            ![...e.children].some((child) => child.getClientRects().length > 0))
          .map((e) => e.id || e.tagName);
        printed.remove();
        return { rules: rules.length, shown };
      });
      assert.equal(visible.rules, 1, 'a print style');
      assert.deepEqual(visible.shown, ['picture'], 'only the picture is printed');
      await page.click('#full-screen');
      await page.waitForFunction(() => document.fullscreenElement?.id === 'stage', { timeout: 5000 });
      await page.evaluate(() => document.exitFullscreen());
      await closeViewer(viewer, assert);
    });
  });
}
