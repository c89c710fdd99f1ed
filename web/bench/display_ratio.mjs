// How long the page takes to show pictures against the browser's own path
// for the same pictures as PNG (createImageBitmap + drawImage on a canvas of
// the same size), in headless Chromium and Firefox ESR, in one run:
//
//   show      one picture after another already opened (the strip's → key),
//             against decoding and drawing each PNG already read;
//   100 files choosing 100 files with the file input, then viewing each,
//             against choosing the 100 PNGs and drawing each.
//
// Each figure is the median of several rounds; the ratio is page / PNG
// (targets: show <= 0.5, 100 files <= 1.0). The PNGs are the committed
// golden pictures (tests/fixtures/golden/NAME.png, as `mki decode` writes them).
//
//   node display_ratio.mjs PAGE.html [--smoke] FILE.mki...
//
// --smoke runs one short round: its figures mean nothing.
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { browserNames, launch, openViewer } from '../../tests/web/browsers.mjs';

const args = process.argv.slice(2);
const smoke = args.includes('--smoke');
const [pagePath, ...files] = args.filter((a) => a !== '--smoke');
if (files.length === 0) {
  console.error('usage: node display_ratio.mjs PAGE.html [--smoke] FILE.mki...');
  process.exit(2);
}
const root = resolve(import.meta.dirname, '..', '..');
const pngOf = (file) => join(root, 'tests', 'fixtures', 'golden', basename(file).replace(/\.mki$/i, '.png'));
const rounds = smoke ? 1 : Number(process.env.MKI_ROUNDS ?? 7);
const showsPerRound = smoke ? 20 : 400;
const chosen = smoke ? 10 : Number(process.env.MKI_CHOSEN ?? 100);

// The chosen files: copies under distinct names, so that none is taken for
// one already open.
const folder = mkdtempSync(join(tmpdir(), 'mki-display-'));
const many = { mki: [], png: [] };
for (let i = 0; i < chosen; i++) {
  const file = files[i % files.length];
  for (const [kind, source] of [['mki', file], ['png', pngOf(file)]]) {
    const path = join(folder, kind, `${String(i).padStart(3, '0')} ${basename(source)}`);
    mkdirSync(join(folder, kind), { recursive: true });
    copyFileSync(source, path);
    many[kind].push(path);
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

// In the page: a second file input and a canvas for the PNG path, and a
// timer from each input's change event.
function prepare() {
  const input = document.createElement('input');
  input.type = 'file';
  input.multiple = true;
  input.id = 'png-input';
  const target = document.createElement('canvas');
  target.width = 640;
  target.height = 400;
  document.body.append(input, target);
  window.bench = { target, picked: 0 };
  window.addEventListener('change', () => { window.bench.picked = performance.now(); }, { capture: true });
}

// Milliseconds a picture for `count` shows of the opened files, by the key
// the strip answers.
function timeShows(count) {
  const strip = document.getElementById('strip');
  const entries = strip.children.length;
  const key = (name) => strip.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));
  key('Home');
  const start = performance.now();
  for (let i = 1; i <= count; i++) key(i % entries === 0 ? 'Home' : 'ArrowRight');
  return (performance.now() - start) / count;
}

async function timePngShows({ pngs, count }) {
  const blobs = pngs.map((base64) => new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], { type: 'image/png' }));
  const context = window.bench.target.getContext('2d');
  const start = performance.now();
  for (let i = 0; i < count; i++) {
    const bitmap = await createImageBitmap(blobs[i % blobs.length]);
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
  }
  return (performance.now() - start) / count;
}

// After the pick: every file in the strip, then each shown once.
function waitForPageChoice(count) {
  return new Promise((done) => {
    const strip = document.getElementById('strip');
    const progress = document.getElementById('progress');
    const check = new MutationObserver(() => {
      if (strip.children.length < count || progress.textContent !== '') return;
      check.disconnect();
      const key = (name) => strip.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));
      key('Home');
      for (let i = 1; i < count; i++) key('ArrowRight');
      done(performance.now() - window.bench.picked);
    });
    check.observe(document.body, { childList: true, subtree: true, characterData: true });
  });
}

function waitForPngChoice() {
  return new Promise((done) => {
    const input = document.getElementById('png-input');
    input.addEventListener('change', async () => {
      const context = window.bench.target.getContext('2d');
      for (const file of input.files) {
        const bitmap = await createImageBitmap(file);
        context.drawImage(bitmap, 0, 0);
        bitmap.close();
      }
      const took = performance.now() - window.bench.picked;
      input.value = '';  // so that the same files make a change again
      done(took);
    }, { once: true });
  });
}

const { readFileSync } = await import('node:fs');
const pngs = files.map((file) => readFileSync(pngOf(file)).toString('base64'));
const results = [];
try {
  for (const browserName of browserNames) {
    const session = await launch(browserName);
    try {
      const viewer = await openViewer(session, pathToFileURL(resolve(pagePath)).href);
      const { page } = viewer;
      await page.evaluate(prepare);
      const input = await page.$('#file-input');
      const pngInput = await page.$('#png-input');
      const show = { page: [], png: [] };
      const choose = { page: [], png: [] };
      for (let round = 0; round < rounds; round++) {
        // Choosing, then viewing each.
        const pageDone = page.evaluate(waitForPageChoice, chosen);
        await input.uploadFile(...many.mki);
        choose.page.push(await pageDone);
        const pngDone = page.evaluate(waitForPngChoice);
        await pngInput.uploadFile(...many.png);
        choose.png.push(await pngDone);
        // Showing one after another, the files already open.
        show.page.push(await page.evaluate(timeShows, showsPerRound));
        show.png.push(await page.evaluate(timePngShows, { pngs, count: showsPerRound }));
        await page.click('#close-all');
      }
      results.push({ browserName, version: await session.browser.version(), decoder: await page.evaluate(() => document.body.dataset.decoder),
        show: { page: median(show.page), png: median(show.png) },
        choose: { page: median(choose.page), png: median(choose.png) } });
      await page.close();
    } finally {
      await session.close();
    }
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}

console.log(`showing pictures: the page against createImageBitmap + drawImage of the same PNGs` +
  (smoke ? ' (smoke run: the times mean nothing)' : `, medians of ${rounds} rounds`));
for (const { browserName, version, decoder, show, choose } of results) {
  console.log(`  ${browserName} (${version}, ${decoder} decoder)`);
  console.log(`    show one picture      page ${show.page.toFixed(3)} ms, PNG ${show.png.toFixed(3)} ms, ratio ${(show.page / show.png).toFixed(2)} (target <= 0.5)`);
  console.log(`    choose ${chosen}, view each  page ${choose.page.toFixed(1)} ms, PNG ${choose.png.toFixed(1)} ms, ratio ${(choose.page / choose.png).toFixed(2)} (target <= 1.0)`);
}
