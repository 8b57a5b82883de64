// Lossless conversion between a file's bytes and the text the editor shows, line ends included.

// Text is shown as UTF-8 when it is valid UTF-8, and otherwise byte by byte
// (each byte one character, U+0000 to U+00FF), so that any file comes back
// with the bytes it had. A byte-by-byte text that gains a character beyond
// U+00FF is given that character in UTF-8.
const utf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const encoder = new TextEncoder();

function bytesToLatin(bytes) {
  let text = '';
  const chunk = 0x8000;
  for (let at = 0; at < bytes.length; at += chunk) {
    text += String.fromCharCode.apply(null, bytes.subarray(at, at + chunk));
  }
  return text;
}

function latinToBytes(text) {
  const out = new Uint8Array(text.length * 3); // a character beyond U+00FF takes 3 bytes at most
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c <= 0xff) {
      out[n++] = c;
    } else {
      const pair = c >= 0xd800 && c <= 0xdbff && i + 1 < text.length ? text.slice(i, i + 2) : text[i];
      n += encoder.encodeInto(pair, out.subarray(n)).written;
      i += pair.length - 1;
    }
  }
  return out.slice(0, n);
}

// Decoded BINI and scrambled files end their lines with CR LF, as the tool
// writes them. The editor keeps LF alone as its line end (a lone CR stays a
// character, shown as such), so a text whose every LF follows a CR is shown
// with those CRs taken off and given them back when saved: CR CR LF shows
// as a line ending in CR, and returns as CR CR LF. A text with any LF on
// its own is shown and saved as it is.
export function bytesToText(bytes, { preferCrlf = false } = {}) {
  let text;
  let encoding = 'utf-8';
  try {
    text = utf8.decode(bytes);
  } catch {
    text = bytesToLatin(bytes);
    encoding = 'bytes';
  }
  const lf = text.split('\n').length - 1;
  const crlf = text.split('\r\n').length - 1;
  const lineEnds = lf === crlf && (lf > 0 || preferCrlf) ? 'crlf' : 'lf';
  if (lineEnds === 'crlf') text = text.replaceAll('\r\n', '\n');
  return { text, encoding, lineEnds };
}

export function textToBytes(text, { encoding, lineEnds }) {
  const withEnds = lineEnds === 'crlf' ? text.replaceAll('\n', '\r\n') : text;
  return encoding === 'bytes' ? latinToBytes(withEnds) : encoder.encode(withEnds);
}
