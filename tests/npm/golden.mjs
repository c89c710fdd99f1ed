// The golden pictures for the package's tests: every sample and fixture
// decoded once and committed as a palette PNG, read as the page's tests
// read them (tests/web/golden.mjs).
import { existsSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { goldenPicture } from '../web/golden.mjs';

export const root = resolve(import.meta.dirname, '..', '..');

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

// The page's tests read the golden PNGs with nothing of the codec; the
// package's tests take the same reading.
export function loadGolden(name) {
  const { rgba, palette, text, title } = goldenPicture(root, name);
  return { name, source: sourceOf(name), rgba, palette, text: title, textBytes: text };
}

// Colour indexes through a palette, as RGBA.
export function throughPalette(indexes, palette) {
  const rgba = Buffer.alloc(indexes.length * 4);
  indexes.forEach((index, i) => {
    rgba.set([...palette[index], 255], 4 * i);
  });
  return rgba;
}
