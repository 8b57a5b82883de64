// The editor's side of the page: a file from the list opened in it, its toolbar, and whether it is edited.
import { emptyState, fileState } from './editor.js';
import { baseName } from './names.js';
import { applySummary, kindNames, renderRow } from './file-list.js';
import { clearMessage, showFailure, showMessage } from './messages.js';
import { $, core, current, isEdited, keepCurrentState, setCurrentEntry, view } from './state.js';

const saveLabels = { bini: 'Save as BINI', scrambled: 'Save scrambled', text: 'Save' };

export function updateToolbar() {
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
  // A text is saved as text; it can also be packed into BINI or scrambled.
  const text = entry?.kind === 'text';
  $('download-text').hidden = text;
  $('download-bini').hidden = !text;
  $('download-scrambled').hidden = !text;
  $('download-bini').disabled = !open;
  $('download-scrambled').disabled = !open;
}

// A file named as BINI that is not one (a text, or empty) is shown as text: say so, and what saves it as BINI.
function noteNotBini(entry) {
  const name = baseName(entry.path);
  if (entry.kind !== 'text' || !/\.bini$/i.test(name)) return;
  showMessage({
    tone: 'notes',
    cause: entry.size === 0 ? `${name} is empty, so it is not a BINI file: it is opened as an empty text.`
      : `${name} does not begin with "BINI", so it is not a BINI file: it is opened as text.`,
    advice: 'Save keeps it as text, under its name. "Download as BINI" packs the text into a BINI file.',
  });
}

export function showNothing() {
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

export async function openEntry(entry, { focus = false } = {}) {
  setCurrent(entry);
  if (entry.state) {
    view.setState(entry.state);
    clearMessage();
    updateToolbar();
    noteNotBini(entry);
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
  noteNotBini(entry);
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
