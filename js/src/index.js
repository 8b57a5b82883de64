// inicodec for JavaScript: the library's own conversions, compiled to
// WebAssembly from the same sources, byte for byte the files the library and
// the tool write. Synchronous, no network, no native addon; Node 18+ and
// browsers.
import { runCore } from './core.js';

// The result codes a call can fail with, as the C library and the tool
// number them (include/inicodec.h, the packer, the tool's decode).
export const resultCodes = Object.freeze({
  NOT_BINI: 1,
  BAD_VALUE_TYPE: -1,
  MALFORMED_BINI: -5,
  UNSCRAMBLABLE_TEXT: -6,
  OUT_OF_MEMORY: -7,
  TEXT_NOT_PACKABLE: -100,
  REFERENCE_UNUSABLE: -101,
  NOT_BINI_OR_SCRAMBLED: 1000,
});

// A conversion that failed: `code` is the result code, the message the
// tool's words for it. `line` (packing) or `offset` (in the input: the byte
// that cannot be scrambled, or the faulty record or header field of a
// damaged BINI file) say where, when the failure is at one place; `partial`
// holds the text written before the faulty record of a damaged BINI file
// (codes -1 and -5), as BINIToFile leaves it in its output.
export class InicodecError extends Error {
  constructor(code, message, details = {}) {
    super(message, details.cause === undefined ? undefined : { cause: details.cause });
    this.name = 'InicodecError';
    this.code = code;
    if (details.line !== undefined) this.line = details.line;
    if (details.offset !== undefined) this.offset = details.offset;
    if (details.partial !== undefined) this.partial = details.partial;
  }
}

function checkBytes(bytes, name, what) {
  // Buffers in Node are Uint8Arrays too; the tag also holds for arrays made
  // in another realm (a frame, a worker's message).
  if (!(bytes instanceof Uint8Array) && Object.prototype.toString.call(bytes) !== '[object Uint8Array]') {
    throw new TypeError(`inicodec.${name}: ${what} must be a Uint8Array`);
  }
}

// Runs `coreFunction` on `bytes` (with the integer `args` and a pack's
// `reference`), throwing its failure.
function call(name, bytes, coreFunction, args = [], reference = null) {
  checkBytes(bytes, name, 'bytes');
  const run = runCore(coreFunction, bytes, args, reference);
  if (run.code === 0) return run;
  const details = { cause: run.cause };
  const damaged = run.code === resultCodes.BAD_VALUE_TYPE || run.code === resultCodes.MALFORMED_BINI;
  if (run.code === resultCodes.TEXT_NOT_PACKABLE && run.place >= 0) details.line = run.place;
  if ((run.code === resultCodes.UNSCRAMBLABLE_TEXT || damaged) && run.place >= 0) details.offset = run.place;
  if (damaged) details.partial = run.output;
  throw new InicodecError(run.code, run.message, details);
}

// The text BINIToFile writes of a BINI file.
export function biniToText(bytes) {
  return call('biniToText', bytes, 'inicodec_bini_to_text').output;
}

// The plain text CharToFile writes of a scrambled file.
export function unscramble(bytes) {
  return call('unscramble', bytes, 'inicodec_unscramble').output;
}

// The scrambled file FileToChar writes of a plain text.
export function scramble(bytes) {
  return call('scramble', bytes, 'inicodec_scramble').output;
}

// What the tool's decode writes: the text of a BINI file, or the plain text
// of a scrambled one, told by the first four bytes.
export function decode(bytes) {
  return call('decode', bytes, 'inicodec_decode').output;
}

const PACK_OPTIONS = new Set(['multilineValues', 'like', 'strict']);

// What `inicodec ini2bini` writes of a text: the BINI file, and the notes the
// tool prints about the text ({ line, message }, line 0 for a count of notes
// left out). `multilineValues` is the tool's --multiline-values, `like` (the
// BINI file the text was decoded from) its --like, `strict` its --strict.
export function pack(text, options = {}) {
  checkBytes(text, 'pack', 'text');
  if (options === null || typeof options !== 'object') throw new TypeError('inicodec.pack: options must be an object');
  for (const key of Object.keys(options)) {
    if (!PACK_OPTIONS.has(key)) throw new TypeError(`inicodec.pack: unknown option "${key}"`);
  }
  const like = options.like ?? null;
  if (like !== null) checkBytes(like, 'pack', 'options.like');
  const run = call('pack', text, 'inicodec_pack', [options.multilineValues ? 1 : 0, options.strict ? 1 : 0], like);
  return { bini: run.output, notes: run.notes };
}
