// The declarations as a TypeScript user meets them: compiled, strict and
// without emitting, against the installed package (scripts/check.d/50-web.sh).
import { biniToText, decode, InicodecError, pack, resultCodes, scramble, unscramble } from 'inicodec';
import type { PackNote, PackOptions, PackResult } from 'inicodec';

const input: Uint8Array = new Uint8Array(0);
const text: Uint8Array = biniToText(input);
const both: Uint8Array[] = [unscramble(input), scramble(text), decode(input)];
const options: PackOptions = { multilineValues: true };
const like: PackOptions = { like: input, strict: true };
const packed: PackResult = pack(text, options);
const bini: Uint8Array = pack(text).bini;
const notes: PackNote[] = packed.notes;
const said: string = `line ${notes[0].line}: ${notes[0].message}`;
const outOfMemory: -7 = resultCodes.OUT_OF_MEMORY;
const unusable: -101 = resultCodes.REFERENCE_UNUSABLE;

export const seen: unknown[] = [both, said, outOfMemory, unusable, pack(text, like)];

try {
  decode(input);
} catch (error) {
  if (error instanceof InicodecError) {
    const code: number = error.code;
    const where: number | undefined = error.line ?? error.offset;
    const partial: Uint8Array | undefined = error.partial;
    const message: string = error.message;
    seen.push(code, where, partial, message);
  }
}

// @ts-expect-error: text is bytes, not a string
biniToText('[a]');
// @ts-expect-error: no such option
pack(text, { multilineValue: true });
pack(text, { like: bini });
// @ts-expect-error: like is a BINI file's bytes, not its name
pack(text, { like: 'window.bini' });
// @ts-expect-error: the codes are read-only
resultCodes.NOT_BINI = 2;
