// The codec builds in this package, SIMD first: each wasm file with the
// loader emscripten made for it (imported by a literal path, so that
// bundlers carry both).
export const builds = [
  { simd: true, wasm: 'maki_codec_simd.wasm', loader: () => import('./maki_codec_simd.mjs') },
  { simd: false, wasm: 'maki_codec.wasm', loader: () => import('./maki_codec.mjs') },
];
