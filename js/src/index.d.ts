// Types of the inicodec package: the library's conversions on bytes in memory.

/** The result codes a call can fail with, as the C library and the tool number them. */
export declare const resultCodes: Readonly<{
  /** Not a BINI file of version 1 (wrong magic or version, shorter than 8 bytes); decode gives it
   * for a file starting "BINI" of another version. */
  NOT_BINI: 1;
  /** A BINI value of a type other than 1, 2 or 3. */
  BAD_VALUE_TYPE: -1;
  /** A malformed BINI file: cut short, or an offset outside the file or its string block. */
  MALFORMED_BINI: -5;
  /** The text holds a byte the scrambled format cannot carry. */
  UNSCRAMBLABLE_TEXT: -6;
  /** Memory for the work could not be had. */
  OUT_OF_MEMORY: -7;
  /** The text cannot be stored as BINI (the packer's refusal; with `strict`, a warning). */
  TEXT_NOT_PACKABLE: -100;
  /** pack: `like` is not a BINI file that decodes whole. */
  REFERENCE_UNUSABLE: -101;
  /** decode: the input starts with neither "BINI" nor "KVS1". */
  NOT_BINI_OR_SCRAMBLED: 1000;
}>;

/** A failed conversion. */
export declare class InicodecError extends Error {
  readonly name: 'InicodecError';
  /** The result code: one of `resultCodes`. */
  readonly code: number;
  /** pack: the line (from 1) the refusal is about. */
  readonly line?: number;
  /** The offset (from 0) in the input of the place at fault: scramble, the byte that cannot be
   * scrambled; biniToText and decode with codes -1 and -5, the faulty record or header field. */
  readonly offset?: number;
  /** biniToText and decode with codes -1 and -5: the text written before the faulty record. */
  readonly partial?: Uint8Array;
}

/** The text `BINIToFile` writes of a BINI file, byte for byte. A damaged file throws an
 * InicodecError with code -1 or -5 whose message is its fault as `inicodec test` says it, with
 * `offset` and `partial`. */
export declare function biniToText(bytes: Uint8Array): Uint8Array;

/** The plain text `CharToFile` writes of a scrambled file. */
export declare function unscramble(bytes: Uint8Array): Uint8Array;

/** The scrambled file `FileToChar` writes of a plain text. */
export declare function scramble(bytes: Uint8Array): Uint8Array;

/** What the tool's `decode` writes: by the first four bytes, biniToText or unscramble. */
export declare function decode(bytes: Uint8Array): Uint8Array;

/** A note about a packed text, as `inicodec ini2bini` prints it. */
export interface PackNote {
  /** The line (from 1) the note is about; 0 for the count of notes left out. */
  line: number;
  message: string;
}

export interface PackOptions {
  /** The tool's --multiline-values: where the text read as entries passes a
   * limit of the format, lines after an entry with values continue its last value. */
  multilineValues?: boolean;
  /** The tool's --like: the BINI file the text was decoded from. A value at the place of one of
   * its values keeps that value's type where its text reads as it (`2.5` over a float is the
   * float 2.5); an unedited text gives its bytes exactly. Not a BINI file that decodes whole:
   * code -101. */
  like?: Uint8Array;
  /** The tool's --strict: the first warning fails the pack (code -100) as an error would. */
  strict?: boolean;
}

export interface PackResult {
  /** The BINI file `inicodec ini2bini` writes. */
  bini: Uint8Array;
  notes: PackNote[];
}

/** What `inicodec ini2bini` writes of a text INI file. Throws an InicodecError with code -100
 * (and `line`) for a text BINI cannot hold, -101 for an unusable `like`. */
export declare function pack(text: Uint8Array, options?: PackOptions): PackResult;
