// Light highlighting of text INI as the tool reads it: headings, names, numbers, strings.
import { StreamLanguage } from '@codemirror/language';

// A value is a number only when it is exactly what the tool writes for one
// (%d of a 32-bit integer, %f of a float), since only those pack as numbers.
const integer = /^-?(?:0|[1-9][0-9]{0,9})$/;
const float = /^(?:-?[0-9]+\.[0-9]{6}|-?inf|-?nan)$/;

function valueStyle(value) {
  if (integer.test(value) && value !== '-0') {
    const n = Number(value);
    if (n >= -2147483648 && n <= 2147483647) return 'number';
  }
  return float.test(value) ? 'number' : 'string';
}

// A line is a heading only as the first line or after a blank line; otherwise
// it is an entry, and "name = v1, v2" splits at the first " = " and each ", ".
export const iniLanguage = StreamLanguage.define({
  name: 'ini',
  startState: () => ({ afterBlank: true, part: 'name' }),
  copyState: (state) => ({ ...state }),
  blankLine(state) {
    state.afterBlank = true;
  },
  token(stream, state) {
    if (stream.sol()) {
      const line = stream.string;
      const heading = state.afterBlank && line.startsWith('[') && line.endsWith(']');
      state.afterBlank = false;
      if (heading) {
        stream.skipToEnd();
        return 'heading';
      }
      state.part = 'name';
    }
    const rest = stream.string.slice(stream.pos);
    if (state.part === 'name') {
      const equals = rest.indexOf(' = ');
      state.part = 'equals';
      if (equals < 0) {
        stream.skipToEnd();
        return 'propertyName';
      }
      if (equals > 0) {
        stream.pos += equals;
        return 'propertyName';
      }
    }
    if (state.part === 'equals') {
      stream.pos += 3;
      state.part = 'value';
      return 'definitionOperator';
    }
    if (rest.startsWith(', ')) {
      stream.pos += 2;
      return 'separator';
    }
    const comma = rest.indexOf(', ');
    const value = comma < 0 ? rest : rest.slice(0, comma);
    stream.pos += value.length;
    return valueStyle(value);
  },
});
