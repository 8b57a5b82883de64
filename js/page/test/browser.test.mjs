// Uses the page opened from disk in headless Chromium as a person would, checking it against the native tool.
//
// One browser session for the whole file; the steps run in order and build on
// each other (the files dropped first are edited, saved and zipped later).
// Settings: INICODEC_CHROMIUM (the browser, else `chromium` on PATH),
// INICODEC_TOOL (else build/release/inicodec), INICODEC_PAGE (else
// build/web/page/index.html). Screenshots go to build/web/screenshots/.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { unzipSync } from 'fflate';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const examples = join(root, 'examples');
const pagePath = resolve(process.env.INICODEC_PAGE ?? join(root, 'build', 'web', 'page', 'index.html'));
const tool = resolve(process.env.INICODEC_TOOL ?? join(root, 'build', 'release', 'inicodec'));
const shots = join(root, 'build', 'web', 'screenshots');
const scratch = mkdtempSync(join(tmpdir(), 'inicodec-browser-'));

function findOnPath(names) {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of names) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch { /* not here */ }
    }
  }
  return undefined;
}

// The native tool's output for the same input, byte for byte.
const native = (...args) => execFileSync(tool, args, { maxBuffer: 1 << 26 });
const asShown = (bytes) => bytes.toString('latin1').replaceAll('\r\n', '\n');

let context;
let page;
const fetched = [];
const pageErrors = [];

async function shot(name) {
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

// What the editor shows, line by line (the examples are small, so every line is drawn).
async function shownText() {
  const lines = await page.locator('.cm-content .cm-line').allTextContents();
  return lines.join('\n');
}

const row = (name) => page.locator('#file-rows tr', { has: page.getByRole('button', { name: `Open ${name}` }) });

async function openFile(name) {
  await page.getByRole('button', { name: `Open ${name}` }).click();
  await page.locator('#editor-title', { hasText: name }).waitFor();
  await page.locator('.cm-content[contenteditable="true"]').waitFor();
}

async function downloadBy(action) {
  const [download] = await Promise.all([page.waitForEvent('download'), action()]);
  const path = join(scratch, download.suggestedFilename());
  await download.saveAs(path);
  return { name: download.suggestedFilename(), path, bytes: readFileSync(path) };
}

const messageText = () => page.locator('#message').innerText();

before(async () => {
  const executablePath = process.env.INICODEC_CHROMIUM ?? findOnPath(['chromium', 'chromium-browser']);
  assert.ok(executablePath, 'no Chromium: install Debian\'s chromium, or set INICODEC_CHROMIUM');
  accessSync(pagePath);
  accessSync(tool, constants.X_OK);
  mkdirSync(shots, { recursive: true });
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  context = await chromium.launchPersistentContext(join(scratch, 'profile'), {
    executablePath, headless: true, args, viewport: { width: 1280, height: 800 }, colorScheme: 'light',
    acceptDownloads: true,
  });
  // The page must not reach out: every request but its own file is recorded and refused.
  await context.route(/^(?!file:|blob:|data:)/, (route) => {
    fetched.push(route.request().url());
    return route.abort();
  });
  page = context.pages()[0] ?? await context.newPage();
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') pageErrors.push(message.text()); });
});

after(async () => {
  await context?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('the page opens from disk', async () => {
  await page.goto(pathToFileURL(pagePath).href);
  assert.equal(await page.title(), 'inicodec');
  await page.getByRole('button', { name: 'Open files…' }).waitFor();
  await shot('1-start');
});

test('dropped files are recognised by their bytes and listed with size and status', async () => {
  const names = ['window.bini', 'options.ini', 'about.txt'];
  const files = names.map((name) => ({ name, bytes: [...readFileSync(join(examples, name))] }));
  // A drop as the browser delivers one: a DataTransfer holding the files.
  await page.evaluate((dropped) => {
    const transfer = new DataTransfer();
    for (const { name, bytes } of dropped) transfer.items.add(new File([new Uint8Array(bytes)], name));
    const drop = new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true });
    document.querySelector('main').dispatchEvent(drop);
  }, files);
  await page.locator('#progress-text', { hasText: '3 files' }).waitFor();
  const expected = [['BINI', '85 B'], ['scrambled', '56 B'], ['text', '253 B']];
  for (const [i, name] of names.entries()) {
    const cells = await row(name).locator('td').allInnerTexts();
    assert.deepEqual(cells, [name, ...expected[i], 'ready'], name);
  }
  assert.equal(await page.locator('#progress-text').innerText(), '3 files: 1 BINI, 1 scrambled, 1 text');
  await shot('2-dropped');
});

test('each file shows the text the native tool decodes', async () => {
  for (const name of ['window.bini', 'options.ini']) {
    await openFile(name);
    assert.equal(await shownText(), asShown(native('decode', '-c', join(examples, name))), name);
    if (name === 'window.bini') await shot('3-window-bini');
  }
  await openFile('about.txt');
  assert.equal(await shownText(), asShown(readFileSync(join(examples, 'about.txt'))));
});

// Replaces `from` in the editor's line that shows `line` with `to`, with the keyboard.
async function typeOver(line, from, to) {
  await page.locator('.cm-line', { hasText: line }).click();
  await page.keyboard.press('Home');
  for (let i = 0; i < line.indexOf(from); i++) await page.keyboard.press('ArrowRight');
  for (let i = 0; i < from.length; i++) await page.keyboard.press('Shift+ArrowRight');
  await page.keyboard.type(to);
  await page.locator('.cm-line', { hasText: line.replace(from, to) }).waitFor();
}

test('an unedited BINI file saves as its own bytes', async () => {
  await openFile('window.bini');
  const saved = await downloadBy(() => page.keyboard.press('Control+s'));
  // cmp: the packer was given the file as opened, and wrote its bytes.
  assert.equal(spawnSync('cmp', [saved.path, join(examples, 'window.bini')]).status, 0);
  assert.match(await messageText(), /^Saved window\.bini/);
});

// Each case edits one value with the keyboard, saves, and reads the saved file natively.
const edits = [
  { name: 'window.bini', line: 'size = 640, 480', from: '640', to: '800' },
  { name: 'options.ini', line: 'volume = 80', from: '80', to: '75' },
];

test('an edited value saves in the file\'s own format, which decodes natively to the edited text', async () => {
  for (const { name, line, from, to } of edits) {
    await openFile(name);
    await typeOver(line, from, to);
    const edited = line.replace(from, to);
    await row(name).locator('td.status', { hasText: 'edited' }).waitFor();
    if (name === 'window.bini') await shot('4-edited');

    const saved = await downloadBy(() => page.keyboard.press('Control+s'));
    assert.equal(saved.name, name);
    const expected = native('decode', '-c', join(examples, name)).toString('latin1').replace(line, edited);
    assert.equal(native('decode', '-c', saved.path).toString('latin1'), expected, name);
    assert.match(await messageText(), new RegExp(`^Saved ${name.replace('.', '\\.')}`));
    await row(name).locator('td.status', { hasText: 'saved' }).waitFor();
    if (name === 'window.bini') await shot('5-saved');
  }
});

test('all files download as one zip, as text, with the edits', async () => {
  await page.getByLabel('Download all as one zip,').selectOption('text');
  const zip = await downloadBy(() => page.getByRole('button', { name: 'Download zip' }).click());
  const entries = unzipSync(new Uint8Array(zip.bytes));
  assert.deepEqual(Object.keys(entries).sort(), ['about.txt', 'options.ini', 'window.ini']);
  const text = (name) => Buffer.from(entries[name]).toString('latin1');
  assert.equal(text('window.ini'), native('decode', '-c', join(examples, 'window.bini')).toString('latin1')
    .replace('size = 640', 'size = 800'));
  assert.equal(text('about.txt'), readFileSync(join(examples, 'about.txt'), 'latin1'));
  assert.match(await messageText(), /^Downloaded inicodec-files\.zip: 3 of 3 files, as text\./);
});

// The text window.bini has after the saves above.
const savedWindowText = () => native('decode', '-c', join(examples, 'window.bini')).toString('latin1')
  .replace('size = 640', 'size = 800');

test('a value typed over a float stays a float', async () => {
  await openFile('window.bini');
  await typeOver('scale = 1.500000', '1.500000', '2.5');
  // As decode writes it: the float 2.5, not the string "2.5"; in a zip of
  // the files in their own formats, made before saving, too.
  const expected = savedWindowText().replace('scale = 1.500000', 'scale = 2.500000');
  await page.getByLabel('Download all as one zip,').selectOption('own');
  const zip = await downloadBy(() => page.getByRole('button', { name: 'Download zip' }).click());
  writeFileSync(join(scratch, 'zipped.bini'), unzipSync(new Uint8Array(zip.bytes))['window.bini']);
  assert.equal(native('decode', '-c', join(scratch, 'zipped.bini')).toString('latin1'), expected);
  const saved = await downloadBy(() => page.keyboard.press('Control+s'));
  assert.equal(native('decode', '-c', saved.path).toString('latin1'), expected);
  assert.match(await messageText(), /^Saved window\.bini/);
  await page.locator('#message.ok').waitFor();
});

test('a value that cannot keep its type is saved with the packer\'s warning and its line', async () => {
  await openFile('window.bini');
  await typeOver('size = 800, 480', '480', 'wide');
  const saved = await downloadBy(() => page.keyboard.press('Control+s'));
  const warning = '`wide` cannot be read as the integer that the reference holds here: stored as the string `wide`';
  const shown = await messageText();
  assert.match(shown, /^Saved window\.bini/);
  assert.ok(shown.includes(`line 3: ${warning}`), shown);
  assert.match(shown, /The reference is the file as it was opened/);
  // The tool, packing the same text like the same file, says the same.
  writeFileSync(join(scratch, 'wide.ini'), native('decode', '-c', saved.path));
  const run = spawnSync(tool, ['ini2bini', '--like', join(examples, 'window.bini'), join(scratch, 'wide.ini'),
    join(scratch, 'wide.bini')]);
  assert.ok(run.stderr.toString().includes(`wide.ini: line 3: ${warning}`), run.stderr.toString());
  assert.equal(spawnSync('cmp', [saved.path, join(scratch, 'wide.bini')]).status, 0);
  await page.locator('.cm-content').focus();
  await page.keyboard.press('Control+End');
  await page.getByRole('button', { name: 'Go to line 3' }).click();
  await page.locator('.cm-activeLine', { hasText: 'size = 800, wide' }).waitFor();
  await shot('6-saved-with-warning');
});

test('a text BINI cannot hold fails with the tool\'s message and its line', async () => {
  await openFile('window.bini');
  await page.locator('.cm-content').focus();
  await page.keyboard.press('Control+Home');
  await page.keyboard.type('stray words');
  await page.keyboard.press('Enter');
  await page.locator('.cm-line', { hasText: 'stray words' }).waitFor();
  writeFileSync(join(scratch, 'stray.ini'), (await shownText()).replaceAll('\n', '\r\n'), 'latin1');
  const run = spawnSync(tool, ['ini2bini', join(scratch, 'stray.ini'), join(scratch, 'stray.bini')]);
  assert.notEqual(run.status, 0);
  const toolSays = run.stderr.toString().trim().replace(/^inicodec: .*?stray\.ini: /, '');

  await page.keyboard.press('Control+s');
  const alert = page.getByRole('alert');
  await alert.waitFor();
  const shown = await alert.innerText();
  assert.ok(shown.startsWith(`window.bini: ${toolSays}`), `${shown}\nwanted: ${toolSays}`);
  assert.match(shown, /change line 1/);
  await page.getByRole('button', { name: 'Go to line 1' }).waitFor();
  await shot('7-pack-error');
  for (let i = 0; i < 2; i++) await page.keyboard.press('Control+z');
  await row('window.bini').locator('td.status', { hasText: 'saved' }).waitFor();
});

test('a damaged file, picked with the file input, shows its fault and byte, where it stops, and what to do', async () => {
  // window.bini with the type of its first value record (at byte 19) set to 9, a type BINI has not.
  const damaged = join(scratch, 'damaged.bini');
  const bytes = readFileSync(join(examples, 'window.bini'));
  assert.equal(bytes[19], 3);
  bytes[19] = 9;
  writeFileSync(damaged, bytes);
  // The fault as the tool's check says it.
  const run = spawnSync(tool, ['test', damaged]);
  assert.notEqual(run.status, 0);
  const toolSays = run.stderr.toString().trim().replace(/^inicodec: .*?damaged\.bini: /, '');

  await page.locator('#file-input').setInputFiles(damaged);
  const alert = page.getByRole('alert');
  await alert.locator('.cause', { hasText: 'damaged.bini' }).waitFor();
  assert.equal(await alert.locator('.cause').innerText(),
    `damaged.bini: ${toolSays}; the text stops at line 2, before the faulty record`);
  assert.match(await alert.locator('.advice').innerText(), /undamaged copy/);
  // The text before the fault, as the tool's decode -c -f gives it, to read but not to save as BINI.
  assert.equal(await shownText(), asShown(native('decode', '-c', '-f', '-q', damaged)));
  assert.equal(await page.locator('.cm-content').getAttribute('aria-readonly'), 'true');
  assert.ok(await page.getByRole('button', { name: 'Save as BINI' }).isDisabled());
  assert.equal(await row('damaged.bini').locator('td.status').innerText(), 'damaged');
  await shot('8-damaged');
  // Ctrl+S, whose button is off here, says why instead of packing the damaged file.
  await page.locator('.cm-content').focus();
  await page.keyboard.press('Control+s');
  await alert.locator('.cause', { hasText: 'cannot be saved' }).waitFor();
  assert.match(await messageText(), /^damaged\.bini is damaged, so it cannot be saved as BINI\./);
  assert.ok(await page.getByRole('button', { name: 'Save as BINI' }).isDisabled());
});

test('a damaged file with no text before its fault says so, and offers no empty text', async () => {
  // window.bini cut inside its records: the header's string block offset lies past the end.
  const cut = join(scratch, 'cut.bini');
  writeFileSync(cut, readFileSync(join(examples, 'window.bini')).subarray(0, 20));
  const toolSays = spawnSync(tool, ['test', cut]).stderr.toString().trim().replace(/^inicodec: .*?cut\.bini: /, '');
  await page.locator('#file-input').setInputFiles(cut);
  const alert = page.getByRole('alert');
  await alert.locator('.cause', { hasText: 'cut.bini' }).waitFor();
  assert.equal(await alert.locator('.cause').innerText(), `cut.bini: ${toolSays}`);
  assert.doesNotMatch(await messageText(), /shown below|Go to line/);
  assert.match(await page.locator('.cm-content').innerText(), /cut\.bini cannot be shown/);
  assert.ok(await page.getByRole('button', { name: 'Download as text' }).isDisabled());
});

test('a text file packs into BINI and scrambles as the native tool does, and one named .bini says what it is', async () => {
  // The text of window.bini, named as a BINI file: it is a text all the same.
  const text = join(scratch, 'notes.bini');
  writeFileSync(text, native('decode', '-c', join(examples, 'window.bini')));
  await page.locator('#file-input').setInputFiles(text);
  await page.locator('#editor-title', { hasText: 'notes.bini' }).waitFor();
  await page.locator('#message', { hasText: 'notes.bini does not begin with "BINI"' }).waitFor();
  assert.equal(await row('notes.bini').locator('td.kind').innerText(), 'text');
  assert.ok(await page.getByRole('button', { name: 'Download as text' }).isHidden());

  const packed = await downloadBy(() => page.getByRole('button', { name: 'Download as BINI' }).click());
  assert.equal(packed.name, 'notes.bini.bini');
  native('ini2bini', text, join(scratch, 'native.bini'));
  assert.equal(spawnSync('cmp', [packed.path, join(scratch, 'native.bini')]).status, 0);
  assert.match(await messageText(), /^Downloaded the text as notes\.bini\.bini \(BINI, 85 B\)\./);

  const scrambled = await downloadBy(() => page.getByRole('button', { name: 'Download scrambled' }).click());
  assert.equal(scrambled.name, 'notes.bini.kvs');
  native('scramble', text, join(scratch, 'native.kvs'));
  assert.equal(spawnSync('cmp', [scrambled.path, join(scratch, 'native.kvs')]).status, 0);
  // The file itself is still the text it was, not yet edited.
  assert.equal(await row('notes.bini').locator('td.status').innerText(), 'ready');

  // A text BINI cannot hold fails as saving one does, with its line, and says how to keep the text.
  await page.locator('.cm-content').focus();
  await page.keyboard.press('Control+Home');
  await page.keyboard.type('stray words\n');
  await page.getByRole('button', { name: 'Download as BINI' }).click();
  await page.getByRole('alert').locator('.cause', { hasText: 'line 1: text before the first heading' }).waitFor();
  assert.match(await messageText(), /Save keeps them as a text file/);
  await shot('9-text-packed');
});

test('dark theme and 200% zoom stay readable', async () => {
  await openFile('window.bini');
  await page.emulateMedia({ colorScheme: 'dark' });
  await shot('10-dark');
  // A 1280-pixel-wide window zoomed to 200% lays the page out in 640 CSS pixels.
  await page.setViewportSize({ width: 640, height: 400 });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} pixels wider than the window`);
  await openFile('window.bini');
  await shot('11-dark-200-percent');
  await page.emulateMedia({ colorScheme: 'light' });
});

test('a folder picked is listed with its inner paths, its hidden files left out', async () => {
  const folder = join(scratch, 'game');
  mkdirSync(join(folder, 'data'), { recursive: true });
  mkdirSync(join(folder, '.cache'));
  const bini = readFileSync(join(examples, 'window.bini'));
  writeFileSync(join(folder, 'data', 'window.bini'), bini);
  writeFileSync(join(folder, '.cache', 'window.bini'), bini);
  writeFileSync(join(folder, '.window.bini'), bini);
  writeFileSync(join(folder, 'options.ini'), readFileSync(join(examples, 'options.ini')));
  await page.locator('#folder-input').setInputFiles(folder);
  await page.locator('#progress-text', { hasText: '2 files' }).waitFor();
  const names = await page.locator('#file-rows .name').allInnerTexts();
  assert.deepEqual(names.slice(-2).map((n) => n.split('\n').reverse().join('/')), ['game/data/window.bini', 'game/options.ini']);
});

test('nothing was fetched and nothing failed', () => {
  assert.deepEqual(fetched, []);
  assert.deepEqual(pageErrors, []);
});
