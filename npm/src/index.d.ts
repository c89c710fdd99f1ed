/** MAKI v1 pictures ("MAKI01", 640 x 400, 16 colours) decoded and written by libmaki in WebAssembly. */

export declare const WIDTH: 640;
export declare const HEIGHT: 400;
export declare const COLORS: 16;
/** No picture is longer: a reader never needs more of a file than this. */
export declare const MAX_PICTURE_BYTES: 145096;

/** The library's statuses (maki_status). */
export declare const Status: Readonly<{
  OK: 0; NOT_MAKI: 1; TRUNCATED: 2; STOPPED: 3; BAD_ARGUMENT: 4; BUFFER_TOO_SMALL: 5;
  OUT_OF_MEMORY: 6; BAD_INDEX: 7; BAD_VARIANT: 8; TEXT_TOO_LONG: 9; TEXT_UNREPRESENTABLE: 10;
  TEXT_NOT_UTF8: 11; BAD_SIZE: 12; TOO_MANY_COLORS: 13; NOT_OPAQUE: 14;
}>;
export type StatusName = keyof typeof Status;
export type StatusCode = (typeof Status)[StatusName];

/**
 * Pixel formats: `packed` two pixels a byte (left in the high nibble), `index`
 * one colour index a byte, `rgba`/`bgra` four bytes a pixel (alpha 255), `rgb` three.
 */
export type Format = 'packed' | 'index' | 'rgba' | 'rgb' | 'bgra';
export declare const FORMATS: readonly Format[];

/** The bytes of a file, or of its start. */
export type Bytes = Uint8Array | ArrayBuffer | SharedArrayBuffer | ArrayBufferView;

export type Colour = [red: number, green: number, blue: number];

/** What a picture's header says. */
export interface Info {
  /** 0, 0: where the picture-information record of a Susie plug-in puts it. */
  left: number;
  top: number;
  width: number;
  /** 400, or 200 for double-width pixels. */
  height: number;
  xDensity: number;
  yDensity: number;
  doubleWidth: boolean;
  depth: number;
  /** Byte 6 as stored: "A", "B" or any other character. */
  variant: string;
  /** The header text read as code page 932, one U+FFFD for each byte or pair with no character. */
  text: string;
  /** The header text as stored, up to its first zero byte. */
  textBytes: Uint8Array;
  /** 16 colours. */
  palette: Colour[];
  /** The picture's length as far as the data tells; its exact length once complete. */
  pictureBytes: number;
  /** Whether the data holds the whole picture. */
  complete: boolean;
}

export interface DecodeOptions<F extends Format = Format> {
  /** `rgba` when not given. */
  format?: F;
  /** The picture's bottom row first, as in a Windows DIB. */
  bottomUp?: boolean;
  /**
   * Leave the pixels in the codec's memory: `data` is a view of it, good only
   * until the next call on the same codec; nothing is copied.
   */
  view?: boolean;
}

export interface Picture<F extends Format = Format> {
  width: 640;
  height: 400;
  format: F;
  bottomUp: boolean;
  /** Tight rows: 320, 640, 1920 or 2560 bytes each. */
  data: Uint8Array;
  info: Info;
}

/** The library refused the data; `status` says why, `message` in the library's words. */
export declare class MakiError extends Error {
  name: 'MakiError';
  status: StatusCode;
  statusName: StatusName | 'UNKNOWN';
  /** The header, when it could be read (a truncated picture). */
  info?: Info;
  /** encode: the first pixel in the way (NOT_OPAQUE, BAD_INDEX, TOO_MANY_COLORS). */
  x?: number;
  y?: number;
}

/** A picture to write: 640 x 400 to be accepted, the top row first. */
export type PixelPicture = {
  width: number;
  height: number;
  /** Bytes from one row to the next; 0 or left out for tight rows. */
  stride?: number;
} & (
  | { /** `rgba` when left out: red, green, blue, alpha (255 throughout). */ format?: 'rgba'; data: Bytes }
  | { format: 'rgb'; data: Bytes }
  | { /** One palette index a byte. */ format: 'index'; data: Bytes; palette: Colour[] }
);

export interface EncodeOptions {
  /** "A" (rows differenced 2 apart, the default) or "B" (4 apart). */
  variant?: 'A' | 'B';
  /** The header text; stored in Shift_JIS only if it reads back exactly. */
  text?: string;
  /** A text longer than 23 bytes keeps its longest whole-character prefix instead of being refused. */
  textPrefix?: boolean;
  /** Marks the pixels double-width (shown as 640 x 200). */
  doubleWidth?: boolean;
}

/** One instance of the codec; its methods are synchronous. */
export declare class Codec {
  private constructor();
  /** Whether this codec runs the wasm SIMD build. */
  readonly simd: boolean;
  version(): string;
  statusMessage(status: number): string;
  probe(data: Bytes): boolean;
  info(data: Bytes): Info;
  /** How long a file cut short must be at least. */
  neededBytes(data: Bytes): number;
  decode<F extends Format = 'rgba'>(data: Bytes, options?: DecodeOptions<F>): Picture<F>;
  /** The MAKI file; throws MakiError for what MAKI cannot hold as it is. */
  encode(picture: PixelPicture, options?: EncodeOptions): Uint8Array;
}

export interface CodecOptions {
  /**
   * The codec module instead of the package's file: a compiled module (what
   * workers hand around), its bytes, or where to read them: a URL, or a
   * string resolved as the caller's own paths are (against the working
   * directory in Node, the document in a browser). A bundler user passes
   * `maki_codec_simd.wasm` (or `maki_codec.wasm` without SIMD) from this package.
   */
  wasm?: WebAssembly.Module | Bytes | URL | string;
  /**
   * Without `wasm`: the SIMD build (true) or the plain one (false); by default
   * the engine decides. With `wasm`: which build it is, checked against the
   * module's own word (a TypeError when they differ).
   */
  simd?: boolean;
}

/** Whether this engine runs wasm SIMD. */
export declare function simdSupported(): boolean;
export declare function createCodec(options?: CodecOptions): Promise<Codec>;

/** Whether the bytes begin with the signature "MAKI01". */
export declare function probe(data: Bytes): Promise<boolean>;
/** The header; throws MakiError NOT_MAKI, or TRUNCATED under 40 bytes. */
export declare function info(data: Bytes): Promise<Info>;
/** The whole picture; throws MakiError NOT_MAKI or TRUNCATED, never gives a part. */
export declare function decode<F extends Format = 'rgba'>(data: Bytes, options?: DecodeOptions<F>): Promise<Picture<F>>;
/**
 * The MAKI file of a 640 x 400 picture of at most 16 colours; throws MakiError
 * BAD_SIZE, TOO_MANY_COLORS, NOT_OPAQUE, BAD_INDEX, TRUNCATED (too few bytes),
 * TEXT_TOO_LONG, TEXT_UNREPRESENTABLE or BAD_VARIANT, never changes the picture to fit.
 */
export declare function encode(picture: PixelPicture, options?: EncodeOptions): Promise<Uint8Array>;
