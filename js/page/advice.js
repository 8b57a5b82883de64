// What a person can do about each failure the page shows.

// stage: 'open', 'save' or 'zip'; kind: the file's kind; error: {code, message, line, offset}
// with the name of its result code; partial: the text before a damaged file's fault is shown;
// offerMultiline: the page offers to pack again with multi-line values.
export function adviceFor(stage, kind, error, { partial = false, offerMultiline = false } = {}) {
  // A text file packed or scrambled is kept as text by its own Save.
  const keepText = kind === 'text' ? 'Save' : '"Download as text"';
  switch (error.code) {
    case 'NOT_BINI':
      return 'It begins with "BINI" but is not a BINI file of version 1, the only version there is: '
        + 'check that it is the file you meant.';
    case 'BAD_VALUE_TYPE':
    case 'MALFORMED_BINI':
      return 'The file is damaged. Use an undamaged copy if there is one (a backup, or the file from where '
        + `it came).${partial ? ' What could be read is shown below: "Download as text" keeps it.' : ''}`;
    case 'UNSCRAMBLABLE_TEXT':
      return 'Scrambled files cannot carry that character there: remove or change it and save again, '
        + `or keep the file as plain text with ${keepText}.`;
    case 'TEXT_NOT_PACKABLE':
      return `BINI cannot hold this text as it is${error.line ? `: change line ${error.line}` : ''} and save `
        + `again. Your edits stay here; ${keepText} keeps them as a text file.`
        + (offerMultiline ? ' Where string values hold line breaks, "Save with multi-line values" reads the '
          + 'lines after an entry with values as more of its last value (the tool\'s --multiline-values).' : '');
    case 'OUT_OF_MEMORY':
      return 'The browser gave the page too little memory for this file: close other tabs and try again, '
        + 'or use the command-line tool.';
    case 'WORKER':
      return 'Reload the page and open the files again (edits not saved are lost). If it happens at once '
        + 'again, the browser may be too old for the page: it needs WebAssembly SIMD (Chrome 91, Firefox 89, '
        + 'Safari 16.4 or later).';
    case 'INTERNAL':
      return 'This is a fault of the page, not of your file: please report it, with the file if you can.';
    default:
      return stage === 'zip' ? 'Open the file that was left out to see why, or zip the files as text.' : '';
  }
}
