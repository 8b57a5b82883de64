// Bundles the page into one self-contained index.html: styles, script, worker and WebAssembly inline.
//
//   node js/page/build.mjs [--package DIR] [--out DIR]
//
// --package is the inicodec package's folder, its WebAssembly built (default: js/);
// --out the folder for index.html (default: build/web/page).
import { build } from 'esbuild';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const { values } = parseArgs({
  options: { package: { type: 'string' }, out: { type: 'string' } },
});
const outDir = resolve(values.out ?? join(here, '..', '..', 'build', 'web', 'page'));
// The page takes the package as any bundle of a user's would, by its exports.
const packageDir = resolve(values.package ?? join(here, '..'));
const manifest = JSON.parse(await readFile(join(packageDir, 'package.json'), 'utf8'));
const alias = { inicodec: join(packageDir, manifest.exports['.'].default) };

const common = {
  bundle: true,
  write: false,
  minify: true,
  legalComments: 'none',
  target: ['es2022'],
  platform: 'browser',
  alias,
  logLevel: 'warning',
};

// The worker is bundled first; the page takes its code as a string and
// starts it from a blob URL, since a page opened from disk may not load one.
const worker = await build({ ...common, entryPoints: [join(here, 'worker.js')], format: 'iife' });
const workerSource = worker.outputFiles[0].text;

const inlineWorker = {
  name: 'inline-worker',
  setup(b) {
    b.onResolve({ filter: /^page:worker-source$/ }, (args) => ({ path: args.path, namespace: 'page' }));
    b.onLoad({ filter: /.*/, namespace: 'page' }, () => ({
      contents: `export default ${JSON.stringify(workerSource)};`,
      loader: 'js',
    }));
  },
};
const page = await build({
  ...common, entryPoints: [join(here, 'main.js')], format: 'iife', plugins: [inlineWorker],
});
const styles = await build({ ...common, entryPoints: [join(here, 'style.css')] });

// Inline text must not close its own element early.
const script = page.outputFiles[0].text.replace(/<\/(script)/gi, '<\\/$1');
const css = styles.outputFiles[0].text.replace(/<\/(style)/gi, '<\\/$1');
const template = await readFile(join(here, 'index.html'), 'utf8');
const html = template
  .replace('<style>/* inline: style.css */</style>', () => `<style>${css}</style>`)
  .replace('<script>/* inline: main.js */</script>', () => `<script>${script}</script>`);
if (html === template) throw new Error('index.html lost its inline markers');

await mkdir(outDir, { recursive: true });
await writeFile(join(outDir, 'index.html'), html);
console.log(`page: ${join(outDir, 'index.html')} (${Math.round(html.length / 1024)} KiB)`);
