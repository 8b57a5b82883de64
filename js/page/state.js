// What the page holds: its worker, its editor, the files in the list and the one open in the editor.
import { startCore } from './core.js';
import { createEditor, emptyState } from './editor.js';

export const $ = (id) => document.getElementById(id);

export const core = startCore();
export const view = createEditor($('editor'), emptyState(
  'Drop a BINI, scrambled or text file on this page, or open one with the buttons (Ctrl+O), to see its '
  + 'text here.\n\nCtrl+S saves it in its own format, Ctrl+F searches it, Ctrl+Z undoes an edit.',
));

// One entry per file in the list. `file` holds its current bytes (a Blob),
// `original` its bytes as it was opened, which saving packs like; `state` its
// editor state once opened; `savedDoc` the text of the current bytes.
export const entries = [];
export let current = null;

export function setCurrentEntry(entry) {
  current = entry;
}

export function isEdited(entry) {
  return Boolean(entry.edited);
}

// The open file's editor state (its text, selection and undo history) is kept in its entry.
export function keepCurrentState() {
  if (current?.state) current.state = view.state;
}
