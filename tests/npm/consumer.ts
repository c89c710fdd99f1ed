// A small program using the package as its users would: tsc checks it
// against the package's types (and that the wrong uses below stay wrong).
import {
  createCodec, decode, encode, info, probe, MakiError, Status, FORMATS,
  type Format, type Info, type Picture, type StatusName, type PixelPicture,
} from '@mki/maki';

declare const bytes: Uint8Array;

async function main(): Promise<void> {
  if (!(await probe(bytes))) return;
  const header: Info = await info(bytes.buffer);
  const text: string = header.text;
  const [red, green, blue]: [number, number, number] = header.palette[0];
  const rgba: Picture<'rgba'> = await decode(bytes);
  const indexed: Picture<'index'> = await decode(bytes, { format: 'index', bottomUp: true });
  const pixels: Uint8Array = rgba.data;
  const width: 640 = indexed.width;
  const codec = await createCodec({ simd: false, wasm: new URL('maki.wasm', 'https://example.org/app/') });
  const version: string = codec.version();
  const formats: readonly Format[] = FORMATS;
  try {
    codec.decode(new DataView(bytes.buffer), { format: 'bgra' });
  } catch (error) {
    if (error instanceof MakiError) {
      const name: StatusName | 'UNKNOWN' = error.statusName;
      const truncated: boolean = error.status === Status.TRUNCATED;
      const cut: Info | undefined = error.info;
      console.log(name, truncated, cut?.pictureBytes);
      // @ts-expect-error: the status is the library's number
      const word: string = error.status;
    }
  }
  console.log(text, red, green, blue, pixels.length, width, version, formats);

  const picture: PixelPicture = { width: 640, height: 400, format: 'index', data: indexed.data, palette: header.palette };
  const file: Uint8Array = await encode(picture, { variant: 'B', text: '猫', textPrefix: true });
  const again: Uint8Array = codec.encode({ width: 640, height: 400, data: rgba.data });
  const compiled = await createCodec({ wasm: await WebAssembly.compile(file) });
  const view: Uint8Array = compiled.decode(file, { view: true }).data;
  console.log(again.length, view.length);
  // @ts-expect-error: an indexed picture needs its palette
  await encode({ width: 640, height: 400, format: 'index', data: indexed.data });
  // @ts-expect-error: the variant is A or B
  await encode(picture, { variant: 'C' });

  // @ts-expect-error: not one of the formats
  await decode(bytes, { format: 'png' });
  // @ts-expect-error: a string is not the bytes of a file
  await info('MAKI01');
  // @ts-expect-error: codecs come from createCodec
  new (await import('@mki/maki')).Codec();
}

main();
