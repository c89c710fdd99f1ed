// What the codec library decodes natively, for the tests to hold the page
// and the WebAssembly build to: one run of native_rgba per file.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// { status, message, variant, x_density, height, picture_bytes, complete, text (Buffer),
//   palette ([r, g, b] x 16), rgba (Buffer, decodable files only) }
export function nativeDecode(program, file) {
  const dir = mkdtempSync(join(tmpdir(), 'mki-web-'));
  try {
    const out = join(dir, 'picture.rgba');
    const result = JSON.parse(execFileSync(program, [file, out], { encoding: 'utf8' }));
    if (result.text !== undefined) {
      result.text = Buffer.from(result.text, 'hex');
      const bytes = Buffer.from(result.palette, 'hex');
      result.palette = Array.from({ length: 16 }, (_, i) => [...bytes.subarray(3 * i, 3 * i + 3)]);
    }
    if (existsSync(out)) result.rgba = readFileSync(out);
    return result;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
