// The library's decode alone, as native_decode_time times it: the input and
// a scratch already in the codec's memory, RGBA out, top row first; no
// copy of the input or of the pixels per decode. `codec` is the npm
// package's Codec.
export function rawDecoder(codec, bytes) {
  const { module } = codec;
  const fields = codec.layout.options;
  const size = module._maki_row_bytes(2) * 400;
  const [input, out, options, scratch] = [bytes.length, size, fields.size, 16000].map((n) => codec.allocate(n));
  module.HEAPU8.set(bytes, input);
  module.HEAPU8.fill(0, options, options + fields.size);
  const view = new DataView(module.HEAPU8.buffer);
  view.setUint32(options + fields.struct_size, fields.size, true);
  view.setInt32(options + fields.format, 2, true);
  view.setUint32(options + fields.scratch, scratch, true);
  return {
    decode: () => module._maki_decode(input, bytes.length, out, size, options),
    output: () => module.HEAPU8.subarray(out, out + size),
    free: () => [input, out, options, scratch].forEach((block) => module._free(block)),
  };
}
