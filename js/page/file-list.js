// The list of files: a row per file with its kind, size and status, and the progress of reading them.
import { baseName } from './names.js';
import { $, core, current, entries, isEdited } from './state.js';

export const kindNames = { bini: 'BINI', scrambled: 'scrambled', text: 'text' };

export function formatSize(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
}

const isDamage = (error) => error.code === 'BAD_VALUE_TYPE' || error.code === 'MALFORMED_BINI';

function statusText(entry) {
  if (entry.error) {
    if (isDamage(entry.error)) return 'damaged';
    return entry.error.code === 'NOT_BINI' ? 'not version 1' : 'failed';
  }
  if (!entry.kind) return 'reading…';
  if (isEdited(entry)) return 'edited';
  if (entry.saved) return 'saved';
  return 'ready';
}

// A click on a file's name opens it: main.js listens for it on the whole list.
export function renderRow(entry) {
  if (!entry.row) {
    entry.row = document.createElement('tr');
    entry.row.dataset.id = String(entry.id);
    entry.row.innerHTML = '<td class="name"><button type="button"></button></td><td class="kind"></td>'
      + '<td class="size"></td><td class="status"></td>';
    entry.row.querySelector('button').addEventListener('keydown', moveInList);
  }
  const cells = entry.row.children;
  const folder = entry.path.includes('/') ? entry.path.slice(0, entry.path.lastIndexOf('/')) : '';
  const button = cells[0].querySelector('button');
  button.textContent = baseName(entry.path);
  button.setAttribute('aria-label', `Open ${entry.path}`);
  let folderLine = cells[0].querySelector('.folder');
  if (folder && !folderLine) {
    folderLine = document.createElement('span');
    folderLine.className = 'folder';
    cells[0].append(folderLine);
  }
  if (folderLine) folderLine.textContent = folder;
  cells[1].textContent = entry.kind ? kindNames[entry.kind] : '';
  cells[2].textContent = formatSize(entry.size);
  cells[3].textContent = statusText(entry);
  cells[3].title = entry.error?.message ?? '';
  cells[3].className = `status${entry.error ? ' status-error' : ''}${isEdited(entry) ? ' status-edited' : ''}`;
  entry.row.setAttribute('aria-current', entry === current ? 'true' : 'false');
}

// Up and down arrows, Home and End move between the files.
function moveInList(event) {
  const buttons = [...$('file-rows').querySelectorAll('.name button')];
  const at = buttons.indexOf(event.currentTarget);
  const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: buttons.length - 1 }[event.key];
  if (to === undefined || !buttons[to]) return;
  event.preventDefault();
  buttons[to].focus();
}

export function renderList() {
  const rows = $('file-rows');
  const fragment = document.createDocumentFragment();
  for (const entry of entries) {
    renderRow(entry);
    fragment.append(entry.row);
  }
  rows.replaceChildren(fragment);
  $('file-table').hidden = entries.length === 0;
  $('zip-box').hidden = entries.length < 2;
}

// The bar shows while work goes on; the line of text stays as a summary.
export function setProgress(done, total, text) {
  $('progress').hidden = false;
  $('progress-bar').hidden = done >= total;
  $('progress-bar').max = Math.max(total, 1);
  $('progress-bar').value = done;
  $('progress-text').textContent = text;
}

export function applySummary(entry, result) {
  entry.kind = result.kind;
  entry.error = result.error;
  if (!result.error) {
    entry.encoding = result.encoding;
    entry.lineEnds = result.lineEnds;
  }
  renderRow(entry);
}

// Every new file is read once in the worker, so that the list can say which
// are damaged. A file opened meanwhile goes ahead of the next batch.
export async function inspectAll(list) {
  const total = list.length;
  const batch = 64;
  setProgress(0, total, `Reading ${total} files…`);
  for (let done = 0; done < total; done += batch) {
    const part = list.slice(done, done + batch);
    const { summaries, error } = await core.call('inspect', { files: part.map((entry) => entry.file) });
    part.forEach((entry, i) => applySummary(entry, summaries?.[i] ?? { kind: entry.kind, error }));
    const read = Math.min(done + batch, total);
    setProgress(read, total, `Read ${read} of ${total} files`);
  }
  const count = (kind) => list.filter((e) => e.kind === kind && !e.error).length;
  const damaged = list.filter((e) => e.error && isDamage(e.error)).length;
  const failed = list.filter((e) => e.error && !isDamage(e.error)).length;
  setProgress(total, total, `${total} files: ${count('bini')} BINI, ${count('scrambled')} scrambled, `
    + `${count('text')} text${damaged ? `, ${damaged} damaged` : ''}${failed ? `, ${failed} failed` : ''}`);
}
