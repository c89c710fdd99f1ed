// MAKI v1 pictures ("MAKI01", 640 x 400, 16 colours, PC-98) decoded by
// libmaki compiled to WebAssembly, in Node and in browsers.
//
//   import { decode, info, probe } from '@mki/maki';
//   const picture = await decode(bytes, { format: 'rgba' });
//   picture.data      // 640 * 400 * 4 bytes, top row first
//   picture.info.text // the header text
//
// A picture the library refuses throws MakiError, with the library's status.
import { builds } from './builds.js';

export const WIDTH = 640;
export const HEIGHT = 400;
export const COLORS = 16;
// No picture is longer: a reader never needs more of a file than this.
export const MAX_PICTURE_BYTES = 145096;
const TEXT_BYTES = 23;
// Any header text in UTF-8, with its terminating zero.
const TEXT_UTF8_BYTES = 70;

export const Status = Object.freeze({
  OK: 0, NOT_MAKI: 1, TRUNCATED: 2, STOPPED: 3, BAD_ARGUMENT: 4, BUFFER_TOO_SMALL: 5,
  OUT_OF_MEMORY: 6, BAD_INDEX: 7, BAD_VARIANT: 8, TEXT_TOO_LONG: 9,
});
const statusNames = new Map(Object.entries(Status).map(([name, code]) => [code, name]));

// The library's output formats, by the names this package gives them.
const formatCodes = Object.freeze({ packed: 0, index: 1, rgba: 2, rgb: 3, bgra: 4 });
export const FORMATS = Object.freeze(Object.keys(formatCodes));

export class MakiError extends Error {
  constructor(status, message, info) {
    super(message);
    this.name = 'MakiError';
    this.status = status;
    this.statusName = statusNames.get(status) ?? 'UNKNOWN';
    if (info !== undefined) this.info = info;
  }
}

// The smallest module that uses a SIMD instruction (i8x16.splat): it
// validates only where the engine has wasm SIMD.
const simdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
  10, 8, 1, 6, 0, 65, 0, 253, 15, 11]);

export function simdSupported() {
  return typeof WebAssembly === 'object' && WebAssembly.validate(simdProbe);
}

function chooseBuild(simd) {
  const wanted = simd ?? simdSupported();
  return builds.find((build) => build.simd === wanted) ?? builds.find((build) => !build.simd);
}

async function readWasm(file) {
  const url = new URL(file, import.meta.url);
  if (url.protocol === 'file:' && globalThis.process?.versions?.node) {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot fetch ${url}: HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

function asBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (data instanceof ArrayBuffer ||
      (typeof SharedArrayBuffer === 'function' && data instanceof SharedArrayBuffer)) {
    return new Uint8Array(data);
  }
  throw new TypeError('expected the bytes of a file: a Uint8Array, an ArrayBuffer or a view of one');
}

// One instance of the codec with its own WebAssembly memory; its methods
// are synchronous. Calls on one codec run one at a time (JavaScript's own
// rule), each leaving nothing allocated behind.
export class Codec {
  constructor(module, simd) {
    this.module = module;
    this.simd = simd;
    this.layout = JSON.parse(module.UTF8ToString(module._web_struct_layout()));
  }

  version() {
    return this.module.UTF8ToString(this.module._maki_version_string());
  }

  statusMessage(status) {
    return this.module.UTF8ToString(this.module._maki_status_message(status));
  }

  // Runs `use(address, length)` with the first bytes of `data` (all a
  // picture can take) copied into the module's memory.
  withInput(data, use) {
    const bytes = asBytes(data);
    const length = Math.min(bytes.length, MAX_PICTURE_BYTES);
    const address = this.allocate(Math.max(length, 1));
    try {
      this.module.HEAPU8.set(bytes.subarray(0, length), address);
      return use(address, length);
    } finally {
      this.module._free(address);
    }
  }

  allocate(bytes) {
    const address = this.module._malloc(bytes);
    if (address === 0) throw new MakiError(Status.OUT_OF_MEMORY, this.statusMessage(Status.OUT_OF_MEMORY));
    return address;
  }

  probe(data) {
    return this.withInput(data, (address, length) => this.module._maki_probe(address, length) !== 0);
  }

  info(data) {
    return this.withInput(data, (address, length) => this.readInfo(address, length));
  }

  readInfo(address, length) {
    const fields = this.layout.info;
    // The record, then room for its text in UTF-8: one block, so that no
    // allocation (which may grow the memory) comes between the reads below.
    const at = this.allocate(fields.size + TEXT_UTF8_BYTES);
    try {
      new DataView(this.module.HEAPU8.buffer).setUint32(at + fields.struct_size, fields.size, true);
      const status = this.module._maki_get_info(address, length, at);
      if (status !== Status.OK) throw new MakiError(status, this.statusMessage(status));
      const heap = this.module.HEAPU8;
      const view = new DataView(heap.buffer);
      const textLength = Math.min(view.getUint32(at + fields.text_length, true), TEXT_BYTES);
      // Read as the library reads it in every door: code page 932, one
      // U+FFFD for each byte or pair of bytes with no character.
      const utf8 = at + fields.size;
      this.module._maki_text_to_utf8(at + fields.text, textLength, utf8, TEXT_UTF8_BYTES);
      const textBytes = heap.slice(at + fields.text, at + fields.text + textLength);
      const palette = [];
      for (let i = 0; i < COLORS; i++) {
        const entry = at + fields.palette + 3 * i;
        palette.push([heap[entry], heap[entry + 1], heap[entry + 2]]);
      }
      const xDensity = view.getUint16(at + fields.x_density, true);
      return {
        width: view.getInt32(at + fields.width, true),
        height: view.getInt32(at + fields.height, true),
        xDensity,
        yDensity: view.getUint16(at + fields.y_density, true),
        doubleWidth: xDensity === 2,
        depth: view.getInt16(at + fields.depth, true),
        variant: String.fromCharCode(heap[at + fields.variant]),
        text: this.module.UTF8ToString(utf8),
        textBytes,
        palette,
        pictureBytes: view.getUint32(at + fields.picture_bytes, true),
        complete: view.getInt32(at + fields.complete, true) !== 0,
      };
    } finally {
      this.module._free(at);
    }
  }

  decode(data, { format = 'rgba', bottomUp = false } = {}) {
    if (!Object.hasOwn(formatCodes, format)) {
      throw new TypeError(`unknown format ${JSON.stringify(format)}: one of ${FORMATS.join(', ')}`);
    }
    return this.withInput(data, (address, length) => {
      const info = this.readInfo(address, length);
      if (!info.complete) {
        throw new MakiError(Status.TRUNCATED, this.statusMessage(Status.TRUNCATED), info);
      }
      const code = formatCodes[format];
      const size = this.module._maki_row_bytes(code) * HEIGHT;
      const fields = this.layout.options;
      // No scratch of its own: the library allocates its flag map for the
      // decode and frees it before it returns.
      const blocks = [this.allocate(size), this.allocate(fields.size)];
      const [out, options] = blocks;
      try {
        this.module.HEAPU8.fill(0, options, options + fields.size);
        const view = new DataView(this.module.HEAPU8.buffer);
        view.setUint32(options + fields.struct_size, fields.size, true);
        view.setInt32(options + fields.format, code, true);
        view.setInt32(options + fields.row_order, bottomUp ? 1 : 0, true);
        const status = this.module._maki_decode(address, length, out, size, options);
        if (status !== Status.OK) throw new MakiError(status, this.statusMessage(status), info);
        return { width: WIDTH, height: HEIGHT, format, bottomUp,
          data: this.module.HEAPU8.slice(out, out + size), info };
      } finally {
        blocks.forEach((block) => this.module._free(block));
      }
    });
  }
}

// A codec of its own: `wasm` gives the module's bytes (or where to fetch
// them) instead of the package's file, `simd` forces one build.
export async function createCodec({ wasm, simd } = {}) {
  const build = chooseBuild(simd);
  const { default: createMakiModule } = await import(build.loader);
  let wasmBinary;
  if (wasm === undefined) wasmBinary = await readWasm(build.wasm);
  else if (wasm instanceof URL || typeof wasm === 'string') wasmBinary = await readWasm(wasm);
  else wasmBinary = asBytes(wasm);
  return new Codec(await createMakiModule({ wasmBinary }), build.simd);
}

let sharedCodec;
const shared = () => (sharedCodec ??= createCodec());

export async function probe(data) {
  return (await shared()).probe(data);
}

export async function info(data) {
  return (await shared()).info(data);
}

export async function decode(data, options) {
  return (await shared()).decode(data, options);
}
