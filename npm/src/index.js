// MAKI v1 pictures ("MAKI01", 640 x 400, 16 colours, PC-98) decoded and
// written by libmaki compiled to WebAssembly, in Node and in browsers.
//
//   import { decode, encode, info, probe } from '@mki/maki';
//   const picture = await decode(bytes, { format: 'rgba' });
//   picture.data      // 640 * 400 * 4 bytes, top row first
//   picture.info.text // the header text
//   const file = await encode({ width: 640, height: 400, format: 'rgba', data }, { text: 'cat' });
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
const PICTURE_INDEXES = WIDTH * HEIGHT;
// maki_text_from_utf8's flag for the longest whole-character prefix.
const TEXT_PREFIX = 1;

export const Status = Object.freeze({
  OK: 0, NOT_MAKI: 1, TRUNCATED: 2, STOPPED: 3, BAD_ARGUMENT: 4, BUFFER_TOO_SMALL: 5,
  OUT_OF_MEMORY: 6, BAD_INDEX: 7, BAD_VARIANT: 8, TEXT_TOO_LONG: 9, TEXT_UNREPRESENTABLE: 10,
  TEXT_NOT_UTF8: 11, BAD_SIZE: 12, TOO_MANY_COLORS: 13, NOT_OPAQUE: 14,
});
const statusNames = new Map(Object.entries(Status).map(([name, code]) => [code, name]));

// The library's output formats, by the names this package gives them.
const formatCodes = Object.freeze({ packed: 0, index: 1, rgba: 2, rgb: 3, bgra: 4 });
export const FORMATS = Object.freeze(Object.keys(formatCodes));
// What encode() takes, and the bytes of one pixel of each.
const pixelFormats = Object.freeze({ index: 1, rgb: 3, rgba: 4 });

export class MakiError extends Error {
  constructor(status, message, info) {
    super(message);
    this.name = 'MakiError';
    this.status = status;
    this.statusName = statusNames.get(status) ?? 'UNKNOWN';
    if (info !== undefined) this.info = info;
  }
}

// Argument errors name the call, in the package's own words.
const argumentError = (call, text) => new TypeError(`@mki/maki ${call}: ${text}`);

const describe = (value) => (value === null ? 'null' : Array.isArray(value) ? 'an array' : typeof value);

// Options are an object or left out; anything else is the caller's slip.
function optionsObject(call, options) {
  if (options === undefined) return {};
  if (typeof options !== 'object' || options === null || Array.isArray(options)) {
    throw argumentError(call, `the options are an object, not ${describe(options)}`);
  }
  return options;
}

// The smallest module that uses a SIMD instruction (i8x16.splat): it
// validates only where the engine has wasm SIMD.
const simdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
  10, 8, 1, 6, 0, 65, 0, 253, 15, 11]);

export function simdSupported() {
  return typeof WebAssembly === 'object' && WebAssembly.validate(simdProbe);
}

const buildFor = (simd) => builds.find((build) => build.simd === simd) ?? builds.find((build) => !build.simd);

const inNode = () => Boolean(globalThis.process?.versions?.node) && typeof globalThis.document === 'undefined';

// Where a `wasm` string points: an absolute URL as it is; otherwise a path,
// resolved as the caller's own file reads resolve it: against the working
// directory in Node, against the document (as fetch does) in a browser.
async function resolveLocation(where) {
  if (where instanceof URL) return where;
  if (inNode()) {
    const { isAbsolute, resolve } = await import('node:path');
    const { pathToFileURL } = await import('node:url');
    if (isAbsolute(where) || !/^[a-z][a-z0-9+.-]*:/i.test(where)) return pathToFileURL(resolve(where));
    return new URL(where);
  }
  return new URL(where, globalThis.document?.baseURI ?? globalThis.location?.href);
}

async function readWasm(url) {
  if (url.protocol === 'file:' && inNode()) {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot fetch ${url}: HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

function asBytes(data, call = 'decode') {
  if (data instanceof Uint8Array) return data;
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (data instanceof ArrayBuffer ||
      (typeof SharedArrayBuffer === 'function' && data instanceof SharedArrayBuffer)) {
    return new Uint8Array(data);
  }
  throw argumentError(call, `expected bytes (a Uint8Array, an ArrayBuffer or a view of one), not ${describe(data)}`);
}

// The package's own builds compiled, one promise per file, shared by every
// codec made without `wasm` (so a page fetches each at most once). A
// failed load is forgotten, so that the next call tries again.
const compiled = new Map();

function compiledBuild(build) {
  let promise = compiled.get(build.wasm);
  if (promise === undefined) {
    promise = (async () => WebAssembly.compile(await readWasm(new URL(build.wasm, import.meta.url))))();
    compiled.set(build.wasm, promise);
    promise.catch(() => {
      if (compiled.get(build.wasm) === promise) compiled.delete(build.wasm);
    });
  }
  return promise;
}

// A compiled module from what `wasm` gives.
async function compiledFrom(wasm) {
  if (wasm instanceof WebAssembly.Module) return wasm;
  if (wasm instanceof URL || typeof wasm === 'string') {
    return WebAssembly.compile(await readWasm(await resolveLocation(wasm)));
  }
  return WebAssembly.compile(asBytes(wasm, 'createCodec: wasm'));
}

// Emscripten's runtime over a compiled module, instantiated through its
// instantiateWasm hook so that the loader fetches nothing and locates no
// file; a failed instantiation rejects instead of waiting forever.
async function instantiate(build, module) {
  const { default: createMakiModule } = await build.loader();
  let failed;
  const failure = new Promise((resolve, reject) => { failed = reject; });
  return Promise.race([failure, createMakiModule({
    locateFile: (path) => path,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module), failed);
      return {};
    },
  })]);
}

const layoutOf = (runtime) => JSON.parse(runtime.UTF8ToString(runtime._codec_layout()));

// One instance of the codec with its own WebAssembly memory; its methods
// are synchronous. Calls on one codec run one at a time (JavaScript's own
// rule), each leaving nothing allocated behind but the view block below.
export class Codec {
  constructor(module, layout) {
    this.module = module;
    this.layout = layout;
    // Which build runs, as the module itself says.
    this.simd = layout.simd;
    this.viewBlock = 0;
  }

  version() {
    return this.module.UTF8ToString(this.module._maki_version_string());
  }

  statusMessage(status) {
    return this.module.UTF8ToString(this.module._maki_status_message(status));
  }

  fail(status, info) {
    return new MakiError(status, this.statusMessage(status), info);
  }

  allocate(bytes) {
    const address = this.module._malloc(bytes);
    if (address === 0) throw this.fail(Status.OUT_OF_MEMORY);
    return address;
  }

  // Runs `use(addresses)` with one block of each size, freed after.
  withBlocks(sizes, use) {
    const blocks = [];
    try {
      for (const size of sizes) blocks.push(this.allocate(Math.max(size, 1)));
      return use(blocks);
    } finally {
      blocks.forEach((block) => this.module._free(block));
    }
  }

  // Runs `use(address, length)` with the first bytes of `data` (all a
  // picture can take) copied into the module's memory.
  withInput(data, call, use) {
    const bytes = asBytes(data, call);
    const length = Math.min(bytes.length, MAX_PICTURE_BYTES);
    return this.withBlocks([length], ([address]) => {
      this.module.HEAPU8.set(bytes.subarray(0, length), address);
      return use(address, length);
    });
  }

  // The module's memory as it is now (an allocation may have grown it).
  memory() {
    return new DataView(this.module.HEAPU8.buffer);
  }

  probe(data) {
    return this.withInput(data, 'probe', (address, length) => this.module._maki_probe(address, length) !== 0);
  }

  info(data) {
    return this.withInput(data, 'info', (address, length) => this.readInfo(address, length));
  }

  // How long a file cut short must be at least.
  neededBytes(data) {
    return this.withInput(data, 'neededBytes', (address, length) => this.module._maki_needed_bytes(address, length));
  }

  readInfo(address, length) {
    const fields = this.layout.info;
    // The record, then room for its text in UTF-8: one block, so that no
    // allocation (which may grow the memory) comes between the reads below.
    return this.withBlocks([fields.size + TEXT_UTF8_BYTES], ([at]) => {
      this.module.HEAPU8.fill(0, at, at + fields.size);
      this.memory().setUint32(at + fields.struct_size, fields.size, true);
      const status = this.module._maki_get_info(address, length, at);
      if (status !== Status.OK) throw this.fail(status);
      const heap = this.module.HEAPU8;
      const view = this.memory();
      const textLength = Math.min(view.getUint32(at + fields.text_length, true), TEXT_BYTES);
      // Read as the library reads it in every door: code page 932, one
      // U+FFFD for each byte or pair of bytes with no character.
      const utf8 = at + fields.size;
      this.module._maki_text_to_utf8(at + fields.text, textLength, utf8, TEXT_UTF8_BYTES);
      const palette = [];
      for (let i = 0; i < COLORS; i++) {
        const entry = at + fields.palette + 3 * i;
        palette.push([heap[entry], heap[entry + 1], heap[entry + 2]]);
      }
      const xDensity = view.getUint16(at + fields.x_density, true);
      return {
        left: view.getInt32(at + fields.left, true),
        top: view.getInt32(at + fields.top, true),
        width: view.getInt32(at + fields.width, true),
        height: view.getInt32(at + fields.height, true),
        xDensity,
        yDensity: view.getUint16(at + fields.y_density, true),
        doubleWidth: xDensity === 2,
        depth: view.getInt16(at + fields.depth, true),
        variant: String.fromCharCode(heap[at + fields.variant]),
        text: this.module.UTF8ToString(utf8),
        textBytes: heap.slice(at + fields.text, at + fields.text + textLength),
        palette,
        pictureBytes: view.getUint32(at + fields.picture_bytes, true),
        complete: view.getInt32(at + fields.complete, true) !== 0,
      };
    });
  }

  // `view: true` leaves the pixels in the codec's memory: `data` is a view
  // of it, good until the next call on this codec, and nothing is copied.
  decode(data, options) {
    const { format = 'rgba', bottomUp = false, view = false } = optionsObject('decode', options);
    if (!Object.hasOwn(formatCodes, format)) {
      throw argumentError('decode', `unknown format ${JSON.stringify(format)}: one of ${FORMATS.join(', ')}`);
    }
    return this.withInput(data, 'decode', (address, length) => {
      const info = this.readInfo(address, length);
      if (!info.complete) throw this.fail(Status.TRUNCATED, info);
      const code = formatCodes[format];
      const size = this.module._maki_row_bytes(code) * HEIGHT;
      const fields = this.layout.options;
      const out = view ? this.outputView() : 0;
      return this.withBlocks([fields.size, view ? 0 : size], ([options, own]) => {
        const target = view ? out : own;
        this.module.HEAPU8.fill(0, options, options + fields.size);
        const memory = this.memory();
        memory.setUint32(options + fields.struct_size, fields.size, true);
        memory.setInt32(options + fields.format, code, true);
        memory.setInt32(options + fields.row_order, bottomUp ? 1 : 0, true);
        // No scratch of its own: the library allocates its flag map for the
        // decode and frees it before it returns.
        const status = this.module._maki_decode(address, length, target, size, options);
        if (status !== Status.OK) throw this.fail(status, info);
        const pixels = view ? this.module.HEAPU8.subarray(target, target + size)
          : this.module.HEAPU8.slice(target, target + size);
        return { width: WIDTH, height: HEIGHT, format, bottomUp, data: pixels, info };
      });
    });
  }

  // The block views are decoded into: room for the largest format, kept.
  outputView() {
    if (this.viewBlock === 0) this.viewBlock = this.allocate(WIDTH * HEIGHT * 4);
    return this.viewBlock;
  }

  // The header text for a string, as the library stores it, or its refusal.
  headerText(text, prefix) {
    if (typeof text !== 'string') throw argumentError('encode', `the text is a string, not ${describe(text)}`);
    const utf8 = new TextEncoder().encode(text);
    return this.withBlocks([utf8.length, TEXT_BYTES, 4], ([input, out, lengthAt]) => {
      this.module.HEAPU8.set(utf8, input);
      const status = this.module._maki_text_from_utf8(input, utf8.length, out, lengthAt, prefix ? TEXT_PREFIX : 0);
      if (status !== Status.OK) throw this.fail(status);
      const length = this.memory().getUint32(lengthAt, true);
      return this.module.HEAPU8.slice(out, out + length);
    });
  }

  // The MAKI file of a picture: 640 x 400 pixels as RGBA, RGB or palette
  // indexes, refused with MakiError when MAKI cannot hold it as it is
  // (another size, a 17th colour, alpha that is not opaque, a text the
  // header cannot keep), never quietly changed.
  encode(picture, options) {
    if (typeof picture !== 'object' || picture === null) {
      throw argumentError('encode', `the picture is an object, not ${describe(picture)}`);
    }
    const { variant = 'A', text = '', textPrefix = false, doubleWidth = false } = optionsObject('encode', options);
    const { width, height, format = 'rgba', data, palette, stride = 0 } = picture;
    if (!Object.hasOwn(pixelFormats, format)) {
      throw argumentError('encode', `unknown format ${JSON.stringify(format)}: one of ${Object.keys(pixelFormats).join(', ')}`);
    }
    for (const [name, value] of [['width', width], ['height', height], ['stride', stride]]) {
      if (!Number.isInteger(value) || value < 0 || value > 0xffffffff) {
        throw argumentError('encode', `the ${name} is a whole number, not ${JSON.stringify(value)}`);
      }
    }
    if (typeof variant !== 'string' || variant.length !== 1) {
      throw argumentError('encode', `the variant is "A" or "B", not ${JSON.stringify(variant)}`);
    }
    const pixels = asBytes(data, 'encode: data');
    let colours = null;
    if (format === 'index') {
      if (!Array.isArray(palette)) throw argumentError('encode', 'an indexed picture needs its palette: [[r, g, b], ...]');
      colours = Uint8Array.from(palette.flatMap((entry) => {
        if (!Array.isArray(entry) || entry.length !== 3) throw argumentError('encode', 'each palette entry is [r, g, b]');
        return entry;
      }));
    }
    const stored = this.headerText(text, textPrefix);
    const fields = this.layout.pixels;
    const sizes = [pixels.length, colours?.length ?? 0, fields.size, PICTURE_INDEXES, 3 * COLORS, 8];
    return this.withBlocks(sizes, ([dataAt, paletteAt, pixelsAt, indexes, paletteOut, where]) => {
      const heap = this.module.HEAPU8;
      heap.set(pixels, dataAt);
      if (colours) heap.set(colours, paletteAt);
      heap.fill(0, pixelsAt, pixelsAt + fields.size);
      const memory = this.memory();
      memory.setUint32(pixelsAt + fields.struct_size, fields.size, true);
      memory.setInt32(pixelsAt + fields.format, formatCodes[format], true);
      memory.setUint32(pixelsAt + fields.width, width, true);
      memory.setUint32(pixelsAt + fields.height, height, true);
      memory.setUint32(pixelsAt + fields.stride, stride, true);
      memory.setUint32(pixelsAt + fields.data, dataAt, true);
      memory.setUint32(pixelsAt + fields.data_size, pixels.length, true);
      if (colours) {
        memory.setUint32(pixelsAt + fields.palette, paletteAt, true);
        memory.setUint32(pixelsAt + fields.palette_colors, colours.length / 3, true);
      }
      const status = this.module._maki_indexes_from_pixels(pixelsAt, indexes, PICTURE_INDEXES,
        paletteOut, where, where + 4);
      if (status !== Status.OK) {
        const error = this.fail(status);
        if ([Status.NOT_OPAQUE, Status.BAD_INDEX, Status.TOO_MANY_COLORS].includes(status)) {
          error.x = memory.getUint32(where, true);
          error.y = memory.getUint32(where + 4, true);
          error.message += ` (at x ${error.x}, y ${error.y})`;
        }
        throw error;
      }
      return this.writeFile(indexes, paletteOut, variant, stored, doubleWidth);
    });
  }

  writeFile(indexes, paletteAt, variant, text, doubleWidth) {
    const fields = this.layout.picture;
    return this.withBlocks([fields.size, text.length, 4], ([at, textAt, sizeAt]) => {
      const heap = this.module.HEAPU8;
      heap.fill(0, at, at + fields.size);
      heap.set(text, textAt);
      const memory = this.memory();
      memory.setUint32(at + fields.struct_size, fields.size, true);
      memory.setUint32(at + fields.indexes, indexes, true);
      heap.copyWithin(at + fields.palette, paletteAt, paletteAt + 3 * COLORS);
      heap[at + fields.variant] = variant.charCodeAt(0) & 0xff;
      memory.setUint32(at + fields.text, text.length ? textAt : 0, true);
      memory.setUint32(at + fields.text_length, text.length, true);
      memory.setInt32(at + fields.double_width, doubleWidth ? 1 : 0, true);
      let status = this.module._maki_encoded_size(at, sizeAt);
      if (status !== Status.OK) throw this.fail(status);
      const size = memory.getUint32(sizeAt, true);
      return this.withBlocks([size], ([out]) => {
        status = this.module._maki_encode(at, out, size, sizeAt);
        if (status !== Status.OK) throw this.fail(status);
        return this.module.HEAPU8.slice(out, out + this.memory().getUint32(sizeAt, true));
      });
    });
  }
}

// A codec of its own. `wasm` gives the module instead of the package's
// file: a compiled WebAssembly.Module, its bytes, or where to read them (a
// URL; a string is resolved as the caller's own paths are). `simd` picks
// one of the package's builds, or with `wasm` says which build it is; the
// module's own word is checked against it.
export async function createCodec(options) {
  const { wasm, simd } = optionsObject('createCodec', options);
  if (simd !== undefined && typeof simd !== 'boolean') {
    throw argumentError('createCodec', `simd is true or false, not ${JSON.stringify(simd)}`);
  }
  const build = buildFor(simd ?? (wasm === undefined ? simdSupported() : false));
  const module = wasm === undefined ? await compiledBuild(build) : await compiledFrom(wasm);
  let runtime = await instantiate(build, module);
  let layout = layoutOf(runtime);
  if (wasm !== undefined && layout.simd !== build.simd) {
    if (simd !== undefined) {
      throw argumentError('createCodec', `the wasm given is the ${layout.simd ? 'SIMD' : 'plain'} build, ` +
        `not the ${simd ? 'SIMD' : 'plain'} one`);
    }
    // Each build with its own loader, as emscripten made them.
    runtime = await instantiate(buildFor(layout.simd), module);
    layout = layoutOf(runtime);
  }
  return new Codec(runtime, layout);
}

// The codec the functions below share, started on first use; a start that
// failed is tried again on the next call.
let sharedCodec;
function shared() {
  if (sharedCodec === undefined) {
    const starting = createCodec();
    sharedCodec = starting;
    starting.catch(() => {
      if (sharedCodec === starting) sharedCodec = undefined;
    });
  }
  return sharedCodec;
}

// The arguments are checked before the codec starts, so that a slip is a
// TypeError even where the codec cannot start.
export async function probe(data) {
  asBytes(data, 'probe');
  return (await shared()).probe(data);
}

export async function info(data) {
  asBytes(data, 'info');
  return (await shared()).info(data);
}

export async function decode(data, options) {
  asBytes(data, 'decode');
  optionsObject('decode', options);
  return (await shared()).decode(data, options);
}

export async function encode(picture, options) {
  optionsObject('encode', options);
  return (await shared()).encode(picture, options);
}
