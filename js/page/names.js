// File names as the tool gives them: the text decoded from NAME.bini is NAME.ini.
export function textName(path, kind) {
  if (kind !== 'bini') return path;
  return path.replace(/\.bini$/, '.ini').replace(/\.BINI$/, '.INI');
}

// The last part of a path.
export function baseName(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

// The name the tool gives a text packed (ini2bini) or scrambled beside itself:
// NAME.ini packs to NAME.bini, any other name gets .bini or .kvs added.
export function convertedName(path, to) {
  if (to === 'scrambled') return `${path}.kvs`;
  return /\.ini$/i.test(path) ? path.replace(/\.(i)ni$/i, (_, i) => `.${i === 'I' ? 'BINI' : 'bini'}`) : `${path}.bini`;
}
