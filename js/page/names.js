// File names as the tool gives them: the text decoded from NAME.bini is NAME.ini.
export function textName(path, kind) {
  if (kind !== 'bini') return path;
  return path.replace(/\.bini$/, '.ini').replace(/\.BINI$/, '.INI');
}

// The last part of a path.
export function baseName(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}
