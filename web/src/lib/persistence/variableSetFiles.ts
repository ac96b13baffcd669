/**
 * Where each variable set is stored: "variables/<folder>/<file>.variables.json".
 * The native merge names the files by the same rule (the shared fixture
 * tests/fixtures/variable-set-names.json holds the cases both sides test).
 *
 * - folder: the set's name through the folder-name rule;
 * - file: that folder name lower-cased with every white-space character removed;
 * - a folder (or file) name that another set (another id) also derives gets
 *   "_" and the last 6 UTF-16 units of the set's id, decided separately for
 *   folder and file and given to every set of the clash;
 * - an id tail that could not stand in a path (empty, "." or "..", a lone low
 *   surrogate first, a trailing space or dot, a control or <>:"/\|?*) goes
 *   through the folder-name rule first;
 * - when sets still end up on one path (tails alike, or a name that spells
 *   another set's suffixed name), the sets of that path that carry a suffix
 *   take one more unit of their id, until every path is unique; if that
 *   cannot separate them, the later ones get "_2", "_3"… on the file name.
 */
import { removeWhiteSpace, sanitizeDiskName } from './whiteSpace';

export const VARIABLES_DIR = 'variables';
export const VARIABLE_FILE_SUFFIX = '.variables.json';

export interface NamedSet {
  id: string;
  name: string;
}

/** The folder-name rule for variable sets ("Folder" when nothing is left). */
export function variableSetFolderName(name: string): string {
  return sanitizeDiskName(typeof name === 'string' ? name : '', 'Folder');
}

export function variableSetFileBase(folderName: string): string {
  return removeWhiteSpace(folderName.toLowerCase());
}

function isRefusedTail(tail: string): boolean {
  if (tail === '' || tail === '.' || tail === '..') return true;
  const first = tail.charCodeAt(0);
  if (first >= 0xdc00 && first <= 0xdfff) return true;
  const last = tail[tail.length - 1];
  if (last === ' ' || last === '.') return true;
  for (const ch of tail) {
    const code = ch.codePointAt(0)!;
    if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) return true;
    if ('<>:"/\\|?*'.includes(ch)) return true;
  }
  return false;
}

/** The clash suffix from the last `units` UTF-16 units of the id (6 by default). */
export function variableSetIdSuffix(id: string, units = 6): string {
  const text = typeof id === 'string' ? id : '';
  const tail = text.length > units ? text.slice(text.length - units) : text;
  if (!isRefusedTail(tail)) return tail;
  const first = tail.charCodeAt(0);
  const usable = first >= 0xdc00 && first <= 0xdfff ? tail.slice(1) : tail;
  return variableSetFolderName(usable);
}

/** The path of every set of the list, in list order. */
export function variableSetFilePaths(sets: readonly NamedSet[]): string[] {
  const folders = sets.map((set) => variableSetFolderName(set.name));
  const bases = folders.map(variableSetFileBase);
  const clashes = (values: string[], index: number) =>
    values.some((value, other) => other !== index && value === values[index] && sets[other]!.id !== sets[index]!.id);
  const folderClash = sets.map((_, i) => clashes(folders, i));
  const fileClash = sets.map((_, i) => clashes(bases, i));
  const units = sets.map(() => 6);

  const pathOf = (i: number, extra = '') => {
    const suffix = variableSetIdSuffix(sets[i]!.id, units[i]);
    const folder = folderClash[i] ? `${folders[i]}_${suffix}` : folders[i];
    const file = fileClash[i] ? `${bases[i]}_${suffix}` : bases[i];
    return `${VARIABLES_DIR}/${folder}/${file}${extra}${VARIABLE_FILE_SUFFIX}`;
  };

  for (;;) {
    const paths = sets.map((_, i) => pathOf(i));
    const groups = collisions(paths, sets);
    if (groups.length === 0) return paths;
    let progressed = false;
    for (const group of groups) {
      for (const i of group) {
        if ((folderClash[i] || fileClash[i]) && units[i]! < sets[i]!.id.length) {
          units[i]! += 1;
          progressed = true;
        }
      }
    }
    if (progressed) continue;
    // Nothing left to extend: number the later sets of each shared path.
    const taken = new Set(paths);
    for (const group of groups) {
      const firstId = sets[group[0]!]!.id;
      const numbered = new Map<string, string>();
      for (const i of group) {
        const id = sets[i]!.id;
        if (id === firstId) continue;
        let path = numbered.get(id);
        for (let n = 2; path === undefined; n += 1) {
          const candidate = pathOf(i, `_${n}`);
          if (!taken.has(candidate)) path = candidate;
        }
        taken.add(path);
        numbered.set(id, path);
        paths[i] = path;
      }
    }
    return paths;
  }
}

/** Indexes of sets (with different ids) that share a path, grouped by path, in list order. */
function collisions(paths: string[], sets: readonly NamedSet[]): number[][] {
  const byPath = new Map<string, number[]>();
  paths.forEach((path, i) => {
    const list = byPath.get(path);
    if (list) list.push(i);
    else byPath.set(path, [i]);
  });
  const groups: number[][] = [];
  for (const list of byPath.values()) {
    if (list.length > 1 && new Set(list.map((i) => sets[i]!.id)).size > 1) groups.push(list);
  }
  return groups;
}

/** The path of one set among all sets of the project. */
export function variableSetFilePath(set: NamedSet, allSets: readonly NamedSet[]): string {
  let index = allSets.indexOf(set);
  let list = allSets;
  if (index < 0) index = allSets.findIndex((other) => other.id === set.id && other.name === set.name);
  if (index < 0) {
    list = [...allSets, set];
    index = list.length - 1;
  }
  return variableSetFilePaths(list)[index]!;
}
