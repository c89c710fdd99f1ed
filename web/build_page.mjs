// Makes the one-file page: the template with its style sheet, its scripts,
// emscripten's loaders and both WebAssembly modules (as base64: the one with
// SIMD and the plain one) written inline, so that it opens from disk with
// nothing to fetch.
//
//   node build_page.mjs LOADER.js MODULE.wasm SIMD_LOADER.js SIMD_MODULE.wasm OUT.html
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [loaderPath, wasmPath, simdLoaderPath, simdWasmPath, outPath] = process.argv.slice(2);
if (!outPath) {
  console.error('usage: node build_page.mjs LOADER.js MODULE.wasm SIMD_LOADER.js SIMD_MODULE.wasm OUT.html');
  process.exit(2);
}

const built = { 'maki_wasm.js': loaderPath, 'maki_wasm_simd.js': simdLoaderPath };
const source = (name) => readFileSync(built[name] ?? join(here, name), 'utf8');
const base64 = (path) => readFileSync(path).toString('base64');
// Inside a <script> or <style> element only "</" followed by the element's
// name could end it early.
const inline = (text, tag) => text.replace(new RegExp(`</(${tag})`, 'gi'), '<\\/$1');

let page = readFileSync(join(here, 'index.html'), 'utf8');
page = page.replace(/<!-- @style (\S+) -->/g,
  (_, name) => `<style>\n${inline(source(name), 'style')}</style>`);
page = page.replace(/<!-- @script (\S+) -->/g,
  (_, name) => `<script>\n${inline(source(name), 'script')}</script>`);
page = page.replace('<!-- @wasm -->',
  `<script id="maki-wasm" type="application/octet-stream">${base64(wasmPath)}</script>\n` +
  `<script id="maki-wasm-simd" type="application/octet-stream">${base64(simdWasmPath)}</script>`);
if (/<!-- @/.test(page)) throw new Error('a placeholder was left in the page');

mkdirSync(dirname(outPath), { recursive: true });
writeFileSync(outPath, page);
console.log(`${outPath}: ${Buffer.byteLength(page).toLocaleString('en')} bytes`);
