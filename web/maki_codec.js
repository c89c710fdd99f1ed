// The MAKI codec library in WebAssembly, as the page and the Node tests use
// it: a file's bytes in, its picture information and 640 x 400 RGBA pixels
// out, or the library's own word for what is wrong with it.
//
//   const codec = await MakiCodec.create(createMakiModule, wasmBytes);
//   const picture = codec.open(bytes);
//   picture.ok ? picture.rgba : picture.message
//
// The page carries two builds of the library: one with WebAssembly SIMD
// (the vector kernels) and one without, for browsers that lack it;
// MakiCodec.simdRuns() tells which one this browser can load.
(function (root) {
  'use strict';

  const MAKI_OK = 0;
  const MAKI_TRUNCATED = 2;
  const MAKI_FORMAT_PACKED4 = 0;
  const MAKI_FORMAT_RGBA8 = 2;
  const MAKI_ROWS_TOP_DOWN = 0;
  const WIDTH = 640;
  const HEIGHT = 400;
  const COLORS = 16;
  const TEXT_BYTES = 23;
  // Any header text in UTF-8, with its terminating zero.
  const TEXT_UTF8_BYTES = 70;
  // No picture is longer: a reader never needs more of a file than this.
  const MAX_PICTURE_BYTES = 145096;
  // The decoder's flag map, handed in so that a decode allocates nothing.
  const SCRATCH_BYTES = 16000;

  class MakiCodec {
    // createModule is the factory emscripten builds; the wasm bytes are
    // handed in so that its loader never fetches anything.
    static async create(createModule, wasmBytes) {
      return new MakiCodec(await createModule({ wasmBinary: wasmBytes }));
    }

    constructor(module) {
      this.module = module;
      this.layout = JSON.parse(module.UTF8ToString(module._web_struct_layout()));
      this.rgbaBytes = module._maki_row_bytes(MAKI_FORMAT_RGBA8) * HEIGHT;
      // Blocks kept for the module's lifetime: one decode at a time. The
      // information record has room after it for its text in UTF-8.
      this.infoBlock = this.allocate(this.layout.info.size + TEXT_UTF8_BYTES);
      this.optionsBlock = this.allocate(this.layout.options.size);
      this.outputBlock = this.allocate(this.rgbaBytes);
      this.inputBlock = this.allocate(MAX_PICTURE_BYTES);
      this.scratchBlock = this.allocate(SCRATCH_BYTES);
    }

    allocate(bytes) {
      const address = this.module._malloc(bytes);
      if (address === 0) throw new Error('the WebAssembly heap is full');
      return address;
    }

    version() {
      return this.module.UTF8ToString(this.module._maki_version_string());
    }

    statusMessage(status) {
      return this.module.UTF8ToString(this.module._maki_status_message(status));
    }

    // Copies the first bytes of `bytes` (all a picture can take) into the
    // input block, for the calls below.
    load(bytes) {
      this.loadedBytes = Math.min(bytes.length, MAX_PICTURE_BYTES);
      this.module.HEAPU8.set(bytes.subarray(0, this.loadedBytes), this.inputBlock);
    }

    readInfo() {
      const fields = this.layout.info;
      const at = this.infoBlock;
      const heap = this.module.HEAPU8;
      const view = new DataView(heap.buffer);
      const textLength = Math.min(view.getUint32(at + fields.text_length, true), TEXT_BYTES);
      // The text read as the library reads it in every door: code page 932,
      // U+FFFD for bytes with no character.
      const utf8 = at + fields.size;
      this.module._maki_text_to_utf8(at + fields.text, textLength, utf8, TEXT_UTF8_BYTES);
      const palette = [];
      for (let i = 0; i < COLORS; i++) {
        const entry = at + fields.palette + 3 * i;
        palette.push([heap[entry], heap[entry + 1], heap[entry + 2]]);
      }
      return {
        left: view.getInt32(at + fields.left, true),
        top: view.getInt32(at + fields.top, true),
        width: view.getInt32(at + fields.width, true),
        height: view.getInt32(at + fields.height, true),
        xDensity: view.getUint16(at + fields.x_density, true),
        yDensity: view.getUint16(at + fields.y_density, true),
        depth: view.getInt16(at + fields.depth, true),
        variant: heap[at + fields.variant],
        text: this.module.UTF8ToString(utf8),
        textBytes: heap.slice(at + fields.text, at + fields.text + textLength),
        palette,
        pictureBytes: view.getUint32(at + fields.picture_bytes, true),
        complete: view.getInt32(at + fields.complete, true) !== 0,
      };
    }

    // A truncated file also says how long it must be at least, however
    // early it ends.
    failure(status) {
      const failed = { ok: false, status, message: this.statusMessage(status) };
      if (status === MAKI_TRUNCATED) {
        failed.neededBytes = this.module._maki_needed_bytes(this.inputBlock, this.loadedBytes);
      }
      return failed;
    }

    // The picture information alone: { ok, info } or { ok: false, status, message }.
    getInfo(bytes) {
      this.load(bytes);
      const fields = this.layout.info;
      new DataView(this.module.HEAPU8.buffer).setUint32(this.infoBlock + fields.struct_size,
                                                        fields.size, true);
      const status = this.module._maki_get_info(this.inputBlock, this.loadedBytes, this.infoBlock);
      return status === MAKI_OK ? { ok: true, info: this.readInfo() } : this.failure(status);
    }

    // Information and RGBA pixels, top row first, in a fresh array:
    // { ok, info, rgba } or { ok: false, status, message }. A header whose
    // picture the data does not hold is truncated, as the decode would say.
    open(bytes) {
      const read = this.getInfo(bytes);
      if (!read.ok) return read;
      if (!read.info.complete) return { ...this.failure(MAKI_TRUNCATED), info: read.info };
      const status = this.decodeLoaded();
      if (status !== MAKI_OK) return { ...this.failure(status), info: read.info };
      const rgba = new Uint8ClampedArray(this.rgbaBytes);
      rgba.set(this.output());
      return { ok: true, info: read.info, rgba };
    }

    // The picture information and its 4-bit pixels, two a byte, 320 bytes a
    // row, top row first (what a palette PNG stores): { info, packed }, or
    // null when the picture does not decode.
    packedPixels(bytes) {
      const read = this.getInfo(bytes);
      if (!read.ok || !read.info.complete) return null;
      const rowBytes = this.module._maki_row_bytes(MAKI_FORMAT_PACKED4);
      const status = this.decodeLoaded(MAKI_FORMAT_PACKED4);
      if (status !== MAKI_OK) return null;
      const packed = this.module.HEAPU8.slice(this.outputBlock, this.outputBlock + rowBytes * HEIGHT);
      return { info: read.info, packed };
    }

    // The output block as it stands, a view into the module's memory.
    output() {
      return this.module.HEAPU8.subarray(this.outputBlock, this.outputBlock + this.rgbaBytes);
    }

    // Decodes the bytes load() copied into the output block; answers the
    // library's status.
    decodeLoaded(format = MAKI_FORMAT_RGBA8) {
      const fields = this.layout.options;
      const at = this.optionsBlock;
      this.module.HEAPU8.fill(0, at, at + fields.size);
      const view = new DataView(this.module.HEAPU8.buffer);
      view.setUint32(at + fields.struct_size, fields.size, true);
      view.setInt32(at + fields.format, format, true);
      view.setInt32(at + fields.row_order, MAKI_ROWS_TOP_DOWN, true);
      view.setUint32(at + fields.scratch, this.scratchBlock, true);
      return this.module._maki_decode(this.inputBlock, this.loadedBytes, this.outputBlock,
                                      this.rgbaBytes, this.optionsBlock);
    }
  }

  // Whether this browser validates WebAssembly SIMD: a function that makes
  // a vector (i8x16.splat) and counts its bits (i8x16.popcnt).
  MakiCodec.simdRuns = () => typeof WebAssembly === 'object' && WebAssembly.validate(new Uint8Array([
    0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
    65, 0, 253, 15, 253, 98, 11]));

  MakiCodec.WIDTH = WIDTH;
  MakiCodec.HEIGHT = HEIGHT;
  MakiCodec.MAX_PICTURE_BYTES = MAX_PICTURE_BYTES;

  if (typeof module === 'object' && module.exports) module.exports = MakiCodec;
  else root.MakiCodec = MakiCodec;
})(this);
