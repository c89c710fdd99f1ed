// The PNG file of a whole picture as `mki decode` lays it out: a 640 x 400
// 4-bit palette PNG with the picture's 16 colours in its own order, the
// header text twice (an iTXt chunk "Title" with the text in UTF-8 as the
// library reads it, and a tEXt chunk "MAKI header text" with the stored
// bytes as hex; neither when the text is empty), unfiltered rows, one IDAT
// chunk. The pixel data goes in stored deflate blocks, exactly as mki's
// `--level 0` stores them: a browser has no compressor that gives mki's
// compressed bytes.
//
//   const bytes = MakiPng.palettePng(packedRows, info.palette, info.textBytes, info.text);
(function (root) {
  'use strict';

  const WIDTH = 640;
  const HEIGHT = 400;
  const ROW_BYTES = WIDTH / 2;
  const STORED_BLOCK_BYTES = 65535;

  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let crc = 0xffffffff;
    for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
  }

  function adler32(bytes) {
    let a = 1;
    let b = 0;
    for (let i = 0; i < bytes.length; i += 3800) {  // no overflow before the modulo
      for (const byte of bytes.subarray(i, i + 3800)) {
        a += byte;
        b += a;
      }
      a %= 65521;
      b %= 65521;
    }
    return ((b << 16) | a) >>> 0;
  }

  const be32 = (value) => [value >>> 24, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff];
  const ascii = (text) => [...text].map((c) => c.charCodeAt(0));

  function chunk(type, data) {
    const typed = new Uint8Array(4 + data.length);
    typed.set(ascii(type));
    typed.set(data, 4);
    return [new Uint8Array(be32(data.length)), typed, new Uint8Array(be32(crc32(typed)))];
  }

  // zlib header (the fastest level's), stored blocks, Adler-32.
  function storedZlib(data) {
    const parts = [new Uint8Array([0x78, 0x01])];
    for (let at = 0; at < data.length; at += STORED_BLOCK_BYTES) {
      const length = Math.min(STORED_BLOCK_BYTES, data.length - at);
      const last = at + length === data.length ? 1 : 0;
      parts.push(new Uint8Array([last, length & 0xff, length >>> 8,
        ~length & 0xff, (~length >>> 8) & 0xff]));
      parts.push(data.subarray(at, at + length));
    }
    parts.push(new Uint8Array(be32(adler32(data))));
    return concat(parts);
  }

  function concat(parts) {
    const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of parts) {
      out.set(part, at);
      at += part.length;
    }
    return out;
  }

  function textChunks(textBytes, title) {
    if (textBytes.length === 0) return [];
    const hex = [...textBytes].map((b) => b.toString(16).padStart(2, '0')).join('');
    const titleBytes = new TextEncoder().encode(title);
    return [
      ...chunk('iTXt', concat([new Uint8Array([...ascii('Title'), 0, 0, 0, 0, 0]), titleBytes])),
      ...chunk('tEXt', new Uint8Array([...ascii('MAKI header text'), 0, ...ascii(hex)])),
    ];
  }

  // packed: 320 bytes a row, top row first; palette: 16 [r, g, b];
  // textBytes: the header text up to its first zero byte; title: the same
  // text as a string.
  function palettePng(packed, palette, textBytes, title) {
    const rows = new Uint8Array((ROW_BYTES + 1) * HEIGHT);  // filter byte 0: none
    for (let y = 0; y < HEIGHT; y++) {
      rows.set(packed.subarray(y * ROW_BYTES, (y + 1) * ROW_BYTES), y * (ROW_BYTES + 1) + 1);
    }
    const header = new Uint8Array([...be32(WIDTH), ...be32(HEIGHT), 4, 3, 0, 0, 0]);
    return concat([
      new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      ...chunk('IHDR', header),
      ...chunk('PLTE', new Uint8Array(palette.flat())),
      ...textChunks(textBytes, title),
      ...chunk('IDAT', storedZlib(rows)),
      ...chunk('IEND', new Uint8Array(0)),
    ]);
  }

  const MakiPng = { palettePng, crc32, concat };
  if (typeof module === 'object' && module.exports) module.exports = MakiPng;
  else root.MakiPng = MakiPng;
})(this);
