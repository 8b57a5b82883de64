// Times one conversion by the npm package (the WebAssembly core in Node, one
// thread), as bench/run_in_memory.cpp times the native library's on the same
// input:
//   node bench/run_wasm.mjs PACKAGE biniToText|unscramble|scramble|pack IN [OUT]
// PACKAGE is the package's entry (js/src/index.js). Reads IN whole, makes the
// module ready with a call on a tiny input (its compilation and instantiation
// are timed apart), converts IN once (pack with values over lines allowed)
// and prints "seconds S cpu_seconds C bytes N ready_seconds R", as the native
// program does, with the time the module took to be ready. OUT, when given,
// receives the output.
import { readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [entry, name, inputPath, outputPath] = process.argv.slice(2);
if (inputPath === undefined) {
  console.error('usage: node run_wasm.mjs PACKAGE biniToText|unscramble|scramble|pack IN [OUT]');
  process.exit(2);
}
const inicodec = await import(pathToFileURL(entry).href);
const functions = {
  biniToText: inicodec.biniToText,
  unscramble: inicodec.unscramble,
  scramble: inicodec.scramble,
  pack: (text) => inicodec.pack(text, { multilineValues: true }).bini,
};
const convert = functions[name];
if (convert === undefined) {
  console.error(`unknown function ${name}`);
  process.exit(2);
}
const input = new Uint8Array(readFileSync(inputPath));

const readyStart = process.hrtime.bigint();
inicodec.scramble(new Uint8Array([0x61]));
const ready = Number(process.hrtime.bigint() - readyStart) / 1e9;

const cpuStart = process.cpuUsage();
const start = process.hrtime.bigint();
const output = convert(input);
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
const cpu = process.cpuUsage(cpuStart);
if (outputPath !== undefined) writeFileSync(outputPath, output);
console.log(`seconds ${seconds.toFixed(6)} cpu_seconds ${((cpu.user + cpu.system) / 1e6).toFixed(6)} ` +
            `bytes ${output.length} ready_seconds ${ready.toFixed(6)}`);
