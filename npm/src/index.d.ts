/** MAKI v1 pictures ("MAKI01", 640 x 400, 16 colours) decoded by libmaki in WebAssembly. */

export declare const WIDTH: 640;
export declare const HEIGHT: 400;
export declare const COLORS: 16;
/** No picture is longer: a reader never needs more of a file than this. */
export declare const MAX_PICTURE_BYTES: 145096;

/** The library's statuses (maki_status). */
export declare const Status: Readonly<{
  OK: 0; NOT_MAKI: 1; TRUNCATED: 2; STOPPED: 3; BAD_ARGUMENT: 4; BUFFER_TOO_SMALL: 5;
  OUT_OF_MEMORY: 6; BAD_INDEX: 7; BAD_VARIANT: 8; TEXT_TOO_LONG: 9;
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
  decode<F extends Format = 'rgba'>(data: Bytes, options?: DecodeOptions<F>): Picture<F>;
}

export interface CodecOptions {
  /** The module's bytes, or the URL to fetch them from, instead of the package's file. */
  wasm?: Bytes | URL | string;
  /** Force the SIMD build (true) or the plain one (false); by default the engine decides. */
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
