// The page in Debian's Chromium, headless, driven by Playwright: every
// sample and fixture through the file input, the canvas read back and held
// to the library's native decode; damaged files; Save as PNG; screenshots
// at 1x and 2x (kept in MKI_WEB_OUT) checked pixel by pixel.
//
//   MKI_WEB_PAGE=dist/web/index.html MKI_NATIVE_RGBA=.../native_rgba \
//   MKI_WEB_OUT=out/web node --test web/tests/page.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, mkdirSync, writeFileSync, accessSync, statSync, constants } from 'node:fs';
import { createServer } from 'node:http';
import { basename, delimiter, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { PNG } from 'pngjs';
import { nativeDecode, sha256 } from './oracle.mjs';

const root = resolve(import.meta.dirname, '..', '..');
const pagePath = resolve(process.env.MKI_WEB_PAGE ?? join(root, 'dist', 'web', 'index.html'));
const nativeProgram = process.env.MKI_NATIVE_RGBA;
const outDir = resolve(process.env.MKI_WEB_OUT ?? join(root, 'out', 'web'));
const WIDTH = 640;
const HEIGHT = 400;

const inputs = [
  ...readdirSync(join(root, 'samples')).filter((n) => /\.mki$/i.test(n)).sort()
    .map((n) => join(root, 'samples', n)),
  ...readdirSync(join(root, 'tests', 'fixtures')).sort().map((n) => join(root, 'tests', 'fixtures', n))
    .filter((path) => statSync(path).isFile()),
];

// The browser found on PATH, as a user's own would be.
function chromiumOnPath() {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  throw new Error('no chromium on PATH');
}

let browser;

before(async () => {
  assert.ok(nativeProgram, 'MKI_NATIVE_RGBA names the native decode program');
  mkdirSync(outDir, { recursive: true });
  browser = await chromium.launch({
    executablePath: chromiumOnPath(),
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
});

after(async () => {
  await browser?.close();
});

// A fresh page with the viewer loaded from `url` and its decoder running.
async function openViewer(url = pathToFileURL(pagePath).href) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1100 },
    deviceScaleFactor: 1, acceptDownloads: true });
  const page = await context.newPage();
  const viewer = { url, page, context, errors: [], requests: [] };
  page.on('pageerror', (error) => viewer.errors.push(error));
  page.on('request', (request) => viewer.requests.push(request.url()));
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 15000 });
  return viewer;
}

// No script error, and no request but the page's own: nothing is fetched.
async function closeViewer(viewer) {
  await viewer.context.close();
  assert.deepEqual(viewer.errors, []);
  assert.deepEqual([...new Set(viewer.requests)], [viewer.url]);
}

const canvasRgba = (page) => page.evaluate(() => {
  const canvas = document.getElementById('picture');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let text = '';
  for (let i = 0; i < data.length; i += 0x8000) {
    text += String.fromCharCode(...data.subarray(i, i + 0x8000));
  }
  return btoa(text);
}).then((base64) => Buffer.from(base64, 'base64'));

// Waits until the file at `index` in the strip is selected and shown.
async function waitForShown(page, index) {
  await page.waitForFunction((i) => {
    const item = document.getElementById(`opened-${i}`);
    return item?.getAttribute('aria-selected') === 'true' &&
      document.getElementById('stage').dataset.shows !== undefined;
  }, index);
}

async function shownState(page) {
  return page.evaluate(() => ({
    shows: document.getElementById('stage').dataset.shows,
    message: document.getElementById('message').hidden ? '' :
      document.getElementById('message').textContent,
    detailsHidden: document.getElementById('details').hidden,
    saveDisabled: document.getElementById('save-png').disabled,
    fileName: document.getElementById('file-name').textContent,
    headerText: document.getElementById('header-text').textContent,
    variant: document.getElementById('variant').textContent,
    info: Object.fromEntries([...document.querySelectorAll('#picture-info tr')]
      .map((row) => [row.cells[0].textContent, row.cells[1].textContent])),
    palette: [...document.querySelectorAll('#palette li')].map((li) => li.dataset.rgb),
  }));
}

const isClear = (rgba) => rgba.every((byte) => byte === 0);

function assertShowsNative(state, rgba, name, fileSize, want) {
  if (want.status !== 0) {
    assert.equal(state.shows, 'error', name);
    // A picture cut short also says how long it is and how long it would be.
    const shortfall = want.complete !== 0 ? '' :
      ` (the file has ${fileSize.toLocaleString('en')} bytes, the picture needs at least ` +
      `${want.picture_bytes.toLocaleString('en')})`;
    assert.equal(state.message, `Cannot show “${name}”: ${want.message}${shortfall}.`);
    assert.ok(isClear(rgba), `${name}: the canvas is cleared`);
    assert.ok(state.detailsHidden && state.saveDisabled, `${name}: no details, nothing to save`);
    return;
  }
  assert.equal(state.shows, 'picture', `${name}: ${state.message}`);
  assert.equal(sha256(rgba), sha256(want.rgba), `${name}: the canvas holds the native decode`);
  assert.equal(state.fileName, name);
  const text = want.text_utf8;
  assert.equal(state.headerText, text === '' ? '(none)' : text, name);
  const letter = String.fromCharCode(want.variant);
  assert.ok(/[AB]/.test(letter) ? state.variant.startsWith(`${letter} `)
    : state.variant.includes(`0x${want.variant.toString(16).padStart(2, '0')}`),
    `${name}: variant ${state.variant}`);
  assert.equal(state.info.width, '640');
  assert.equal(state.info.height, String(want.height), name);
  assert.ok(state.info['x density'].startsWith(String(want.x_density)), name);
  assert.deepEqual(state.palette, want.palette.map((c) => c.join(',')), `${name}: swatches`);
}

test('every sample and fixture shows what the library decodes natively', async () => {
  const viewer = await openViewer();
  const { page } = viewer;
  await page.setInputFiles('#file-input', inputs);
  for (const [index, file] of inputs.entries()) {
    // The first file opens by itself; the rest by keyboard.
    if (index > 0) await page.keyboard.press('ArrowRight');
    await waitForShown(page, index);
    const want = nativeDecode(nativeProgram, file);
    assertShowsNative(await shownState(page), await canvasRgba(page), basename(file),
      statSync(file).size, want);
    // Every picture there is whole; only the other files are refused.
    if (/\.mki$/i.test(file)) assert.equal(want.status, 0, `${file}: ${want.message}`);
  }
  // Back through the strip: ← and, with the strip focused, Home.
  await page.keyboard.press('ArrowLeft');
  await waitForShown(page, inputs.length - 2);
  await page.focus('#strip');
  await page.keyboard.press('Home');
  await waitForShown(page, 0);
  assert.equal(sha256(await canvasRgba(page)), sha256(nativeDecode(nativeProgram, inputs[0]).rgba));
  await closeViewer(viewer);
});

// Damaged and foreign files, each opened right after a good picture: the
// message names the file and the library's reason, the canvas is empty.
test('a damaged or foreign file clears the picture and says what is wrong', async () => {
  const viewer = await openViewer();
  const { page } = viewer;
  const good = join(root, 'samples', 'lake_at_sunset.mki');
  const goodBytes = readFileSync(good);
  const broken = [
    { name: 'cut short.mki', buffer: goodBytes.subarray(0, 5000) },
    { name: 'header only.MKI', buffer: goodBytes.subarray(0, 30) },
    { name: 'photo.png', buffer: Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex') },
    { name: 'maki02.mki', buffer: Buffer.concat([Buffer.from('MAKI02'), goodBytes.subarray(6)]) },
    { name: 'empty.mki', buffer: Buffer.alloc(0) },
  ];
  const dir = join(outDir, 'damaged');
  mkdirSync(dir, { recursive: true });
  let index = 0;
  for (const file of broken) {
    await page.setInputFiles('#file-input', good);
    await waitForShown(page, index++);
    assert.equal((await shownState(page)).shows, 'picture');
    await page.setInputFiles('#file-input', { ...file, mimeType: 'application/octet-stream' });
    await waitForShown(page, index++);
    const path = join(dir, file.name);
    writeFileSync(path, file.buffer);
    const want = nativeDecode(nativeProgram, path);
    assert.notEqual(want.status, 0, `${file.name} is refused natively too`);
    assertShowsNative(await shownState(page), await canvasRgba(page), file.name,
      file.buffer.length, want);
    assert.ok(await page.locator('#strip li.broken').last().isVisible());
  }
  await closeViewer(viewer);
});

test('Save as PNG writes the picture\'s own 640 x 400 pixels under the original name', async () => {
  const viewer = await openViewer();
  const { page } = viewer;
  const file = join(root, 'samples', 'interference_rings.mki');
  await page.setInputFiles('#file-input', file);
  await waitForShown(page, 0);
  // The zoom and the aspect change what is shown, never what is saved.
  await page.check('input[name="zoom"][value="2"]');
  await page.check('#monitor-aspect');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-png')]);
  assert.equal(download.suggestedFilename(), 'interference_rings.png');
  const saved = join(outDir, download.suggestedFilename());
  await download.saveAs(saved);
  const png = PNG.sync.read(readFileSync(saved));
  assert.equal(png.width, WIDTH);
  assert.equal(png.height, HEIGHT);
  assert.equal(sha256(png.data), sha256(nativeDecode(nativeProgram, file).rgba));
  await closeViewer(viewer);
});

// Every screenshot pixel at (x, y) must be the picture's pixel at
// (x / scale, y / scaleY): nothing smoothed, nothing shifted.
function assertScaled(png, rgba, scaleX, scaleY, label) {
  for (let y = 0; y < png.height; y++) {
    const sourceY = Math.min(HEIGHT - 1, Math.floor(y / scaleY));
    for (let x = 0; x < png.width; x++) {
      const at = 4 * (y * png.width + x);
      const from = 4 * (sourceY * WIDTH + Math.floor(x / scaleX));
      if (png.data.readUInt32BE(at) !== rgba.readUInt32BE(from)) {
        assert.fail(`${label}: screenshot pixel (${x}, ${y}) is ` +
          `${png.data.subarray(at, at + 4).toString('hex')}, want ` +
          `${rgba.subarray(from, from + 4).toString('hex')}`);
      }
    }
  }
}

// With the monitor's aspect the rows are stretched by 1.2: each screen row
// must still show one picture row whole, one of the two nearest.
function assertStretchedRows(png, rgba, label) {
  const rowOf = (buffer, y, width) => buffer.subarray(4 * y * width, 4 * (y + 1) * width);
  for (let y = 0; y < png.height; y++) {
    const row = rowOf(png.data, y, png.width);
    const near = Math.floor(y / 1.2);
    const candidates = [near - 1, near, near + 1].filter((r) => r >= 0 && r < HEIGHT);
    assert.ok(candidates.some((r) => row.equals(rowOf(rgba, r, WIDTH))),
      `${label}: screen row ${y} is no picture row near ${near}`);
  }
}

test('the picture is pixel-exact at 1x and 2x, and at the monitor\'s aspect', async () => {
  const viewer = await openViewer();
  const { page } = viewer;
  const file = join(root, 'samples', 'astronaut.mki');
  const want = nativeDecode(nativeProgram, file).rgba;
  await page.setInputFiles('#file-input', [file, join(root, 'samples', 'coffee.mki')]);
  await waitForShown(page, 0);
  const canvas = page.locator('#picture');
  for (const [zoom, aspect] of [[1, false], [2, false], [1, true]]) {
    await page.check(`input[name="zoom"][value="${zoom}"]`);
    await page.setChecked('#monitor-aspect', aspect);
    const label = `${zoom}x${aspect ? ', monitor aspect' : ''}`;
    // The canvas may sit at a fractional offset; Chromium draws it snapped to
    // whole pixels, which is where the screenshot is taken.
    const box = await canvas.boundingBox();
    const clip = { x: Math.round(box.x), y: Math.round(box.y),
      width: Math.round(box.width), height: Math.round(box.height) };
    const shot = PNG.sync.read(await page.screenshot({ clip }));
    assert.equal(shot.width, WIDTH * zoom, label);
    assert.equal(shot.height, Math.round(HEIGHT * zoom * (aspect ? 1.2 : 1)), label);
    if (aspect) assertStretchedRows(shot, want, label);
    else assertScaled(shot, want, zoom, zoom, label);
    if (!aspect) await page.screenshot({ path: join(outDir, `page-${zoom}x.png`), fullPage: true });
  }
  await closeViewer(viewer);
});

test('pictures dropped on the page open like picked ones', async () => {
  const viewer = await openViewer();
  const { page } = viewer;
  const files = ['rocket_launch.mki', 'chelsea_cat.mki'].map((n) => join(root, 'samples', n));
  const payload = files.map((f) => ({ name: basename(f), base64: readFileSync(f).toString('base64') }));
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const { name, base64 } of list) {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], name));
    }
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, payload);
  await waitForShown(page, 0);
  assert.equal(await page.locator('#strip li').count(), 2);
  assert.equal(sha256(await canvasRgba(page)), sha256(nativeDecode(nativeProgram, files[0]).rgba));
  await page.click('#opened-1');
  await waitForShown(page, 1);
  assert.equal(sha256(await canvasRgba(page)), sha256(nativeDecode(nativeProgram, files[1]).rgba));
  await closeViewer(viewer);
});

test('served over HTTP the page works the same', async () => {
  const html = readFileSync(pagePath);
  const server = createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(html);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  try {
    const viewer = await openViewer(url);
    const { page } = viewer;
    const file = join(root, 'samples', 'coffee.mki');
    await page.setInputFiles('#file-input', file);
    await waitForShown(page, 0);
    assert.equal(sha256(await canvasRgba(page)), sha256(nativeDecode(nativeProgram, file).rgba));
    await closeViewer(viewer);
  } finally {
    server.close();
  }
});
