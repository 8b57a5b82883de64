// The page's worker: recognises, decodes, packs, scrambles and zips files off the page's thread.
import * as inicodec from 'inicodec';
import { zipSync } from 'fflate';
import { bytesToText, textToBytes } from './text-bytes.js';
import { textName } from './names.js';

const ascii = new TextDecoder('latin1');

// A file is recognised by its first four bytes, as the tool's decode does.
function kindOf(bytes) {
  const magic = ascii.decode(bytes.subarray(0, 4));
  if (magic === 'BINI') return 'bini';
  if (magic === 'KVS1') return 'scrambled';
  return 'text';
}

async function readBlob(blob) {
  return new Uint8Array(await blob.arrayBuffer());
}

function decodedBytes(kind, bytes) {
  if (kind === 'bini') return inicodec.biniToText(bytes);
  if (kind === 'scrambled') return inicodec.unscramble(bytes);
  return bytes;
}

// The one place that packs an edited text into BINI: like `original`, the
// file's bytes as it was opened (not as last saved), so that each value keeps
// the type the file it came from gives it (`2.5` over a float stays a float,
// a string "640" a string), as `inicodec ini2bini --like` packs it, and an
// unedited text saves as those bytes exactly. A text file packed into BINI
// has no `original`: its values are typed as they look, as by `ini2bini`.
function packBini(textBytes, original, multilineValues) {
  return inicodec.pack(textBytes, { like: original, multilineValues });
}

function encodedBytes(kind, textBytes, original, multilineValues = false) {
  if (kind === 'bini') return packBini(textBytes, original, multilineValues);
  if (kind === 'scrambled') return { bini: inicodec.scramble(textBytes), notes: [] };
  return { bini: textBytes, notes: [] };
}

const codeNames = new Map(Object.entries(inicodec.resultCodes).map(([name, code]) => [code, name]));

// What the tool would print, as plain data the page can show: the core's
// message, its code's name, and where (a text's line, a byte's offset).
function failure(error) {
  if (error instanceof inicodec.InicodecError) {
    return { code: codeNames.get(error.code) ?? String(error.code), message: error.message, line: error.line, offset: error.offset };
  }
  return { code: 'INTERNAL', message: `internal error: ${error?.message ?? error}` };
}

// The text a damaged BINI file gives before its fault, as BINIToFile leaves it.
function partialText(error) {
  // A fault in the header or the string block leaves no text: nothing to show.
  if (!(error instanceof inicodec.InicodecError) || !error.partial?.length) return undefined;
  const shown = bytesToText(error.partial, { preferCrlf: true });
  return { ...shown, lines: shown.text.split('\n').length };
}

async function open({ file }) {
  const bytes = await readBlob(file);
  const kind = kindOf(bytes);
  try {
    const decoded = decodedBytes(kind, bytes);
    const shown = bytesToText(decoded, { preferCrlf: kind !== 'text' });
    return { kind, ...shown, lines: shown.text.split('\n').length };
  } catch (error) {
    return { kind, error: failure(error), partial: partialText(error) };
  }
}

// Only what the list shows, for a batch of files: their texts stay here.
// Batches, since each message to and fro can wait for the page's next frame.
async function inspect({ files }) {
  const summaries = [];
  for (const file of files) {
    const { text, partial, ...summary } = await open({ file });
    summaries.push(summary);
  }
  return { summaries };
}

// The line (from 1) that holds a byte of the text.
function lineOf(textBytes, offset) {
  let line = 1;
  for (let i = 0; i < offset && i < textBytes.length; i++) if (textBytes[i] === 0x0a) line++;
  return line;
}

// `original`: the file as it was opened, which the packer keeps the types of;
// none for a text packed into BINI or scrambled (`kind` the format to write).
async function save({ original: opened, kind, text, encoding, lineEnds, multilineValues }) {
  const original = opened ? await readBlob(opened) : undefined;
  const textBytes = textToBytes(text, { encoding, lineEnds });
  try {
    const { bini, notes } = encodedBytes(kind, textBytes, original, multilineValues);
    return { bytes: bini, notes };
  } catch (error) {
    const shown = failure(error);
    // A byte that cannot be scrambled is told by its offset; the editor goes by lines.
    if (shown.code === 'UNSCRAMBLABLE_TEXT' && shown.offset !== undefined) shown.line = lineOf(textBytes, shown.offset);
    return { error: shown, multilineFits: shown.code === 'TEXT_NOT_PACKABLE' && !multilineValues && fitsMultiline(textBytes, original) };
  }
}

// Whether the text packs when read with multi-line values, so that the page can offer it.
function fitsMultiline(textBytes, original) {
  try {
    packBini(textBytes, original, true);
    return true;
  } catch {
    return false;
  }
}

// A decoded a.bini and a text a.ini would both be a.ini: the later one becomes a (2).ini.
function freeName(taken, name) {
  const dot = name.lastIndexOf('.') > name.lastIndexOf('/') ? name.lastIndexOf('.') : name.length;
  let candidate = name;
  for (let n = 2; candidate in taken; n++) candidate = `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
  return candidate;
}

// One zip of every entry, each in its own format or as text; entries that
// cannot be converted are left out and named.
async function zip({ entries, as }, progress) {
  const files = {};
  const leftOut = [];
  for (let i = 0; i < entries.length; i++) {
    const entry = entries[i];
    progress(i, entries.length);
    try {
      // The file's bytes now (as last saved), and as it was opened.
      const current = await readBlob(entry.file);
      const kind = kindOf(current);
      let bytes;
      let name = entry.path;
      if (entry.text === undefined) {
        bytes = as === 'text' ? decodedBytes(kind, current) : current;
      } else {
        const textBytes = textToBytes(entry.text, entry);
        bytes = as === 'text' ? textBytes
          : encodedBytes(kind, textBytes, await readBlob(entry.original), entry.multilineValues).bini;
      }
      if (as === 'text') name = textName(name, kind);
      files[freeName(files, name)] = bytes;
    } catch (error) {
      leftOut.push({ path: entry.path, ...failure(error) });
    }
  }
  progress(entries.length, entries.length);
  return { bytes: zipSync(files, { level: 6 }), leftOut };
}

const operations = { open, inspect, save, zip };

self.onmessage = async ({ data: { id, op, request } }) => {
  const progress = (done, total) => self.postMessage({ id, progress: { done, total } });
  try {
    const result = await operations[op](request, progress);
    const transfer = result.bytes ? [result.bytes.buffer] : [];
    self.postMessage({ id, result }, transfer);
  } catch (error) {
    self.postMessage({ id, result: { error: failure(error) } });
  }
};
