// The page's two builds of the codec (the npm package's module and wasm
// files, as the page bundles them) under Node: the SIMD one (the SSSE3
// kernels and row writers through emscripten's SSE headers) must decode
// every input as the plain one (the portable kernels) does, status and
// pixels, on the samples, the fixtures and thousands of damaged variants of
// them (bytes changed, flag runs set, files cut), and both must give the
// golden pictures.
//
//   MKI_CODEC_PACKAGE=build/web/npm/package node --test tests/web/simd_build.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { goldenName, goldenPicture } from './golden.mjs';

const root = resolve(import.meta.dirname, '..', '..');
const packageDir = resolve(process.env.MKI_CODEC_PACKAGE ?? join(root, 'build', 'web', 'npm', 'package'));
const maki = await import(pathToFileURL(join(packageDir, 'index.js')).href);

const load = async (simd) => {
  const codec = await maki.createCodec({ simd });
  assert.equal(codec.simd, simd, 'the build asked for runs');
  return codec;
};

const inputs = [
  ...readdirSync(join(root, 'samples')).filter((n) => /\.mki$/i.test(n)).map((n) => join(root, 'samples', n)),
  ...readdirSync(join(root, 'tests', 'fixtures')).filter((n) => /\.mki$/i.test(n))
    .map((n) => join(root, 'tests', 'fixtures', n)),
].sort();

// A small seeded generator, so that a failure names a variant that comes again.
function random(seed) {
  let state = seed >>> 0 || 1;
  return (below) => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) % below;
  };
}

// Damaged copies of a picture: bytes past the header changed, a run of
// bytes set to 0xFF (every flag set where it lands), or the file cut.
function* variants(bytes, count, seed) {
  const next = random(seed);
  for (let i = 0; i < count; i++) {
    const copy = Uint8Array.from(bytes);
    const kind = i % 3;
    if (kind === 0) {
      for (let n = 1 + next(8); n > 0; n--) copy[48 + next(copy.length - 48)] = next(256);
      yield { label: `changed ${i}`, bytes: copy };
    } else if (kind === 1) {
      const at = 48 + next(copy.length - 48);
      copy.fill(0xff, at, Math.min(copy.length, at + 1 + next(400)));
      yield { label: `0xFF run ${i}`, bytes: copy };
    } else {
      yield { label: `cut ${i}`, bytes: copy.subarray(0, 1096 + next(copy.length - 1096)) };
    }
  }
}

const decoded = (codec, bytes) => {
  try {
    return { status: 0, rgba: Buffer.from(codec.decode(bytes, { format: 'rgba', view: true }).data) };
  } catch (error) {
    if (!(error instanceof maki.MakiError)) throw error;
    return { status: error.status, rgba: null };
  }
};

test('the SIMD build gives the golden pictures, and decodes every damaged variant as the plain build', async () => {
  const [simd, plain] = [await load(true), await load(false)];
  for (const [fileIndex, file] of inputs.entries()) {
    const bytes = new Uint8Array(readFileSync(file));
    const want = goldenPicture(root, goldenName(file)).rgba;
    for (const [name, codec] of [['SIMD', simd], ['plain', plain]]) {
      const got = decoded(codec, bytes);
      assert.equal(got.status, 0, `${basename(file)}, ${name}`);
      assert.ok(got.rgba.equals(want), `${basename(file)}, ${name}: the golden picture`);
    }
    for (const variant of variants(bytes, 300, 0x9e3779b9 + fileIndex)) {
      const a = decoded(simd, variant.bytes);
      const b = decoded(plain, variant.bytes);
      const label = `${basename(file)}, ${variant.label}`;
      assert.equal(a.status, b.status, `${label}: status`);
      if (a.rgba) assert.ok(a.rgba.equals(b.rgba), `${label}: the SIMD pixels differ from the plain ones`);
    }
  }
});

// The page shows RGBA only, but the SIMD build carries every row writer the
// SSSE3 set has; emscripten's headers must give the same bytes in each.
const otherFormats = [
  { name: 'INDEX8', format: 'index', bytes: 1, rgba: (px, palette) => [...palette[px[0]], 255] },
  { name: 'RGB8', format: 'rgb', bytes: 3, rgba: (px) => [px[0], px[1], px[2], 255] },
  { name: 'BGRA8', format: 'bgra', bytes: 4, rgba: (px) => [px[2], px[1], px[0], px[3]] },
];

test('the SIMD build writes indexes, RGB and BGRA of the golden pictures', async () => {
  const simd = await load(true);
  for (const file of inputs) {
    const want = goldenPicture(root, goldenName(file));
    const input = new Uint8Array(readFileSync(file));
    for (const { name, format, bytes, rgba } of otherFormats) {
      const out = simd.decode(input, { format }).data;
      assert.equal(out.length, 640 * 400 * bytes, `${basename(file)}, ${name}`);
      const got = Buffer.alloc(640 * 400 * 4);
      for (let i = 0; i < 640 * 400; i++) {
        got.set(rgba(out.subarray(bytes * i, bytes * i + bytes), want.palette), 4 * i);
      }
      assert.ok(got.equals(want.rgba), `${basename(file)}, ${name}: the golden pixels`);
    }
  }
});
