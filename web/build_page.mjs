// Makes the one-file page: the template with its style sheet, its scripts,
// the npm package's module bundled by esbuild (with both of emscripten's
// loaders) and the package's two WebAssembly modules (as base64: the one
// with SIMD and the plain one) written inline, so that it opens from disk
// with nothing to fetch.
//
//   node build_page.mjs ESBUILD PACKAGE_DIR OUT.html
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [esbuild, packageDir, outPath] = process.argv.slice(2);
if (!outPath) {
  console.error('usage: node build_page.mjs ESBUILD PACKAGE_DIR OUT.html');
  process.exit(2);
}

// The package's module as one classic script that sets the global `Maki`.
// The page always hands the codec a compiled module, so the package's own
// file lookups (import.meta.url, node: modules) are never reached.
const codec = execFileSync(esbuild, [join(packageDir, 'index.js'), '--bundle', '--format=iife',
  '--global-name=Maki', '--platform=browser', '--target=es2022', '--minify', '--external:node:*',
  '--define:import.meta.url=undefined', '--log-level=error'], { encoding: 'utf8' });

const generated = { 'maki.js': codec };
const source = (name) => generated[name] ?? readFileSync(join(here, name), 'utf8');
const base64 = (name) => readFileSync(join(packageDir, name)).toString('base64');
// Inside a <script> or <style> element only "</" followed by the element's
// name could end it early.
const inline = (text, tag) => text.replace(new RegExp(`</(${tag})`, 'gi'), '<\\/$1');

let page = readFileSync(join(here, 'index.html'), 'utf8');
page = page.replace(/<!-- @style (\S+) -->/g,
  (_, name) => `<style>\n${inline(source(name), 'style')}</style>`);
page = page.replace(/<!-- @script (\S+) -->/g,
  (_, name) => `<script>\n${inline(source(name), 'script')}</script>`);
page = page.replace('<!-- @wasm -->',
  `<script id="maki-wasm" type="application/octet-stream">${base64('maki_codec.wasm')}</script>\n` +
  `<script id="maki-wasm-simd" type="application/octet-stream">${base64('maki_codec_simd.wasm')}</script>`);
if (/<!-- @/.test(page)) throw new Error('a placeholder was left in the page');

mkdirSync(dirname(outPath), { recursive: true });
writeFileSync(outPath, page);
console.log(`${outPath}: ${Buffer.byteLength(page).toLocaleString('en')} bytes`);
