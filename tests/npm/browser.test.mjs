// The installed package in headless Chromium (Debian's, launched as the
// page's tests launch it: tests/web/browsers.mjs, puppeteer-core from tests/web/'s
// lockfile): a page imports it as an ES module from a local server, decodes
// every sample and fixture, and its pixels are held to the golden pictures;
// a damaged file throws the library's status.
//
//   MKI_NPM_PACKAGE=.../node_modules/@mki/maki node --test tests/npm/browser.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { launch } from '../web/browsers.mjs';
import { goldenNames, loadGolden, root } from './golden.mjs';

const packageDir = process.env.MKI_NPM_PACKAGE;
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// /pkg/ is the installed package, /tree/ the source tree's pictures, / a
// page that imports the package (with an icon of its own, so that the
// browser asks the server for none).
const types = { '.js': 'text/javascript', '.mjs': 'text/javascript', '.wasm': 'application/wasm' };
const page = '<!doctype html><link rel="icon" href="data:,"><script type="module">' +
  'import * as maki from "/pkg/index.js"; window.maki = maki; document.title = "ready";</script>';

// While set, the package's wasm files answer 503, as a fetch offline fails.
let wasmUnavailable = false;

function serve(request, response) {
  const url = new URL(request.url, 'http://localhost');
  if (wasmUnavailable && url.pathname.endsWith('.wasm')) {
    response.writeHead(503).end();
    return;
  }
  if (url.pathname === '/') {
    response.writeHead(200, { 'content-type': 'text/html' }).end(page);
    return;
  }
  const [, area, ...rest] = url.pathname.split('/');
  const base = { pkg: packageDir, tree: root }[area];
  const relative = normalize(rest.join('/'));
  if (!base || relative.startsWith('..')) {
    response.writeHead(404).end();
    return;
  }
  try {
    const body = readFileSync(join(base, relative));
    response.writeHead(200, { 'content-type': types[extname(relative)] ?? 'application/octet-stream' })
      .end(body);
  } catch {
    response.writeHead(404).end();
  }
}

let session;
let server;
let origin;

before(async () => {
  assert.ok(packageDir, 'MKI_NPM_PACKAGE names the installed package');
  server = createServer(serve);
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  origin = `http://127.0.0.1:${server.address().port}`;
  session = await launch('chromium');
});

after(async () => {
  await session?.close();
  server?.close();
});

test('Chromium decodes every picture to the golden one, fetching only the package', async () => {
  const context = await session.browser.createBrowserContext();
  const tab = await context.newPage();
  const errors = [];
  const requests = new Set();
  tab.on('pageerror', (error) => errors.push(error));
  tab.on('request', (request) => {
    if (!request.url().startsWith('data:')) requests.add(new URL(request.url()).pathname);
  });
  await tab.goto(origin);
  await tab.waitForFunction(() => document.title === 'ready');

  const sources = goldenNames.map((name) => {
    const golden = loadGolden(name);
    return { name, path: '/tree/' + golden.source.slice(root.length + 1), golden };
  });
  const decoded = await tab.evaluate(async (paths) => {
    const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
    const results = [];
    for (const path of paths) {
      const bytes = new Uint8Array(await (await fetch(path)).arrayBuffer());
      const { data, info } = await window.maki.decode(bytes, { format: 'rgba' });
      results.push({ sha256: hex(await crypto.subtle.digest('SHA-256', data)), length: data.length,
        text: info.text, palette: info.palette });
    }
    return results;
  }, sources.map((source) => source.path));

  sources.forEach(({ name, golden }, i) => {
    assert.equal(decoded[i].length, 640 * 400 * 4, name);
    assert.equal(decoded[i].sha256, sha256(golden.rgba), `${name}: RGBA pixels`);
    assert.deepEqual(decoded[i].palette, golden.palette, name);
    assert.equal(decoded[i].text, golden.text, name);
  });
  assert.deepEqual(errors, []);
  // Chromium runs wasm SIMD: it fetches the SIMD build where the package
  // carries one, and only that build.
  const codec = existsSync(join(packageDir, 'maki_codec_simd.wasm')) ? 'maki_codec_simd' : 'maki_codec';
  const fetched = [...requests].filter((path) => !path.startsWith('/tree/'));
  assert.deepEqual(fetched.sort(), ['/', '/pkg/builds.js', '/pkg/index.js', `/pkg/${codec}.mjs`,
    `/pkg/${codec}.wasm`]);
  await context.close();
});

test('in Chromium a damaged file throws MakiError with the status', async () => {
  const context = await session.browser.createBrowserContext();
  const tab = await context.newPage();
  await tab.goto(origin);
  await tab.waitForFunction(() => document.title === 'ready');
  const outcome = await tab.evaluate(async () => {
    const bytes = new Uint8Array(await (await fetch('/tree/tests/fixtures/gradient_a.mki')).arrayBuffer());
    try {
      await window.maki.decode(bytes.subarray(0, 20000));
      return { thrown: false };
    } catch (error) {
      return { thrown: true, isMakiError: error instanceof window.maki.MakiError, status: error.status,
        statusName: error.statusName, message: error.message, simd: window.maki.simdSupported() };
    }
  });
  assert.deepEqual(outcome, { thrown: true, isMakiError: true, status: 2, statusName: 'TRUNCATED',
    message: 'the data ends before the picture does', simd: true });
  await context.close();
});

// decode() and createCodec() share the package's compiled module; a failed
// fetch is tried again on the next call; a relative wasm path is the
// document's, as fetch() reads it.
test('in Chromium the wasm is fetched once for decode and createCodec, and again after a failed fetch', async () => {
  const context = await session.browser.createBrowserContext();
  const tab = await context.newPage();
  const fetched = [];
  tab.on('request', (request) => {
    if (request.url().endsWith('.wasm')) fetched.push(new URL(request.url()).pathname);
  });
  await tab.goto(origin);
  await tab.waitForFunction(() => document.title === 'ready');
  const decodeGradient = () => tab.evaluate(async () => {
    const bytes = new Uint8Array(await (await fetch('/tree/tests/fixtures/gradient_a.mki')).arrayBuffer());
    try {
      return (await window.maki.decode(bytes)).info.text;
    } catch (error) {
      return `${error.name}: ${error.message}`;
    }
  });
  wasmUnavailable = true;
  assert.match(await decodeGradient(), /HTTP 503/);
  wasmUnavailable = false;
  assert.equal(await decodeGradient(), 'gradient A', 'the next call starts again');
  const simd = await tab.evaluate(async () => {
    const codecs = [await window.maki.createCodec(), await window.maki.createCodec()];
    await window.maki.decode(new Uint8Array(0)).catch(() => {});
    return codecs.map((codec) => codec.simd);
  });
  assert.deepEqual(simd, [true, true]);
  assert.deepEqual(fetched, ['/pkg/maki_codec_simd.wasm', '/pkg/maki_codec_simd.wasm'],
    'once failed, once for every later codec');
  const relative = await tab.evaluate(async () => (await window.maki.createCodec({ wasm: 'pkg/maki_codec.wasm' })).simd);
  assert.equal(relative, false);
  assert.equal(fetched.at(-1), '/pkg/maki_codec.wasm', 'resolved against the document');
  await context.close();
});
