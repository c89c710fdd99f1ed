// How much slower the codec is in WebAssembly under Node than natively:
// per picture, the native decode to RGBA (native_decode_time) and the wasm
// decode of the same bytes, timed the same way in the same run, after a
// check that both decoded the same pixels.
//
//   node decode_ratio.mjs LOADER.js MODULE.wasm NATIVE_DECODE_TIME [--smoke] FILE...
//
// --smoke checks and times for a few milliseconds only: its figures mean nothing.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, resolve } from 'node:path';

const require = createRequire(import.meta.url);
const MakiCodec = require('../maki_codec.js');

const args = process.argv.slice(2);
const smoke = args.includes('--smoke');
const [loaderPath, wasmPath, nativeProgram, ...files] = args.filter((a) => a !== '--smoke');
if (files.length === 0) {
  console.error('usage: node decode_ratio.mjs LOADER.js MODULE.wasm NATIVE_DECODE_TIME [--smoke] FILE...');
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
function wasmDecodeNanoseconds(codec) {
  const start = performance.now();
  let warmUp = 0;
  while (performance.now() - start < budgetMs / 4) {
    codec.decodeLoaded();
    warmUp++;
  }
  const perBatch = Math.max(1, Math.floor((warmUp * 3) / BATCHES));
  const batches = [];
  for (let b = 0; b < BATCHES; b++) {
    const t0 = performance.now();
    for (let i = 0; i < perBatch; i++) codec.decodeLoaded();
    batches.push(((performance.now() - t0) * 1e6) / perBatch);
  }
  return batches.sort((x, y) => x - y)[BATCHES >> 1];
}

const codec = await MakiCodec.create(require(resolve(loaderPath)), readFileSync(wasmPath));
const rows = [];
let failed = false;
for (const file of files) {
  const native = JSON.parse(execFileSync(nativeProgram, [file, String(budgetMs)], { encoding: 'utf8' }));
  codec.load(new Uint8Array(readFileSync(file)));
  const status = codec.decodeLoaded();
  const fnv = fnv1a32(codec.output());
  if (status !== 0 || fnv !== native.fnv1a32) {
    console.error(`${basename(file)}: the wasm decode differs from the native one ` +
      `(status ${status}, fnv1a32 ${fnv} against ${native.fnv1a32})`);
    failed = true;
    continue;
  }
  const wasm = wasmDecodeNanoseconds(codec);
  rows.push([basename(file), native.nanoseconds / 1000, wasm / 1000, wasm / native.nanoseconds]);
}

console.log(`wasm decode against native, RGBA, Node ${process.version}, library ${codec.version()}` +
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
