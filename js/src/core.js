// The WebAssembly core: compiled and instantiated synchronously on first use,
// from bytes embedded in the package, the same way in Node and in browsers.
// Each call runs one conversion in the module, which reads the input from
// here a buffer at a time and writes the output into its own memory; the
// output is then copied out.
import { wasmBase64 } from '../dist/wasm.js';

// After a call that left the module's memory larger than this, the instance
// is dropped (memory never shrinks) and the next call makes a fresh one from
// the compiled module, so a large file's memory goes back to the garbage
// collector.
const KEPT_MEMORY = 64 * 1024 * 1024;

// The code a call gives when it cannot have the module's own answer.
const OUT_OF_MEMORY = -7;

let compiled = null;
let instance = null;
// The input of the call under way, which the module reads through read_input.
let input = null;

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// A function the module calls when it aborts (an allocation of the C++
// runtime failing where it cannot report it): the call ends with a trap.
function abort(status) {
  throw new WebAssembly.RuntimeError(`inicodec core aborted (${status})`);
}

function compile() {
  try {
    return new WebAssembly.Module(decodeBase64(wasmBase64));
  } catch (error) {
    if (!(error instanceof WebAssembly.CompileError)) throw error;
    throw new Error(
      'inicodec: this JavaScript engine cannot run the WebAssembly core, which needs SIMD ' +
        '(Node 16.4, Chrome and Edge 91, Firefox 89, Safari 16.4 or later)',
      { cause: error });
  }
}

function core() {
  if (instance === null) {
    // Synchronous compilation: the module is small (about 160 KB), under
    // the limit browsers set for it on their main thread.
    if (compiled === null) compiled = compile();
    let exports = null;
    const made = new WebAssembly.Instance(compiled, {
      inicodec: {
        read_input(destination, offset, count) {
          new Uint8Array(exports.memory.buffer, destination >>> 0, count >>> 0).set(
            input.subarray(offset, offset + (count >>> 0)));
        },
      },
      env: { emscripten_notify_memory_growth() {} },
      wasi_snapshot_preview1: { proc_exit: abort },
    });
    exports = made.exports;
    made.exports._initialize();
    instance = made.exports;
  }
  return instance;
}

const utf8 = new TextDecoder('utf-8');

// The NUL-terminated string at `address` (the module writes UTF-8: names
// from files are escaped where they are not).
function readString(exports, address) {
  const memory = new Uint8Array(exports.memory.buffer);
  let end = address >>> 0;
  while (memory[end] !== 0) end++;
  return utf8.decode(memory.subarray(address >>> 0, end));
}

function messageOf(exports, code) {
  const address = exports.inicodec_outcome_message(code);
  return address === 0 ? `unexpected result ${code}` : readString(exports, address);
}

function outOfMemory(cause) {
  let message = 'out of memory';
  try {
    message = messageOf(core(), OUT_OF_MEMORY);
  } catch {
    // the words of the table above are the tool's own
  }
  return { code: OUT_OF_MEMORY, output: new Uint8Array(0), message, place: -1, notes: [], cause };
}

// Runs the module's function `name` on `bytes` with the further integer
// arguments `args`; `reference`, when given, is copied in first as the
// reference of a pack. Returns { code, output, message, place, notes }: the
// result code, the bytes written (also the partial text of a damaged BINI
// file), the failure in the tool's words, the line or byte offset it names
// (-1 for none), and the packer's notes as { line, message }.
export function runCore(name, bytes, args = [], reference = null) {
  let exports;
  try {
    exports = core();
    let code = 0;
    try {
      if (reference !== null) {
        input = reference;
        code = exports.inicodec_take_reference(reference.length);
      }
      if (code === 0) {
        input = bytes;
        code = exports[name](bytes.length, ...args);
      }
    } finally {
      input = null;
    }
    const outputAt = exports.inicodec_output() >>> 0;
    const outputSize = exports.inicodec_output_size() >>> 0;
    const output = new Uint8Array(exports.memory.buffer, outputAt, outputSize).slice();
    const message = code === 0 ? '' : readString(exports, exports.inicodec_message());
    const place = exports.inicodec_place();
    const notes = [];
    const noteCount = exports.inicodec_note_count() >>> 0;
    for (let i = 0; i < noteCount; i++) {
      notes.push({ line: exports.inicodec_note_line(i), message: readString(exports, exports.inicodec_note_message(i)) });
    }
    exports.inicodec_release();
    if (exports.memory.buffer.byteLength > KEPT_MEMORY) instance = null;
    return { code, output, message, place, notes };
  } catch (error) {
    // Whatever ended the call early left the instance in no known state (its
    // stack and heap unwound by no one): the next call starts afresh. A trap
    // (an abort where memory ran out) or a RangeError (JavaScript's own
    // memory running out) is out of memory; anything else goes on.
    instance = null;
    if (error instanceof WebAssembly.RuntimeError || error instanceof RangeError) return outOfMemory(error);
    throw error;
  }
}
