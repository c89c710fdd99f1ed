// The package's encode() under Node, held to golden MAKI files written once
// by `mki encode` from the same pixels (tests/npm/golden/README.md), and
// every refusal: what MAKI cannot hold is refused with MakiError, never
// quietly changed.
//
//   MKI_NPM_PACKAGE=.../node_modules/@mki/maki node --test tests/npm/encode.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { loadGolden, root } from './golden.mjs';

assert.ok(process.env.MKI_NPM_PACKAGE, 'MKI_NPM_PACKAGE names the installed package');
const maki = await import(pathToFileURL(join(process.env.MKI_NPM_PACKAGE, 'index.js')).href);
const goldenFile = (name) => readFileSync(join(root, 'tests', 'npm', 'golden', name));

// The golden picture's pixels in each form encode() takes.
const coffee = loadGolden('coffee');
const pixels = 640 * 400;
const indexes = new Uint8Array(pixels);
const rgb = new Uint8Array(pixels * 3);
for (let i = 0; i < pixels; i++) {
  const [r, g, b] = coffee.rgba.subarray(4 * i, 4 * i + 3);
  indexes[i] = coffee.palette.findIndex((c) => c[0] === r && c[1] === g && c[2] === b);
  rgb.set([r, g, b], 3 * i);
}
const picture = (format, data, extra = {}) => ({ width: 640, height: 400, format, data, ...extra });

test('encode gives the bytes mki encode wrote for the same pixels', async () => {
  const cases = [
    ['indexes and palette, variant B, a Japanese text', picture('index', indexes, { palette: coffee.palette }),
      { variant: 'B', text: '珈琲 coffee' }, 'coffee_b.mki'],
    ['RGBA, the defaults', picture('rgba', coffee.rgba), undefined, 'coffee_rgba.mki'],
    ['RGB, the defaults', picture('rgb', rgb), {}, 'coffee_rgba.mki'],
  ];
  for (const [label, given, options, golden] of cases) {
    const file = await maki.encode(given, options);
    assert.ok(file instanceof Uint8Array, label);
    assert.ok(Buffer.from(file).equals(goldenFile(golden)), `${label}: the bytes of ${golden}`);
  }
  // Read back: the golden pixels and the text.
  const back = await maki.decode(goldenFile('coffee_b.mki'));
  assert.ok(Buffer.from(back.data).equals(coffee.rgba));
  assert.deepEqual([back.info.text, back.info.variant], ['珈琲 coffee', 'B']);
});

test('encode keeps a whole-character prefix of a long text on request, and the double-width flag', async () => {
  const codec = await maki.createCodec();
  // 22 bytes of ASCII, then a two-byte character that would end at byte 24.
  const text = `${'x'.repeat(22)}珈琲`;
  const file = codec.encode(picture('rgba', coffee.rgba), { text, textPrefix: true, doubleWidth: true });
  const info = codec.info(file);
  assert.deepEqual([info.text, info.doubleWidth, info.xDensity], ['x'.repeat(22), true, 2]);
  assert.ok(Buffer.from(codec.decode(file).data).equals(coffee.rgba));
});

test('what MAKI cannot hold is refused with MakiError naming the reason', async () => {
  const seventeen = Uint8Array.from(coffee.rgba);
  // The picture uses all 16 colours: a new one in its last pixel is the 17th.
  seventeen.set([1, 2, 3, 255], 4 * (pixels - 1));
  const translucent = Uint8Array.from(coffee.rgba);
  translucent[4 * (2 * 640 + 7) + 3] = 254;
  const pastPalette = Uint8Array.from(indexes);
  pastPalette[640 + 9] = 16;
  const refusals = [
    ['another size', picture('rgba', coffee.rgba.subarray(0, 4 * 640 * 399), { height: 399 }), {}, 'BAD_SIZE'],
    ['fewer bytes than the picture', picture('rgba', coffee.rgba.subarray(0, 1000)), {}, 'TRUNCATED'],
    ['a 17th colour', picture('rgba', seventeen), {}, 'TOO_MANY_COLORS', [639, 399]],
    ['alpha that is not opaque', picture('rgba', translucent), {}, 'NOT_OPAQUE', [7, 2]],
    ['an index past the palette', picture('index', pastPalette, { palette: coffee.palette }), {}, 'BAD_INDEX', [9, 1]],
    ['a character Shift_JIS cannot keep', picture('rgb', rgb), { text: 'wave 〜' }, 'TEXT_UNREPRESENTABLE'],
    ['a private-use character', picture('rgb', rgb), { text: '\ue000' }, 'TEXT_UNREPRESENTABLE'],
    ['a zero inside the text', picture('rgb', rgb), { text: 'a\u0000b' }, 'TEXT_UNREPRESENTABLE'],
    ['more than 23 bytes of text', picture('rgb', rgb), { text: 'x'.repeat(24) }, 'TEXT_TOO_LONG'],
    ['a variant other than A or B', picture('rgb', rgb), { variant: 'C' }, 'BAD_VARIANT'],
  ];
  const codec = await maki.createCodec();
  for (const [label, given, options, statusName, at] of refusals) {
    await assert.rejects(maki.encode(given, options), (error) => {
      assert.ok(error instanceof maki.MakiError, label);
      assert.equal(error.statusName, statusName, label);
      assert.equal(error.status, maki.Status[statusName], label);
      assert.ok(error.message.startsWith(codec.statusMessage(error.status)), `${label}: ${error.message}`);
      if (at) assert.deepEqual([error.x, error.y], at, `${label}: the first pixel in the way`);
      return true;
    }, label);
  }
});
