// The page: takes dropped or picked files, lists them, opens one in the editor, saves and zips them.
// This file wires the page's controls, keys and drops to the modules that do the work.
import { $, current, entries, isEdited } from './state.js';
import { openEntry } from './open-file.js';
import { downloadConverted, downloadText, downloadZip, saveEntry } from './save.js';
import { takeDrop, takePicked } from './take-files.js';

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
$('download-bini').addEventListener('click', () => downloadConverted('bini'));
$('download-scrambled').addEventListener('click', () => downloadConverted('scrambled'));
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
