// The message box above the editor: what happened, where, and what to do.
import { goToLine } from './editor.js';
import { adviceFor } from './advice.js';
import { $, view } from './state.js';

export function showMessage({ tone, cause, details = [], advice, actions = [] }) {
  const box = $('message');
  box.replaceChildren();
  box.className = `message ${tone}`;
  box.setAttribute('role', tone === 'error' ? 'alert' : 'status');
  const head = document.createElement('p');
  head.className = 'cause';
  head.textContent = cause;
  box.append(head);
  if (details.length) {
    const list = document.createElement('ul');
    for (const detail of details) {
      const item = document.createElement('li');
      item.textContent = detail;
      list.append(item);
    }
    box.append(list);
  }
  if (advice) {
    const text = document.createElement('p');
    text.className = 'advice';
    text.textContent = advice;
    box.append(text);
  }
  for (const { label, run } of actions) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.addEventListener('click', run);
    box.append(' ', button);
  }
  box.hidden = false;
}

export function clearMessage() {
  $('message').hidden = true;
  $('message').replaceChildren();
}

function whereText(error) {
  if (error.line !== undefined && !/\bline \d+/.test(error.message)) return `at line ${error.line}`;
  if (error.offset !== undefined && !/\b(byte|offset) \d+/.test(error.message)) return `at byte ${error.offset}`;
  return '';
}

// `stopsAt`: for a damaged file, the line of its text where the fault stopped it.
// `saveMultiline`: saves the file with multi-line values, given when its text packs so, which
// the page offers then.
export function showFailure(entry, stage, error, stopsAt, { saveMultiline } = {}) {
  const offerMultiline = Boolean(saveMultiline);
  // A damaged file's fault names its byte already; the line is that of its text.
  const at = whereText(error);
  const where = stopsAt ? `; the text stops at line ${stopsAt}, before the faulty record` : at ? ` (${at})` : '';
  const actions = [];
  if (stage === 'save' && error.line !== undefined && entry.state) {
    actions.push({ label: `Go to line ${error.line}`, run: () => goToLine(view, error.line) });
    goToLine(view, error.line, { focus: false });
  }
  if (offerMultiline) actions.push({ label: 'Save with multi-line values', run: saveMultiline });
  if (stopsAt) actions.push({ label: `Go to line ${stopsAt}`, run: () => goToLine(view, stopsAt) });
  showMessage({
    tone: 'error',
    cause: `${entry.path}: ${error.message}${where}`,
    advice: adviceFor(stage, entry.kind, error, { partial: Boolean(stopsAt), offerMultiline }),
    actions,
  });
}
