// What a person can do about each failure the page shows.

const damaged = 'The file is damaged, so the page cannot show it. Use an undamaged copy (a backup, or the file '
  + 'from where it came). The command-line tool prints the text before the fault: inicodec decode -c -f FILE.';

// stage: 'open', 'save' or 'zip'; kind: the file's kind; error: {code, message, line, offset}.
export function adviceFor(stage, kind, error) {
  switch (error.code) {
    case 'NOT_BINI':
      return 'It begins with "BINI" but is not a BINI file of version 1, the only version there is: '
        + 'check that it is the file you meant.';
    case 'BAD_VALUE_TYPE':
    case 'MALFORMED_BINI':
      return damaged;
    case 'UNSCRAMBLABLE_TEXT':
      return 'Scrambled files cannot carry that character there: remove or change it and save again, '
        + 'or keep the file as plain text with "Download as text".';
    case 'OUT_OF_MEMORY':
      return 'The browser gave the page too little memory for this file: close other tabs and try again, '
        + 'or use the command-line tool.';
    case 'WORKER':
      return 'Reload the page and open the files again. Edits not saved are lost.';
    case 'INTERNAL':
      return 'This is a fault of the page, not of your file: please report it, with the file if you can.';
    default:
      break;
  }
  if (stage === 'save' && kind === 'bini') {
    return `BINI cannot hold this text as it is${error.line ? `: change line ${error.line}` : ''} and save again. `
      + 'Your edits stay here; "Download as text" keeps them as a text file.';
  }
  if (stage === 'zip') return 'Open the file that was left out to see why, or zip the files as text.';
  return '';
}
