// The text editor: CodeMirror with line numbers, search, undo and the INI highlighting.
import { EditorState, EditorSelection } from '@codemirror/state';
import {
  EditorView, keymap, lineNumbers, highlightActiveLine, highlightActiveLineGutter,
  highlightSpecialChars, drawSelection,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { search, searchKeymap, highlightSelectionMatches } from '@codemirror/search';
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { tags } from '@lezer/highlight';
import { iniLanguage } from './ini-language.js';

// Colours come from the page's style sheet, which has a light and a dark set.
const highlightStyle = HighlightStyle.define([
  { tag: tags.heading, color: 'var(--hl-heading)', fontWeight: 'bold' },
  { tag: tags.propertyName, color: 'var(--hl-name)' },
  { tag: tags.number, color: 'var(--hl-number)' },
  { tag: tags.string, color: 'var(--hl-string)' },
  { tag: [tags.definitionOperator, tags.separator], color: 'var(--hl-punctuation)' },
]);

const theme = EditorView.theme({
  '&': { height: '100%', color: 'var(--text)', backgroundColor: 'var(--editor-bg)' },
  '.cm-scroller': { fontFamily: 'var(--mono)', lineHeight: '1.5' },
  '.cm-content': { caretColor: 'var(--text)' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--text)' },
  '.cm-gutters': {
    backgroundColor: 'var(--gutter-bg)', color: 'var(--muted)', borderRight: '1px solid var(--border)',
  },
  '.cm-activeLine': { backgroundColor: 'var(--active-line)' },
  '.cm-activeLineGutter': { backgroundColor: 'var(--active-line)', color: 'var(--text)' },
  '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection': {
    backgroundColor: 'var(--selection) !important',
  },
  '&.cm-focused': { outline: '2px solid var(--focus)', outlineOffset: '-2px' },
  '.cm-panels': { backgroundColor: 'var(--panel-bg)', color: 'var(--text)' },
  '.cm-textfield, .cm-button': { font: 'inherit' },
  '.cm-searchMatch': { backgroundColor: 'var(--search-match)' },
  '.cm-problemLine': { backgroundColor: 'var(--problem-line)' },
});

// One state per open file, so each keeps its own undo history.
export function fileState(text, { label, onChange = () => {}, readOnly = false }) {
  return EditorState.create({
    doc: text,
    extensions: [
      EditorState.readOnly.of(readOnly),
      // LF alone ends a line: a CR in the text stays a character of its line.
      EditorState.lineSeparator.of('\n'),
      lineNumbers(),
      highlightActiveLineGutter(),
      highlightSpecialChars(),
      history(),
      drawSelection(),
      highlightActiveLine(),
      highlightSelectionMatches(),
      search({ top: true }),
      iniLanguage,
      syntaxHighlighting(highlightStyle),
      keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap]),
      EditorView.updateListener.of((update) => { if (update.docChanged) onChange(update.state.doc); }),
      EditorView.contentAttributes.of({ 'aria-label': label }),
      theme,
    ],
  });
}

// What the editor shows when no file's text is open: a message in the page's own type
// (listed before the editor's theme, which it overrides).
const messageTheme = EditorView.theme({
  '.cm-scroller': { fontFamily: 'var(--sans)' },
  '.cm-content': { color: 'var(--muted)', padding: '0.75rem' },
});

export function emptyState(message) {
  return EditorState.create({
    doc: message,
    extensions: [
      EditorState.readOnly.of(true), EditorView.editable.of(false), EditorView.lineWrapping, messageTheme, theme,
    ],
  });
}

export function createEditor(parent, state) {
  return new EditorView({ state, parent });
}

// Puts the cursor on a line (from 1) and shows it.
export function goToLine(view, line, { focus = true } = {}) {
  const doc = view.state.doc;
  const target = doc.line(Math.min(Math.max(line, 1), doc.lines));
  view.dispatch({ selection: EditorSelection.cursor(target.from), scrollIntoView: true });
  if (focus) view.focus();
}
