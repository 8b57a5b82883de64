// The page: takes dropped or picked files, lists them, opens one in the editor, saves and zips them.
import { emptyState, fileState, goToLine } from './editor.js';
import { textToBytes } from './text-bytes.js';
import { baseName, textName } from './names.js';
import { adviceFor } from './advice.js';
import { applySummary, formatSize, inspectAll, kindNames, renderList, renderRow, setProgress } from './file-list.js';
import { clearMessage, showFailure, showMessage } from './messages.js';
import { $, core, current, entries, isEdited, keepCurrentState, setCurrentEntry, view } from './state.js';

const saveLabels = { bini: 'Save as BINI', scrambled: 'Save scrambled', text: 'Save' };

let nextEntryId = 1;

const byPath = new Intl.Collator(undefined, { numeric: true }).compare;

function addFiles(found) {
  if (found.length === 0) {
    showMessage({
      tone: 'notes',
      cause: 'No files were found there.',
      advice: 'Hidden files and folders (those whose names begin with a dot) are left out, as the tool leaves them.',
    });
    return;
  }
  const added = [];
  found.sort((a, b) => byPath(a.path, b.path));
  for (const { file, path } of found) {
    const same = entries.find((e) => e.path === path && !isEdited(e));
    const entry = same ?? { id: nextEntryId++ };
    Object.assign(entry, {
      path, file, original: file, size: file.size, kind: undefined, error: undefined,
      state: undefined, savedDoc: undefined, edited: false, saved: false, multilineValues: false,
    });
    if (!same) entries.push(entry);
    added.push(entry);
  }
  renderList();
  if (added.length === 1) {
    $('progress').hidden = true;
    openEntry(added[0], { focus: true });
  } else {
    if (added.includes(current)) showNothing();
    inspectAll(added);
    added[0].row.querySelector('button').focus();
  }
}

// --- The editor ----------------------------------------------------------------------

function updateToolbar() {
  const entry = current;
  const open = Boolean(entry?.state);
  $('editor-title').textContent = entry ? entry.path : 'No file open';
  let info = '';
  if (entry?.kind && !entry.error) {
    const encoding = entry.encoding === 'bytes' ? 'not UTF-8: one character per byte' : 'UTF-8';
    const ends = entry.lineEnds === 'crlf' ? 'CR LF' : 'LF';
    info = `${kindNames[entry.kind]} file · ${encoding} · ${ends} line ends${isEdited(entry) ? ' · edited' : ''}`;
  } else if (entry?.kind) {
    info = `${kindNames[entry.kind]} file · damaged${open ? ' · the text before the fault, read-only' : ''}`;
  }
  $('file-info').textContent = info;
  $('save').disabled = !open || Boolean(entry.error);
  $('save').textContent = entry?.kind ? saveLabels[entry.kind] : 'Save';
  $('download-text').disabled = !open;
}

function showNothing() {
  keepCurrentState();
  setCurrentEntry(null);
  view.setState(emptyState(''));
  updateToolbar();
}

function setCurrent(entry) {
  keepCurrentState();
  const before = current;
  setCurrentEntry(entry);
  if (before) renderRow(before);
  renderRow(entry);
}

function setEdited(entry, edited) {
  if (edited === entry.edited) return;
  entry.edited = edited;
  renderRow(entry);
  if (entry === current) updateToolbar();
}

// A change of length is an edit at once; a long text of the same length is
// compared a moment after typing stops, not on each key.
let editCheck = 0;
function onDocChange(entry, doc) {
  clearTimeout(editCheck);
  if (doc.length !== entry.savedDoc.length) setEdited(entry, true);
  else if (doc.length < 100_000) setEdited(entry, !doc.eq(entry.savedDoc));
  else editCheck = setTimeout(() => setEdited(entry, !doc.eq(entry.savedDoc)), 200);
}

async function openEntry(entry, { focus = false } = {}) {
  setCurrent(entry);
  if (entry.state) {
    view.setState(entry.state);
    clearMessage();
    updateToolbar();
    if (focus) focusEditor();
    return;
  }
  view.setState(emptyState('Opening…'));
  clearMessage();
  updateToolbar();
  const result = await core.call('open', { file: entry.file }, { urgent: true });
  applySummary(entry, result);
  if (current !== entry) return;
  if (result.error && !result.partial) {
    view.setState(emptyState(`${baseName(entry.path)} cannot be shown: the message above says why.`));
    updateToolbar();
    showFailure(entry, 'open', result.error);
    if (focus) revealEditor();
    return;
  }
  if (result.error) {
    // A damaged BINI file: the text before its fault, to read and keep as text.
    entry.encoding = result.partial.encoding;
    entry.lineEnds = result.partial.lineEnds;
    entry.state = fileState(result.partial.text, { label: `Text of ${entry.path} before its fault`, readOnly: true });
    entry.savedDoc = entry.state.doc;
    view.setState(entry.state);
    updateToolbar();
    showFailure(entry, 'open', result.error, result.partial.lines);
    if (focus) revealEditor();
    return;
  }
  entry.state = fileState(result.text, {
    label: `Text of ${entry.path}`,
    onChange: (doc) => onDocChange(entry, doc),
  });
  entry.savedDoc = entry.state.doc;
  view.setState(entry.state);
  updateToolbar();
  if (focus) focusEditor();
}

// In one column (a narrow window, or zoomed in) the editor is below the list: bring it up.
function revealEditor() {
  const columns = getComputedStyle(document.querySelector('main')).gridTemplateColumns.split(' ');
  if (columns.length === 1) document.querySelector('.edit').scrollIntoView({ block: 'start' });
}

function focusEditor() {
  revealEditor();
  view.focus();
}

function download(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// multilineValues: the tool's --multiline-values, offered when a BINI text does not fit,
// and kept for the file's later saves once it has saved one.
async function saveEntry(entry = current, { multilineValues = Boolean(entry?.multilineValues) } = {}) {
  if (!entry?.state) return;
  keepCurrentState();
  const doc = entry.state.doc;
  $('save').disabled = true;
  showMessage({ tone: 'info', cause: `Saving ${baseName(entry.path)}…` });
  const result = await core.call('save', {
    original: entry.original, kind: entry.kind, text: doc.toString(), encoding: entry.encoding, lineEnds: entry.lineEnds,
    multilineValues,
  }, { urgent: true });
  $('save').disabled = false;
  if (result.error) {
    if (entry === current) {
      showFailure(entry, 'save', result.error, undefined, {
        saveMultiline: result.multilineFits ? () => saveEntry(entry, { multilineValues: true }) : undefined,
      });
    }
    return;
  }
  download(result.bytes, baseName(entry.path));
  entry.multilineValues = multilineValues;
  // The saved bytes are the file now; the next save still packs like the
  // file as opened, whose types no edit has changed.
  entry.file = new Blob([result.bytes]);
  entry.size = result.bytes.length;
  entry.savedDoc = doc;
  entry.edited = false;
  entry.saved = true;
  renderRow(entry);
  updateToolbar();
  // A note of line 0 counts the notes of a kind left out, as the tool's does.
  const notes = result.notes.map((n) => (n.line ? `line ${n.line}: ${n.message}` : n.message));
  showMessage({
    tone: notes.length ? 'notes' : 'ok',
    cause: `Saved ${baseName(entry.path)} (${kindNames[entry.kind]}, ${formatSize(entry.size)}) to your downloads.`,
    details: notes,
    advice: notes.length ? `These lines were read otherwise than they look; the file is saved as read.${
      result.notes.some((n) => n.message.includes('the reference'))
        ? ' The reference is the file as it was opened: each value keeps its type where it can.' : ''}` : '',
    actions: result.notes.filter((n) => n.line).slice(0, 1)
      .map((n) => ({ label: `Go to line ${n.line}`, run: () => goToLine(view, n.line) })),
  });
}

function downloadText(entry = current) {
  if (!entry?.state) return;
  keepCurrentState();
  const name = textName(baseName(entry.path), entry.kind);
  download(textToBytes(entry.state.doc.toString(), entry), name);
  showMessage({ tone: 'ok', cause: `Downloaded the text as ${name}.` });
}

function zipName() {
  const tops = new Set(entries.map((e) => (e.path.includes('/') ? e.path.split('/')[0] : '')));
  const [top] = tops;
  return tops.size === 1 && top ? `${top}.zip` : 'inicodec-files.zip';
}

async function downloadZip() {
  keepCurrentState();
  const as = $('zip-as').value;
  const list = entries.map((entry) => ({
    path: entry.path,
    file: entry.file,
    original: entry.original,
    ...(isEdited(entry) ? {
      text: entry.state.doc.toString(), encoding: entry.encoding, lineEnds: entry.lineEnds,
      multilineValues: Boolean(entry.multilineValues),
    } : {}),
  }));
  $('zip').disabled = true;
  const result = await core.call('zip', { entries: list, as }, {
    urgent: true,
    onProgress: ({ done, total }) => setProgress(done, total, `Zipping: ${done} of ${total} files`),
  });
  $('zip').disabled = false;
  if (result.error) {
    showMessage({ tone: 'error', cause: `The zip could not be made: ${result.error.message}`, advice: adviceFor('zip', '', result.error) });
    return;
  }
  const name = zipName();
  download(result.bytes, name);
  const put = list.length - result.leftOut.length;
  setProgress(1, 1, `Zipped ${put} files into ${name}`);
  showMessage({
    tone: result.leftOut.length ? 'error' : 'ok',
    cause: `Downloaded ${name}: ${put} of ${list.length} files${as === 'text' ? ', as text' : ''}.`,
    details: result.leftOut.map((f) => `left out ${f.path}: ${f.message}`),
    advice: result.leftOut.length ? adviceFor('zip', '', result.leftOut[0]) : '',
  });
}

// --- Taking files in -----------------------------------------------------------------

const hidden = (name) => name.startsWith('.');

function readEntries(reader) {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

// Folders are walked as the tool's -r walks them: hidden files and folders are left out.
async function walk(entry, prefix, found) {
  if (hidden(entry.name)) return;
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    found.push({ file, path: prefix + entry.name });
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (let batch = await readEntries(reader); batch.length; batch = await readEntries(reader)) {
      for (const child of batch) await walk(child, `${prefix}${entry.name}/`, found);
    }
  }
}

async function takeDrop(dataTransfer) {
  // The items can be read only during the drop event itself.
  const items = [...dataTransfer.items].filter((item) => item.kind === 'file');
  const dropped = items.map((item) => ({ entry: item.webkitGetAsEntry?.(), file: item.getAsFile() }));
  if (dropped.length === 0) for (const file of dataTransfer.files) dropped.push({ file });
  const found = [];
  for (const { entry, file } of dropped) {
    if (entry?.isDirectory) await walk(entry, '', found);
    else if (file) found.push({ file, path: file.name });
  }
  addFiles(found);
}

function takePicked(input) {
  const found = [];
  for (const file of input.files) {
    const path = file.webkitRelativePath || file.name;
    if (!path.split('/').some(hidden)) found.push({ file, path });
  }
  input.value = '';
  addFiles(found);
}

const carriesFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');

document.addEventListener('dragover', (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', (event) => {
  if (!event.relatedTarget) document.body.classList.remove('dragging');
});
document.addEventListener('drop', (event) => {
  document.body.classList.remove('dragging');
  if (!carriesFiles(event)) return;
  event.preventDefault();
  takeDrop(event.dataTransfer);
});

$('pick-files').addEventListener('click', () => $('file-input').click());
$('pick-folder').addEventListener('click', () => $('folder-input').click());
$('file-input').addEventListener('change', (event) => takePicked(event.target));
$('folder-input').addEventListener('change', (event) => takePicked(event.target));
$('save').addEventListener('click', () => saveEntry());
$('download-text').addEventListener('click', () => downloadText());
$('zip').addEventListener('click', downloadZip);

// A click on a file's name in the list (or Enter or Space on it) opens the file.
$('file-rows').addEventListener('click', (event) => {
  const button = event.target.closest('.name button');
  const entry = button && entries.find((e) => String(e.id) === button.closest('tr').dataset.id);
  if (entry) openEntry(entry, { focus: true });
});

document.addEventListener('keydown', (event) => {
  if (event.defaultPrevented || !(event.ctrlKey || event.metaKey) || event.altKey) return;
  if (event.key === 'o') {
    event.preventDefault();
    $('file-input').click();
  } else if (event.key === 's' && current?.state) {
    event.preventDefault();
    saveEntry();
  }
});

window.addEventListener('beforeunload', (event) => {
  if (entries.some(isEdited)) event.preventDefault();
});