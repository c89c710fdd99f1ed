// The committed golden pictures (tests/fixtures/golden/NAME.png, written once
// by `mki decode`): what the page must show for each sample and fixture,
// read here with nothing of the codec, so that a codec fault fails the page.
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { inflateSync } from 'node:zlib';

export const WIDTH = 640;
export const HEIGHT = 400;

// The chunks of a PNG file in order: [{ type, data }].
export function pngChunks(bytes) {
  const chunks = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    chunks.push({ type: bytes.toString('latin1', at + 4, at + 8),
      data: bytes.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  return chunks;
}

// The rows a PNG's IDAT chunks hold, filter bytes included.
export function pngRows(bytes) {
  return inflateSync(Buffer.concat(pngChunks(bytes).filter((c) => c.type === 'IDAT').map((c) => c.data)));
}

// { rgba (640 x 400 x 4, top row first), palette ([r, g, b] x 16),
//   text (the header text's bytes), title (its UTF-8 form) }
export function goldenPicture(root, name) {
  const file = readFileSync(join(root, 'tests', 'fixtures', 'golden', `${name}.png`));
  const chunks = pngChunks(file);
  const header = chunks[0].data;
  if (header.readUInt32BE(0) !== WIDTH || header.readUInt32BE(4) !== HEIGHT ||
      header[8] !== 4 || header[9] !== 3) {
    throw new Error(`${name}.png is no 640 x 400 4-bit palette PNG`);
  }
  const plte = chunks.find((c) => c.type === 'PLTE').data;
  const palette = Array.from({ length: 16 }, (_, i) => [...plte.subarray(3 * i, 3 * i + 3)]);
  const rows = pngRows(file);
  const rgba = Buffer.alloc(WIDTH * HEIGHT * 4);
  for (let y = 0; y < HEIGHT; y++) {
    const row = rows.subarray(y * 321, (y + 1) * 321);
    if (row[0] !== 0) throw new Error(`${name}.png: row ${y} is filtered`);
    for (let x = 0; x < WIDTH; x++) {
      const byte = row[1 + (x >> 1)];
      const index = x & 1 ? byte & 15 : byte >> 4;
      rgba.set([...palette[index], 255], 4 * (y * WIDTH + x));
    }
  }
  const raw = chunks.find((c) => c.type === 'tEXt' && c.data.toString('latin1').startsWith('MAKI header text\0'));
  const text = raw ? Buffer.from(raw.data.toString('latin1').split('\0')[1], 'hex') : Buffer.alloc(0);
  return { rgba, palette, text, title: pngTitle(chunks) };
}

// The text of an uncompressed iTXt chunk "Title" (keyword, compression flag
// and method, language and translated keyword before it), or ''.
export function pngTitle(chunks) {
  const title = chunks.find((c) => c.type === 'iTXt' && c.data.toString('latin1').startsWith('Title\0'));
  if (!title) return '';
  const language = title.data.indexOf(0, 8);
  const translated = title.data.indexOf(0, language + 1);
  return title.data.subarray(translated + 1).toString('utf8');
}

// The golden picture's name for an input file: embedded100.bin holds
// gradient_a.mki behind 100 bytes (tests/fixtures/README.md).
export function goldenName(file) {
  const name = basename(file).replace(/\.[^.]*$/, '');
  return name === 'embedded100' ? null : name;
}
