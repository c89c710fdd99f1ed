// The codec builds in this package, SIMD first.
export const builds = [
  { simd: true, loader: './maki_codec_simd.mjs', wasm: 'maki_codec_simd.wasm' },
  { simd: false, loader: './maki_codec.mjs', wasm: 'maki_codec.wasm' },
];
