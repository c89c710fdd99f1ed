// The package as installed from its tarball, under Node, held to the golden
// pictures; its refusals carry the library's status.
//
//   MKI_NPM_PACKAGE=.../node_modules/@mki/maki node --test tests/npm/node.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { join, relative } from 'node:path';
import { pathToFileURL } from 'node:url';
import { goldenNames, loadGolden, root, throughPalette } from './golden.mjs';

assert.ok(process.env.MKI_NPM_PACKAGE, 'MKI_NPM_PACKAGE names the installed package');
const packageDir = process.env.MKI_NPM_PACKAGE;
const maki = await import(pathToFileURL(join(packageDir, 'index.js')).href);
const fixture = (name) => readFileSync(join(root, 'tests', 'fixtures', name));

test('every picture decodes to the golden one', async (t) => {
  for (const name of goldenNames) {
    await t.test(name, async () => {
      const golden = loadGolden(name);
      const bytes = readFileSync(golden.source);
      const picture = await maki.decode(bytes, { format: 'rgba' });
      assert.equal(picture.data.length, 640 * 400 * 4);
      assert.ok(Buffer.from(picture.data).equals(golden.rgba), 'RGBA pixels');
      assert.deepEqual(picture.info.palette, golden.palette);
      const indexes = (await maki.decode(bytes, { format: 'index' })).data;
      assert.ok(throughPalette(indexes, golden.palette).equals(golden.rgba), 'colour indexes');
      assert.equal(picture.info.text, golden.text);
      assert.deepEqual(Buffer.from(picture.info.textBytes), golden.textBytes);
    });
  }
});

test('every format is the indexes through the palette, either row order', async () => {
  const codec = await maki.createCodec();
  const bytes = fixture('allflags.mki');
  const index = codec.decode(bytes, { format: 'index' }).data;
  const { palette } = codec.info(bytes);
  const rgb = codec.decode(bytes, { format: 'rgb' }).data;
  const bgra = codec.decode(bytes, { format: 'bgra' }).data;
  const packed = codec.decode(bytes, { format: 'packed' }).data;
  assert.equal(codec.decode(bytes).format, 'rgba');
  for (let i = 0; i < index.length; i += 997) {
    const [r, g, b] = palette[index[i]];
    assert.deepEqual([...rgb.subarray(3 * i, 3 * i + 3)], [r, g, b], `rgb pixel ${i}`);
    assert.deepEqual([...bgra.subarray(4 * i, 4 * i + 4)], [b, g, r, 255], `bgra pixel ${i}`);
    assert.equal(packed[i >> 1] >> (i % 2 ? 0 : 4) & 15, index[i], `packed pixel ${i}`);
  }
  const flipped = codec.decode(bytes, { format: 'index', bottomUp: true }).data;
  for (const y of [0, 1, 200, 399]) {
    assert.deepEqual(flipped.subarray(y * 640, (y + 1) * 640), index.subarray((399 - y) * 640, (400 - y) * 640));
  }
});

test('any view of the bytes is read from its own offset', async () => {
  const embedded = fixture('embedded100.bin');
  const want = loadGolden('gradient_a').rgba;
  const copy = new Uint8Array(embedded).buffer;
  for (const data of [embedded.subarray(100), new DataView(copy, 100), copy.slice(100),
    new Uint8Array(copy, 100)]) {
    assert.ok(Buffer.from((await maki.decode(data)).data).equals(want), data.constructor.name);
  }
});

const gradient = fixture('gradient_a.mki');
const damaged = [
  ['empty', new Uint8Array(0), 'NOT_MAKI'],
  ['five bytes of signature', Buffer.from('MAKI0'), 'NOT_MAKI'],
  ['lower-case signature', Buffer.concat([Buffer.from('maki01'), gradient.subarray(6)]), 'NOT_MAKI'],
  ['picture at offset 100', fixture('embedded100.bin'), 'NOT_MAKI'],
  ['signature alone', Buffer.from('MAKI01'), 'TRUNCATED'],
  ['39 bytes of header', gradient.subarray(0, 39), 'TRUNCATED'],
  ['one byte short', gradient.subarray(0, -1), 'TRUNCATED'],
];

test('damaged data throws MakiError with the library status and message', async (t) => {
  const codec = await maki.createCodec();
  for (const [name, bytes, statusName] of damaged) {
    await t.test(name, async () => {
      await assert.rejects(maki.decode(bytes), (error) => {
        assert.ok(error instanceof maki.MakiError && error instanceof Error);
        assert.equal(error.statusName, statusName);
        assert.equal(error.status, maki.Status[statusName]);
        assert.equal(error.message, codec.statusMessage(error.status));
        assert.match(error.message, statusName === 'NOT_MAKI' ? /not a MAKI v1 picture/ : /ends before/);
        return true;
      });
      assert.equal(await maki.probe(bytes), statusName === 'TRUNCATED');
    });
  }
});

test('the header of a picture cut short is still described', async () => {
  const info = await maki.info(gradient.subarray(0, 5000));
  assert.equal(info.complete, false);
  assert.equal(info.text, 'gradient A');
  await assert.rejects(maki.decode(gradient.subarray(0, 5000)),
    (error) => error.statusName === 'TRUNCATED' && error.info?.text === 'gradient A');
  const pattern = await maki.info(fixture('pattern_b.mki'));
  assert.deepEqual([pattern.width, pattern.height, pattern.xDensity, pattern.doubleWidth, pattern.variant,
    pattern.pictureBytes, pattern.complete], [640, 200, 2, true, 'B', 53644, true]);
});

// Bytes with no character read as in every door, where the engine's own
// Shift_JIS decoder gives 0x80 as U+0080.
test('header text with bad bytes reads one U+FFFD for each', async () => {
  const cases = [
    [[0x61, 0x80, 0x82, 0xa0, 0x81], 'a\ufffd\u3042\ufffd'], // 0x80, a pair, a lone lead byte at the end
    [[0xa0, 0xfd, 0x81, 0x21], '\ufffd\ufffd\ufffd!'],       // bytes that start nothing; a lead byte before ASCII
    [[...Array(22).fill(0x78), 0x81], `${'x'.repeat(22)}\ufffd`], // all 23 bytes, the last a lone lead byte
  ];
  for (const [stored, text] of cases) {
    const bytes = Uint8Array.from(gradient);
    bytes.fill(0, 8, 31).set(stored, 8);
    const info = await maki.info(bytes);
    assert.deepEqual([...info.textBytes], stored);
    assert.equal(info.text, text);
  }
});

test('arguments it cannot use are TypeErrors in the package\'s own words', async () => {
  const slips = [
    () => maki.decode(gradient, { format: 'png' }),
    // Names every object inherits are no formats.
    () => maki.decode(gradient, { format: 'toString' }),
    () => maki.decode('MAKI01'),
    () => maki.info([77, 65, 75, 73]),
    () => maki.decode(gradient, null),
    () => maki.decode(gradient, 'rgba'),
    () => maki.probe(null),
    () => maki.createCodec(null),
    () => maki.createCodec({ simd: 'yes' }),
    () => maki.encode(null),
    () => maki.encode({ width: 640, height: 400, format: 'constructor', data: new Uint8Array(640 * 400 * 4) }),
    () => maki.encode({ width: 640, height: 400, format: 'bgra', data: new Uint8Array(0) }),
    () => maki.encode({ width: 640, height: 400, format: 'index', data: new Uint8Array(0) }),
    () => maki.encode({ width: 640.5, height: 400, data: new Uint8Array(0) }),
    // Negative sizes, never wrapped into huge unsigned ones.
    () => maki.encode({ width: -640, height: 400, data: new Uint8Array(640 * 400 * 4) }),
    () => maki.encode({ width: 640, height: -1, data: new Uint8Array(640 * 400 * 4) }),
    () => maki.encode({ width: 640, height: 400, stride: -2560, data: new Uint8Array(640 * 400 * 4) }),
    () => maki.encode({ width: 640, height: 400, data: new Uint8Array(0) }, { variant: 'AB' }),
    () => maki.encode({ width: 640, height: 400, data: new Uint8Array(0) }, { text: 7 }),
  ];
  for (const slip of slips) {
    await assert.rejects(slip(), (error) => error instanceof TypeError && /^@mki\/maki \w+/.test(error.message),
      slip.toString());
  }
});

test('codecs of their own: the wasm bytes handed in, a build chosen', async () => {
  const wasm = readFileSync(join(packageDir, 'maki_codec.wasm'));
  const handed = await maki.createCodec({ wasm, simd: false });
  assert.equal(handed.simd, false);
  assert.equal(handed.version(), '1.0.0');
  assert.ok(Buffer.from(handed.decode(gradient).data).equals(loadGolden('gradient_a').rgba));
  assert.equal((await maki.createCodec({ simd: true })).simd, true);
});

test('repeated decodes leave the module memory as it was', async () => {
  const codec = await maki.createCodec();
  codec.decode(gradient);
  const before = codec.module.HEAPU8.length;
  const probe = codec.module._malloc(16);
  codec.module._free(probe);
  for (let i = 0; i < 50; i++) codec.decode(fixture('allflags.mki'), { format: 'rgba' });
  assert.throws(() => codec.decode(gradient.subarray(0, 100)), maki.MakiError);
  const again = codec.module._malloc(16);
  codec.module._free(again);
  assert.equal(again, probe, 'every block freed');
  assert.equal(codec.module.HEAPU8.length, before);
});

test('the SIMD build runs where the engine has SIMD, the plain one on request', async () => {
  assert.equal(maki.simdSupported(), true, 'Node 20 runs wasm SIMD');
  const chosen = await maki.createCodec();
  const plain = await maki.createCodec({ simd: false });
  assert.deepEqual([chosen.simd, plain.simd], [true, false]);
  const want = loadGolden('pattern_b').rgba;
  for (const codec of [chosen, plain]) {
    assert.ok(Buffer.from(codec.decode(fixture('pattern_b.mki')).data).equals(want));
  }
});

// A compiled module, its bytes or a path relative to the caller: the
// codec runs that module and says which build it is, whatever was asked.
test('createCodec takes a WebAssembly.Module, bytes or a relative path, and knows their build', async () => {
  const want = loadGolden('gradient_a').rgba;
  for (const [file, simd] of [['maki_codec_simd.wasm', true], ['maki_codec.wasm', false]]) {
    const path = join(packageDir, file);
    const bytes = readFileSync(path);
    const given = [await WebAssembly.compile(bytes), bytes, new Uint8Array(bytes).buffer, relative(process.cwd(), path),
      pathToFileURL(path)];
    for (const wasm of given) {
      const codec = await maki.createCodec({ wasm });
      assert.equal(codec.simd, simd, `${file} as ${wasm.constructor.name}`);
      assert.ok(Buffer.from(codec.decode(gradient).data).equals(want), `${file} as ${wasm.constructor.name}`);
    }
    await assert.rejects(maki.createCodec({ wasm: bytes, simd: !simd }),
      (error) => error instanceof TypeError && error.message.includes(simd ? 'is the SIMD build' : 'is the plain build'));
    assert.equal((await maki.createCodec({ wasm: bytes, simd })).simd, simd);
  }
});

// A start that failed (here: the package's wasm files missing) is not
// remembered: the next call starts again and works.
test('a failed start is tried again on the next call', async () => {
  const copy = mkdtempSync(join(tmpdir(), 'maki-npm-'));
  try {
    cpSync(packageDir, copy, { recursive: true });
    const wasmFiles = ['maki_codec_simd.wasm', 'maki_codec.wasm'];
    for (const file of wasmFiles) renameSync(join(copy, file), join(copy, `${file}.away`));
    const fresh = await import(pathToFileURL(join(copy, 'index.js')).href);
    await assert.rejects(fresh.decode(gradient), /ENOENT/);
    await assert.rejects(fresh.info(gradient), /ENOENT/);
    for (const file of wasmFiles) renameSync(join(copy, `${file}.away`), join(copy, file));
    assert.ok(Buffer.from((await fresh.decode(gradient)).data).equals(loadGolden('gradient_a').rgba));
    assert.equal((await fresh.info(gradient)).text, 'gradient A');
  } finally {
    rmSync(copy, { recursive: true, force: true });
  }
});

// The conditions TypeScript matches for an ES module importing the package
// ("types" before "import"), asked of Node's own resolver: the "types" entry
// must name the declarations. (tsc alone would not notice a wrong one: it
// falls through to "default" and finds index.d.ts beside index.js.)
test('the types condition of the exports resolves to the declarations', () => {
  const resolved = execFileSync(process.execPath, ['--conditions=types', '--input-type=module', '-e',
    "console.log(import.meta.resolve('@mki/maki'))"], { cwd: join(packageDir, '..', '..', '..'), encoding: 'utf8' });
  assert.equal(resolved.trim(), pathToFileURL(join(packageDir, 'index.d.ts')).href);
});

// Node 20 loads an ES module with require(): a CommonJS program uses the
// package as it is.
test('CommonJS require gives the same module', async () => {
  const required = createRequire(join(packageDir, '..', '..', 'consumer.cjs'))('@mki/maki');
  assert.equal(typeof required.decode, 'function');
  assert.ok(Buffer.from((await required.decode(gradient)).data).equals(loadGolden('gradient_a').rgba));
});
