// Saving to the browser's downloads: a file in its own format, its text, or all the files in one zip.
import { goToLine } from './editor.js';
import { textToBytes } from './text-bytes.js';
import { baseName, convertedName, textName } from './names.js';
import { adviceFor } from './advice.js';
import { formatSize, kindNames, renderRow, setProgress } from './file-list.js';
import { updateToolbar } from './open-file.js';
import { showFailure, showMessage } from './messages.js';
import { $, core, current, entries, isEdited, keepCurrentState, view } from './state.js';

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
export async function saveEntry(entry = current, { multilineValues = Boolean(entry?.multilineValues) } = {}) {
  if (!entry?.state) return;
  if (entry.error) {
    // Ctrl+S on a damaged file, whose Save button is off: say why rather than pack it.
    showMessage({
      tone: 'error',
      cause: `${baseName(entry.path)} is damaged, so it cannot be saved as ${kindNames[entry.kind]}.`,
      advice: '"Download as text" keeps the text shown, which is what could be read before the fault.',
    });
    return;
  }
  keepCurrentState();
  const doc = entry.state.doc;
  $('save').disabled = true;
  showMessage({ tone: 'info', cause: `Saving ${baseName(entry.path)}…` });
  const result = await core.call('save', {
    original: entry.original, kind: entry.kind, text: doc.toString(), encoding: entry.encoding, lineEnds: entry.lineEnds,
    multilineValues,
  }, { urgent: true });
  updateToolbar();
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
  showWritten(`Saved ${baseName(entry.path)} (${kindNames[entry.kind]}, ${formatSize(entry.size)}) to your downloads.`,
    result.notes);
}

// What was written, and the packer's notes with the line of the first to go to.
function showWritten(cause, packNotes) {
  // A note of line 0 counts the notes of a kind left out, as the tool's does.
  const notes = packNotes.map((n) => (n.line ? `line ${n.line}: ${n.message}` : n.message));
  showMessage({
    tone: notes.length ? 'notes' : 'ok',
    cause,
    details: notes,
    advice: notes.length ? `These lines were read otherwise than they look; the file is saved as read.${
      packNotes.some((n) => n.message.includes('the reference'))
        ? ' The reference is the file as it was opened: each value keeps its type where it can.' : ''}` : '',
    actions: packNotes.filter((n) => n.line).slice(0, 1)
      .map((n) => ({ label: `Go to line ${n.line}`, run: () => goToLine(view, n.line) })),
  });
}

// A text file packed into BINI (as `inicodec ini2bini` packs it, each value typed as it looks)
// or scrambled, downloaded beside it; the file itself stays the text it is.
export async function downloadConverted(to, entry = current, { multilineValues = false } = {}) {
  if (!entry?.state || entry.kind !== 'text') return;
  keepCurrentState();
  const name = convertedName(baseName(entry.path), to);
  showMessage({ tone: 'info', cause: `Making ${name}…` });
  const result = await core.call('save', {
    original: null, kind: to, text: entry.state.doc.toString(), encoding: entry.encoding, lineEnds: entry.lineEnds,
    multilineValues,
  }, { urgent: true });
  if (entry !== current) return;
  if (result.error) {
    showFailure(entry, 'save', result.error, undefined, {
      saveMultiline: result.multilineFits ? () => downloadConverted(to, entry, { multilineValues: true }) : undefined,
    });
    return;
  }
  download(result.bytes, name);
  showWritten(`Downloaded the text as ${name} (${kindNames[to]}, ${formatSize(result.bytes.length)}).`, result.notes);
}

export function downloadText(entry = current) {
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

export async function downloadZip() {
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
