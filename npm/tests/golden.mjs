// The golden pictures for the package's tests: every sample and fixture
// decoded once and committed as a palette PNG, read here with pngjs (from
// web/'s lockfile) and a few lines for the PNG's palette and text chunks.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';

export const root = resolve(import.meta.dirname, '..', '..');
export const requireFromWeb = createRequire(join(root, 'web', 'package.json'));
const { PNG } = requireFromWeb('pngjs');

const goldenDir = join(root, 'tests', 'fixtures', 'golden');
export const goldenNames = readdirSync(goldenDir).filter((n) => n.endsWith('.png'))
  .map((n) => n.slice(0, -4)).sort();

export function sourceOf(name) {
  for (const folder of [join(root, 'tests', 'fixtures'), join(root, 'samples')]) {
    const path = join(folder, `${name}.mki`);
    if (existsSync(path)) return path;
  }
  throw new Error(`no picture ${name}`);
}

// PLTE as [r, g, b] triples, tEXt and (uncompressed) iTXt as strings.
function pngChunks(bytes) {
  const texts = {};
  let palette = [];
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    const nul = data.indexOf(0);
    if (type === 'PLTE') {
      palette = Array.from({ length: length / 3 }, (_, i) => [...data.subarray(3 * i, 3 * i + 3)]);
    } else if (type === 'tEXt') {
      texts[data.toString('latin1', 0, nul)] = data.toString('latin1', nul + 1);
    } else if (type === 'iTXt' && data[nul + 1] === 0) {
      const language = data.indexOf(0, nul + 3);
      const translated = data.indexOf(0, language + 1);
      texts[data.toString('latin1', 0, nul)] = data.toString('utf8', translated + 1);
    }
    at += 12 + length;
  }
  return { palette, texts };
}

export function loadGolden(name) {
  const bytes = readFileSync(join(goldenDir, `${name}.png`));
  const { palette, texts } = pngChunks(bytes);
  return {
    name,
    source: sourceOf(name),
    rgba: PNG.sync.read(bytes).data,
    palette,
    text: texts.Title ?? '',
    textBytes: Buffer.from(texts['MAKI header text'] ?? '', 'hex'),
  };
}

// Colour indexes through a palette, as RGBA.
export function throughPalette(indexes, palette) {
  const rgba = Buffer.alloc(indexes.length * 4);
  indexes.forEach((index, i) => {
    rgba.set([...palette[index], 255], 4 * i);
  });
  return rgba;
}
