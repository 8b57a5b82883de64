// The package as its users get it (scripts/check.d/50-web.sh installs the
// tarball into an empty project and runs this there): the goldens and the
// examples byte for byte, the result codes and their messages, the packer's
// round trip and its packing like a reference. INICODEC_SOURCE_DIR names the source tree (default: the one
// this file is in); INICODEC_TOOL, when set, the native tool whose messages
// the package's must match.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { biniToText, decode, InicodecError, pack, resultCodes, scramble, unscramble } from 'inicodec';

const root = process.env.INICODEC_SOURCE_DIR ?? fileURLToPath(new URL('../..', import.meta.url));
const golden = join(root, 'tests/golden');
const tool = process.env.INICODEC_TOOL;

const file = (...parts) => new Uint8Array(readFileSync(join(root, ...parts)));
const goldenFile = (name) => new Uint8Array(readFileSync(join(golden, name)));
const bytes = (text) => new TextEncoder().encode(text);

// Asserts that `run` throws an InicodecError with `code` (and the fields in
// `expected`), and returns it.
function failure(run, code, expected = {}) {
  let caught;
  assert.throws(run, (error) => {
    caught = error;
    return error instanceof InicodecError;
  });
  assert.equal(caught.name, 'InicodecError');
  assert.equal(caught.code, code, caught.message);
  for (const [key, value] of Object.entries(expected)) assert.deepEqual(caught[key], value, key);
  return caught;
}

describe('goldens: the bytes the native library writes', () => {
  const cases = [
    [biniToText, 'sampler.bini', 'sampler.ini'],
    [scramble, 'plain.txt', 'plain.kvs'],
    [unscramble, 'plain.kvs', 'plain_back.txt'],
    [unscramble, 'foreign.kvs', 'foreign.txt'],
    [decode, 'sampler.bini', 'sampler.ini'],
    [decode, 'plain.kvs', 'plain_back.txt'],
  ];
  for (const [convert, input, expected] of cases) {
    test(`${convert.name}(${input})`, () => {
      assert.deepEqual(convert(goldenFile(input)), goldenFile(expected));
    });
  }

  test('unscramble of fewer bytes than the magic is empty text', () => {
    assert.deepEqual(unscramble(goldenFile('short.kvs')), new Uint8Array(0));
  });

  test('a damaged BINI file fails with its fault, the byte that holds it, and the text before it', () => {
    for (const convert of [biniToText, decode]) {
      failure(() => convert(goldenFile('bad_type.bini')), resultCodes.BAD_VALUE_TYPE, {
        message: 'value type 0 (not 1, 2 or 3) at value 2 of entry 2 of section 1 (byte 32)',
        offset: 32,
        partial: goldenFile('bad_type.ini'),
      });
      failure(() => convert(goldenFile('bad_name.bini')), resultCodes.MALFORMED_BINI, {
        message: 'entry name offset 65520 past the string block of 9 bytes at entry 2 of section 1 (byte 24)',
        offset: 24,
        partial: goldenFile('bad_name.ini'),
      });
      // Cut short in its header: nothing written.
      failure(() => convert(file('examples/window.bini').subarray(0, 10)), resultCodes.MALFORMED_BINI, {
        message: 'header cut short: the file ends after 10 of its 12 bytes (byte 0)',
        offset: 0,
        partial: new Uint8Array(0),
      });
    }
  });

  test('refusals', () => {
    failure(() => biniToText(goldenFile('lower_magic.bini')), resultCodes.NOT_BINI, {
      message: 'not a BINI file of version 1',
    });
    // "ok \xF5 rest": 0xF5 scrambles to 0x1A at position 3.
    failure(() => scramble(goldenFile('refused.txt')), resultCodes.UNSCRAMBLABLE_TEXT, {
      message: 'the text holds a byte the scrambled format cannot carry: byte 0xF5 at offset 3',
      offset: 3,
    });
  });
});

describe('examples', () => {
  test('window.bini decodes to its text', () => {
    const text = file('tests/golden/window.ini');
    assert.deepEqual(biniToText(file('examples/window.bini')), text);
    assert.deepEqual(decode(file('examples/window.bini')), text);
  });

  test('the scrambled example decodes, and scrambles back to itself', () => {
    const scrambled = file('examples/options.ini');
    const plain = decode(scrambled);
    assert.deepEqual(unscramble(scrambled), plain);
    assert.deepEqual(scramble(plain), scrambled);
  });

  test('about.txt comes back from scrambling', () => {
    const text = file('examples/about.txt');
    assert.deepEqual(unscramble(scramble(text)), text);
  });
});

describe('text-mode rules', () => {
  test('CR LF is read as LF, written as CR LF; a lone CR stays', () => {
    const once = unscramble(scramble(bytes('a\r\nb\nc\rd\r')));
    assert.deepEqual(once, bytes('a\r\nb\r\nc\rd\r'));
  });

  test('0x1A ends text input', () => {
    assert.deepEqual(unscramble(scramble(bytes('kept\x1Adropped'))), bytes('kept'));
    assert.deepEqual(unscramble(bytes('KVS1\x1Aanything')), new Uint8Array(0));
  });

  test('line ends and 0x1A at every place of a block', () => {
    // Every length to past 128 bytes, with a CR LF, a lone CR or an LF at
    // each place, and 0x1A at a few: the module's own byte search meets
    // every position within and around its 64- and 16-byte steps.
    const expected = (text) => {
      const end = text.indexOf(0x1a);
      const read = Array.from(end < 0 ? text : text.subarray(0, end));
      const delivered = [];
      for (let i = 0; i < read.length; i++) {
        if (read[i] === 0x0d && read[i + 1] === 0x0a) continue; // CR LF is read as LF
        if (read[i] === 0x0a) delivered.push(0x0d);
        delivered.push(read[i]);
      }
      return new Uint8Array(delivered);
    };
    for (let length = 0; length < 140; length++) {
      for (let at = 0; at < length; at++) {
        for (const end of [[0x0d, 0x0a], [0x0d], [0x0a], [0x1a]]) {
          const text = new Uint8Array(length).fill(0x61);
          text.set(end.slice(0, length - at), at);
          assert.deepEqual(unscramble(scramble(text)), expected(text), `${length} bytes, ${end} at ${at}`);
        }
      }
    }
  });

  test('the refused byte is found after folding, at its offset in the input', () => {
    // Unscrambled zeros are the keystream; the byte that scrambles to 0x1A
    // at a position is 0x1A XOR its keystream byte.
    const keystream = unscramble(new Uint8Array(4 + 16));
    // Offset 7 of the input is position 6 of the text read: one CR LF folded.
    const input = new Uint8Array([...bytes('ab\r\ncd\n'), 0x1a ^ keystream[6]]);
    failure(() => scramble(input), resultCodes.UNSCRAMBLABLE_TEXT, { offset: 7 });
  });
});

describe('pack', () => {
  test('the text of a packed text comes back exactly', () => {
    for (const text of [file('tests/golden/window.ini'), goldenFile('sampler.ini'), bytes('[only]\r\n\r\n')]) {
      const { bini, notes } = pack(text);
      assert.deepEqual(notes, []);
      assert.deepEqual(biniToText(bini), text);
    }
  });

  test('warnings come as notes with their lines', () => {
    const { bini, notes } = pack(bytes('[a]\r\nb = 1\r\n[c]\r\n'));
    assert.deepEqual(notes, [
      { line: 3, message: '`[c]` does not follow a blank line, so it is an entry of section [a]' },
    ]);
    assert.deepEqual(biniToText(bini), bytes('[a]\r\nb = 1\r\n[c]\r\n\r\n'));
  });

  test('a text that cannot be packed fails with the line and cause', () => {
    failure(() => pack(bytes('[a]\r\nb = \0\r\n')), resultCodes.TEXT_NOT_PACKABLE, {
      message: 'line 2: a NUL byte',
      line: 2,
    });
    failure(() => pack(bytes('b = 1\r\n')), resultCodes.TEXT_NOT_PACKABLE, {
      message: 'line 1: text before the first heading',
      line: 1,
    });
  });

  test('values over lines, as --multiline-values', () => {
    // 65,536 bytes of names passes the 16-bit name offsets: read as entries,
    // the continuation lines are names; read as values, they are not.
    let text = '[s]\r\nv = start\r\n';
    for (let i = 0; i < 9000; i++) text += `continued line ${i}\r\n`;
    text += '\r\n';
    failure(() => pack(bytes(text)), resultCodes.TEXT_NOT_PACKABLE);
    const { bini, notes } = pack(bytes(text), { multilineValues: true });
    assert.equal(notes.length, 1);
    assert.match(notes[0].message, /continues its last value/);
    assert.deepEqual(biniToText(bini), bytes(text));
  });

  test('options are checked', () => {
    assert.throws(() => pack(bytes('[a]\r\n'), { like: 'window.bini' }), TypeError);
    assert.throws(() => pack(bytes('[a]\r\n'), { like: [66, 73, 78, 73] }), TypeError);
    assert.throws(() => pack(bytes('[a]\r\n'), { multilineValue: true }), TypeError);
    assert.throws(() => pack(bytes('[a]\r\n'), 'fast'), TypeError);
  });
});

// Packing like the BINI file the text was decoded from (the tool's --like).
describe('pack like', () => {
  const window = file('examples/window.bini');
  const windowText = new TextDecoder('latin1').decode(decode(window));
  const edited = (from, to) => bytes(windowText.replace(from, to));
  const text = (bini) => new TextDecoder('latin1').decode(decode(bini));

  test('an edited value keeps the original\'s type where its text reads as it', () => {
    const cases = [
      // [from, to, the line decoded from the packed file, its notes]
      ['scale = 1.500000', 'scale = 2.5', 'scale = 2.500000', []],
      ['scale = 1.500000', 'scale = 640', 'scale = 640.000000', []],
      ['size = 640, 480', 'size = 800, 480', 'size = 800, 480', []],
      ['size = 640, 480', 'size = abc, 480', 'size = abc, 480', [{
        line: 3,
        message: '`abc` cannot be read as the integer that the reference holds here: stored as the string `abc`',
      }]],
    ];
    for (const [from, to, decoded, notes] of cases) {
      const packed = pack(edited(from, to), { like: window });
      assert.deepEqual(packed.notes, notes, to);
      assert.equal(text(packed.bini), windowText.replace(from, decoded), to);
    }
    // Without the reference, `2.5` is not what decode writes for a float: a string.
    const plain = pack(edited('scale = 1.500000', 'scale = 2.5'));
    assert.match(plain.notes[0].message, /^`2\.5` looks like a number but is stored as a string/);
  });

  test('a string that reads as a number stays a string', () => {
    // [s] v = "640": the string 640, which a plain pack would store as an integer.
    const stringy = new Uint8Array([
      ...bytes('BINI'), 1, 0, 0, 0, 24, 0, 0, 0, // magic, version 1, string block at 24
      0, 0, 1, 0, //                               section: name at 0 ("s"), 1 entry
      2, 0, 1, //                                  entry: name at 2 ("v"), 1 value
      3, 4, 0, 0, 0, //                            value: type 3 (string) at 4 ("640")
      ...bytes('s\x00v\x00640\x00'),
    ]);
    const changed = pack(bytes('[s]\r\nv = 800\r\n\r\n'), { like: stringy });
    assert.deepEqual(changed.bini, new Uint8Array([...stringy.subarray(0, 28), ...bytes('800\x00')]));
    assert.equal(pack(bytes('[s]\r\nv = 800\r\n\r\n')).bini[19], 1); // plainly, an integer
  });

  test('what the original\'s text writes over lines or splits stays as the original holds it', () => {
    // [s] v = 5, msg = "one\ntwo = x" (its second line reads as an entry), k = "a, b" (as two values).
    const original = new Uint8Array([
      ...bytes('BINI'), 1, 0, 0, 0, 40, 0, 0, 0, // magic, version 1, string block at 40
      0, 0, 3, 0, //                               section: name at 0 ("s"), 3 entries
      2, 0, 1, 1, 5, 0, 0, 0, //                   v: the integer 5
      4, 0, 1, 3, 10, 0, 0, 0, //                  msg: the string at 10
      8, 0, 1, 3, 22, 0, 0, 0, //                  k: the string at 22
      ...bytes('s\x00v\x00msg\x00k\x00one\ntwo = x\x00a, b\x00'),
    ]);
    const louder = bytes(new TextDecoder('latin1').decode(decode(original)).replace('v = 5', 'v = 6'));
    const expected = original.slice();
    expected[20] = 6;
    assert.deepEqual(pack(louder, { like: original }).bini, expected);
    // Without the original, the text reads as it looks: more entries and values.
    assert.notDeepEqual(pack(louder).bini.length, expected.length);
  });

  test('an unedited text gives the original\'s bytes exactly', () => {
    const packed = pack(decode(window), { like: window });
    assert.deepEqual(packed.bini, window);
    assert.deepEqual(packed.notes, []);
    // Not the bytes a plain pack writes: window.bini keeps its strings in another order.
    assert.notDeepEqual(pack(decode(window)).bini, window);
    // LF line ends read as CR LF do.
    assert.deepEqual(pack(bytes(windowText.replaceAll('\r\n', '\n')), { like: window }).bini, window);
  });

  test('strict makes a warning the failure, with its line', () => {
    failure(() => pack(edited('size = 640', 'size = abc'), { like: window, strict: true }),
      resultCodes.TEXT_NOT_PACKABLE, {
        message: 'line 3: `abc` cannot be read as the integer that the reference holds here: stored as the string '
          + '`abc` (an error with --strict)',
        line: 3,
      });
    failure(() => pack(bytes('[a]\r\nb = 1\r\n[c]\r\n'), { strict: true }), resultCodes.TEXT_NOT_PACKABLE, { line: 3 });
    assert.equal(text(pack(edited('scale = 1.500000', 'scale = 2.5'), { like: window, strict: true }).bini),
      windowText.replace('1.500000', '2.500000'));
  });

  test('a damaged reference fails with its fault', () => {
    const damaged = window.slice();
    damaged[19] = 9; // the type of the first value record
    failure(() => pack(decode(window), { like: damaged }), resultCodes.REFERENCE_UNUSABLE, {
      message: 'the reference is not a BINI file that decodes whole '
        + '(value type 9 (not 1, 2 or 3) at value 1 of entry 1 of section 1 (byte 19))',
    });
    failure(() => pack(decode(window), { like: new Uint8Array(0) }), resultCodes.REFERENCE_UNUSABLE);
  });
});

describe('failures', () => {
  test('decode takes BINI and scrambled files only', () => {
    failure(() => decode(bytes('plain text')), resultCodes.NOT_BINI_OR_SCRAMBLED, {
      message: 'not a BINI or scrambled file',
    });
    failure(() => decode(bytes('BIN')), resultCodes.NOT_BINI_OR_SCRAMBLED);
    // A file that starts "BINI" is a BINI file to decode, which refuses another version as biniToText does.
    failure(() => decode(new Uint8Array([66, 73, 78, 73, 2, 0, 0, 0, 12, 0, 0, 0])), resultCodes.NOT_BINI, {
      message: 'not a BINI file of version 1',
    });
  });

  test('inputs must be bytes', () => {
    for (const convert of [biniToText, unscramble, scramble, decode, pack]) {
      assert.throws(() => convert('text'), TypeError);
      assert.throws(() => convert([66, 73, 78, 73]), TypeError);
    }
  });

  test('a file needing more memory than the module can have is out of memory, and later calls work', () => {
    // A BINI file of 3.5 GiB whose string block, which the conversion holds
    // in memory, is all of it but the header.
    let huge;
    try {
      huge = new Uint8Array(3.5 * 2 ** 30); // untouched pages: little real memory
    } catch {
      return; // this machine will not even make the array
    }
    huge.set([...bytes('BINI'), 1, 0, 0, 0, 12, 0, 0, 0]);
    failure(() => biniToText(huge), resultCodes.OUT_OF_MEMORY, { message: 'out of memory' });
    assert.deepEqual(biniToText(goldenFile('sampler.bini')), goldenFile('sampler.ini'));
  });

  test('the codes are those of include/inicodec.h', () => {
    const header = readFileSync(join(root, 'include/inicodec.h'), 'latin1');
    const defined = (name) => Number(new RegExp(`#define INICODEC_${name} \\(?(-?\\d+)\\)?`).exec(header)[1]);
    for (const name of ['NOT_BINI', 'BAD_VALUE_TYPE', 'MALFORMED_BINI', 'UNSCRAMBLABLE_TEXT', 'OUT_OF_MEMORY']) {
      assert.equal(resultCodes[name], defined(name), name);
    }
  });
});

// The same inputs through the native tool: its messages are the package's.
describe('messages as the native tool prints them', { skip: tool ? false : 'INICODEC_TOOL is not set' }, () => {
  // Runs `inicodec ...ARGS` in a folder holding `files` ({ name: bytes });
  // the lines it prints about the file `in`, without "inicodec: in: ".
  function toolSays(args, files) {
    const dir = mkdtempSync(join(tmpdir(), 'inicodec-js-'));
    try {
      for (const [name, content] of Object.entries(files)) writeFileSync(join(dir, name), content);
      const run = spawnSync(tool, args, { cwd: dir, encoding: 'utf8' });
      return run.stderr.split('\n').filter((line) => line.startsWith('inicodec: in: ')).map((line) => line.slice(14));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
  const messageOf = (run) => {
    try {
      run();
    } catch (error) {
      return error.message;
    }
    return null;
  };
  const cases = [
    ['decode', decode, bytes('neither')],
    // "BINI", version 2, string block at 12.
    ['bini2ini', biniToText, new Uint8Array([66, 73, 78, 73, 2, 0, 0, 0, 12, 0, 0, 0])],
    ['scramble', scramble, goldenFile('refused.txt')],
    ['ini2bini', pack, bytes('[a]\r\nb\r\n[c]\r\nx = \0\r\n')],
  ];
  for (const [verb, convert, input] of cases) {
    test(`${verb} of ${input.length} bytes`, () => {
      const said = toolSays([verb, 'in', 'out'], { in: input });
      assert.equal(messageOf(() => convert(input)), said[said.length - 1]);
    });
  }

  // A damaged file's fault is told as the tool's check (its verb test) tells it.
  test('damaged BINI files, as the tool\'s test says them', () => {
    for (const name of ['bad_type.bini', 'bad_name.bini']) {
      const said = toolSays(['test', 'in'], { in: goldenFile(name) });
      assert.equal(messageOf(() => decode(goldenFile(name))), said[said.length - 1], name);
    }
  });

  test('ini2bini notes', () => {
    const text = bytes('[a]\r\nb = 1\r\n[c]\r\nd = 1, 2\r\n[e]\r\n');
    const lines = pack(text).notes.map((note) => (note.line === 0 ? note.message : `line ${note.line}: ${note.message}`));
    assert.equal(lines.length, 2);
    assert.deepEqual(lines, toolSays(['ini2bini', 'in', 'out'], { in: text }));
  });

  test('ini2bini --like and --strict', () => {
    const window = file('examples/window.bini');
    const text = bytes(new TextDecoder('latin1').decode(decode(window)).replace('640', 'abc').replace('1.500000', '2.5'));
    const lines = pack(text, { like: window }).notes.map((note) => `line ${note.line}: ${note.message}`);
    assert.deepEqual(lines, toolSays(['ini2bini', '--like', 'ref', 'in', 'out'], { in: text, ref: window }));
    const strict = toolSays(['ini2bini', '--like', 'ref', '--strict', 'in', 'out'], { in: text, ref: window });
    assert.equal(messageOf(() => pack(text, { like: window, strict: true })), strict[strict.length - 1]);
    // The tool names the reference; the package has only `like`.
    const damaged = window.slice();
    damaged[19] = 9;
    const said = toolSays(['ini2bini', '--like', 'ref', 'in', 'out'], { in: text, ref: damaged });
    assert.equal(messageOf(() => pack(text, { like: damaged })), said[said.length - 1].replace('reference ref ', 'reference '));
  });
});
