// Taking files in, dropped or picked, folders walked, into the list.
import { inspectAll, renderList } from './file-list.js';
import { openEntry, showNothing } from './open-file.js';
import { showMessage } from './messages.js';
import { $, current, entries, isEdited } from './state.js';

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

export async function takeDrop(dataTransfer) {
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

export function takePicked(input) {
  const found = [];
  for (const file of input.files) {
    const path = file.webkitRelativePath || file.name;
    if (!path.split('/').some(hidden)) found.push({ file, path });
  }
  input.value = '';
  addFiles(found);
}
