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

// The one place that packs an edited text into BINI. The type-keeping pack
// (`like`: keep each value's type from the file it came from, so that a
// string "640" stays a string) is passed the file's current bytes.
function packBini(textBytes, original) {
  return inicodec.pack(textBytes, { like: original });
}

function encodedBytes(kind, textBytes, original) {
  if (kind === 'bini') return packBini(textBytes, original);
  if (kind === 'scrambled') return { bini: inicodec.scramble(textBytes), notes: [] };
  return { bini: textBytes, notes: [] };
}

// What the tool would print, as plain data the page can show.
function failure(error) {
  if (error instanceof inicodec.InicodecError) {
    const message = String(error.message);
    const line = error.line ?? Number(/\bline (\d+)/.exec(message)?.[1] ?? NaN);
    const offset = error.offset ?? Number(/\b(?:byte|offset) (\d+)/.exec(message)?.[1] ?? NaN);
    return {
      code: error.code,
      message,
      line: Number.isFinite(line) ? line : undefined,
      offset: Number.isFinite(offset) ? offset : undefined,
    };
  }
  return { code: 'INTERNAL', message: `internal error: ${error?.message ?? error}` };
}

async function open({ file }) {
  const bytes = await readBlob(file);
  const kind = kindOf(bytes);
  try {
    const decoded = decodedBytes(kind, bytes);
    const shown = bytesToText(decoded, { preferCrlf: kind !== 'text' });
    return { kind, ...shown, lines: shown.text.split('\n').length };
  } catch (error) {
    return { kind, error: failure(error) };
  }
}

// Only what the list shows, for a batch of files: their texts stay here.
// Batches, since each message to and fro can wait for the page's next frame.
async function inspect({ files }) {
  const summaries = [];
  for (const file of files) {
    const { text, ...summary } = await open({ file });
    summaries.push(summary);
  }
  return { summaries };
}

async function save({ file, kind, text, encoding, lineEnds }) {
  const original = await readBlob(file);
  try {
    const { bini, notes } = encodedBytes(kind, textToBytes(text, { encoding, lineEnds }), original);
    return { bytes: bini, notes };
  } catch (error) {
    return { error: failure(error) };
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
      const original = await readBlob(entry.file);
      const kind = kindOf(original);
      let bytes;
      let name = entry.path;
      if (entry.text === undefined) {
        bytes = as === 'text' ? decodedBytes(kind, original) : original;
      } else {
        const textBytes = textToBytes(entry.text, entry);
        bytes = as === 'text' ? textBytes : encodedBytes(kind, textBytes, original).bini;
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
