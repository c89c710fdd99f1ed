// How much slower the page's decoder is in the browsers than the library
// natively: per picture, the native decode to RGBA (native_decode_time) and
// the wasm decode of the same bytes inside headless Chromium and Firefox ESR
// (the SIMD build the page picks there, and the plain build it falls back
// to), timed the same way in the same run, after a check that every decode
// gave the native pixels.
//
//   node browser_ratio.mjs PACKAGE_DIR NATIVE_DECODE_TIME [--smoke] FILE...
//
// PACKAGE_DIR is the npm package as staged (BUILD/npm/package), whose
// builds the page carries; a local server hands it to the browsers.
//
// --smoke checks and times for a few milliseconds only: its figures mean nothing.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { basename, join, resolve } from 'node:path';
import { browserNames, launch } from '../../tests/web/browsers.mjs';

const args = process.argv.slice(2);
const smoke = args.includes('--smoke');
const [packageDir, nativeProgram, ...files] = args.filter((a) => a !== '--smoke');
if (files.length === 0) {
  console.error('usage: node browser_ratio.mjs PACKAGE_DIR NATIVE_DECODE_TIME [--smoke] FILE...');
  process.exit(2);
}
const budgetMs = smoke ? 20 : 2000;
const here = import.meta.dirname;
const builds = { simd: true, plain: false };

// /pkg/ the package, /bench/ this folder, / an empty page.
export function serveCodec(packageRoot) {
  const types = { '.js': 'text/javascript', '.mjs': 'text/javascript', '.wasm': 'application/wasm' };
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    const [, area, name] = path.split('/');
    const base = { pkg: packageRoot, bench: here }[area];
    if (path === '/') {
      response.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><link rel="icon" href="data:,">');
      return;
    }
    try {
      if (!base || !/^[\w.-]+$/.test(name ?? '')) throw new Error('not here');
      const body = readFileSync(join(base, name));
      response.writeHead(200, { 'content-type': types[name.slice(name.lastIndexOf('.'))] ?? 'application/octet-stream' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

// Runs inside the browser: the scheme of native_decode_time (a quarter of
// the budget warms up and counts decodes, then the median of seven equal
// batches), and the FNV-1a hash of the pixels for the check.
async function timeInBrowser({ simd, pictures, budgetMs }) {
  const maki = await import('/pkg/index.js');
  const { rawDecoder } = await import('/bench/raw_decode.mjs');
  const bytesOf = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const fnv1a32 = (bytes) => {
    let hash = 2166136261;
    for (const byte of bytes) hash = Math.imul(hash ^ byte, 16777619) >>> 0;
    return hash;
  };
  const codec = await maki.createCodec({ simd });
  return pictures.map((base64) => {
    const decoder = rawDecoder(codec, bytesOf(base64));
    const status = decoder.decode();
    const fnv = fnv1a32(decoder.output());
    const start = performance.now();
    let warmUp = 0;
    while (performance.now() - start < budgetMs / 4) {
      decoder.decode();
      warmUp++;
    }
    const perBatch = Math.max(1, Math.floor((warmUp * 3) / 7));
    const batches = [];
    for (let b = 0; b < 7; b++) {
      const t0 = performance.now();
      for (let i = 0; i < perBatch; i++) decoder.decode();
      batches.push(((performance.now() - t0) * 1e6) / perBatch);
    }
    decoder.free();
    return { status, fnv, nanoseconds: batches.sort((x, y) => x - y)[3] };
  });
}

const native = files.map((file) =>
  JSON.parse(execFileSync(nativeProgram, [file, String(budgetMs)], { encoding: 'utf8' })));
const pictures = files.map((file) => readFileSync(file).toString('base64'));
const columns = [];
let failed = false;
const server = await serveCodec(resolve(packageDir));
for (const browserName of browserNames) {
  const session = await launch(browserName);
  try {
    const page = await session.browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    const version = await session.browser.version();
    for (const [buildName, simd] of Object.entries(builds)) {
      const times = await page.evaluate(timeInBrowser, { simd, pictures, budgetMs });
      times.forEach((t, i) => {
        if (t.status !== 0 || t.fnv !== native[i].fnv1a32) {
          console.error(`${basename(files[i])}: the ${buildName} decode in ${browserName} differs from ` +
            `the native one (status ${t.status}, fnv1a32 ${t.fnv} against ${native[i].fnv1a32})`);
          failed = true;
        }
      });
      columns.push({ title: `${browserName} ${buildName}`, version, times: times.map((t) => t.nanoseconds) });
    }
  } finally {
    await session.close();
  }
}

const pad = (text, width) => String(text).padStart(width);
console.log('wasm decode in the browsers against native, RGBA' +
  (smoke ? ' (smoke run: the times mean nothing)' : ''));
for (const browserName of browserNames) {
  const column = columns.find((c) => c.title.startsWith(browserName));
  if (column) console.log(`  ${browserName}: ${column.version}`);
}
console.log('picture'.padEnd(24) + pad('native µs', 11) +
  columns.map((c) => pad(`${c.title} µs`, 20) + pad('ratio', 7)).join(''));
const ratios = columns.map(() => []);
files.forEach((file, i) => {
  let line = basename(file).padEnd(24) + pad((native[i].nanoseconds / 1000).toFixed(1), 11);
  columns.forEach((c, j) => {
    const ratio = c.times[i] / native[i].nanoseconds;
    ratios[j].push(ratio);
    line += pad((c.times[i] / 1000).toFixed(1), 20) + pad(ratio.toFixed(2), 7);
  });
  console.log(line);
});
const mean = (values) => Math.exp(values.reduce((sum, v) => sum + Math.log(v), 0) / values.length);
console.log('geometric mean'.padEnd(35) + ratios.map((r) => pad(mean(r).toFixed(2), 27)).join(''));
server.close();
process.exit(failed ? 1 : 0);
