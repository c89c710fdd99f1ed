// How much slower the codec is in WebAssembly under Node than natively:
// per picture, the native decode to RGBA (native_decode_time) and the wasm
// decode of the same bytes, timed the same way in the same run, after a
// check that both decoded the same pixels.
//
//   node decode_ratio.mjs PACKAGE_DIR simd|plain NATIVE_DECODE_TIME [--smoke] FILE...
//
// PACKAGE_DIR is the npm package as staged (BUILD/npm/package), whose
// builds the page carries.
//
// --smoke checks and times for a few milliseconds only: its figures mean nothing.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { rawDecoder } from './raw_decode.mjs';

const args = process.argv.slice(2);
const smoke = args.includes('--smoke');
const [packageDir, buildName, nativeProgram, ...files] = args.filter((a) => a !== '--smoke');
if (files.length === 0 || !['simd', 'plain'].includes(buildName)) {
  console.error('usage: node decode_ratio.mjs PACKAGE_DIR simd|plain NATIVE_DECODE_TIME [--smoke] FILE...');
  process.exit(2);
}
const budgetMs = smoke ? 20 : 2000;
const BATCHES = 7;

function fnv1a32(bytes) {
  let hash = 2166136261;
  for (const byte of bytes) hash = Math.imul(hash ^ byte, 16777619) >>> 0;
  return hash;
}

// The same scheme as native_decode_time: a quarter of the budget warms up
// and counts decodes, then the median of seven equal batches.
function wasmDecodeNanoseconds(decoder) {
  const start = performance.now();
  let warmUp = 0;
  while (performance.now() - start < budgetMs / 4) {
    decoder.decode();
    warmUp++;
  }
  const perBatch = Math.max(1, Math.floor((warmUp * 3) / BATCHES));
  const batches = [];
  for (let b = 0; b < BATCHES; b++) {
    const t0 = performance.now();
    for (let i = 0; i < perBatch; i++) decoder.decode();
    batches.push(((performance.now() - t0) * 1e6) / perBatch);
  }
  return batches.sort((x, y) => x - y)[BATCHES >> 1];
}

const maki = await import(pathToFileURL(join(resolve(packageDir), 'index.js')).href);
const codec = await maki.createCodec({ simd: buildName === 'simd' });
const rows = [];
let failed = false;
for (const file of files) {
  const native = JSON.parse(execFileSync(nativeProgram, [file, String(budgetMs)], { encoding: 'utf8' }));
  const decoder = rawDecoder(codec, new Uint8Array(readFileSync(file)));
  const status = decoder.decode();
  const fnv = fnv1a32(decoder.output());
  if (status !== 0 || fnv !== native.fnv1a32) {
    console.error(`${basename(file)}: the wasm decode differs from the native one ` +
      `(status ${status}, fnv1a32 ${fnv} against ${native.fnv1a32})`);
    failed = true;
    continue;
  }
  const wasm = wasmDecodeNanoseconds(decoder);
  decoder.free();
  rows.push([basename(file), native.nanoseconds / 1000, wasm / 1000, wasm / native.nanoseconds]);
}

console.log(`wasm (${buildName}) decode against native, RGBA, Node ${process.version}, library ${codec.version()}` +
  (smoke ? ' (smoke run: the times mean nothing)' : ''));
console.log(`${'picture'.padEnd(24)}${'native µs'.padStart(11)}${'wasm µs'.padStart(11)}${'wasm/native'.padStart(13)}`);
for (const [name, nativeUs, wasmUs, ratio] of rows) {
  console.log(`${name.padEnd(24)}${nativeUs.toFixed(1).padStart(11)}${wasmUs.toFixed(1).padStart(11)}` +
    `${ratio.toFixed(2).padStart(13)}`);
}
if (rows.length > 1) {
  const mean = Math.exp(rows.reduce((sum, row) => sum + Math.log(row[3]), 0) / rows.length);
  console.log(`${'geometric mean'.padEnd(46)}${mean.toFixed(2).padStart(13)}`);
}
process.exit(failed ? 1 : 0);
