// String tables bundled into the front end: one JSON file per top-level
// section under locales/<language>/, merged into one tree per language.

export type StringTable = Record<string, unknown>;

type TableFiles = Record<string, StringTable>;

const englishFiles = import.meta.glob<StringTable>('./locales/en/*.json', {
  eager: true,
  import: 'default',
});

// The Hungarian tables hold the same keys as the English ones; a key they
// ever lack falls back to English.
const hungarianFiles = import.meta.glob<StringTable>('./locales/hu/*.json', {
  eager: true,
  import: 'default',
});

/** Joins the per-section files of one language into one table; the file name is the section. */
export function tableFromFiles(files: TableFiles): StringTable {
  const table: StringTable = {};
  for (const [path, content] of Object.entries(files)) {
    const match = /([^/]+)\.json$/.exec(path);
    if (!match) throw new Error(`Not a string-table file: ${path}`);
    const section = match[1];
    if (Object.prototype.hasOwnProperty.call(table, section)) {
      throw new Error(`Duplicate string-table section: ${section}`);
    }
    table[section] = content;
  }
  return table;
}

export const englishTable: StringTable = tableFromFiles(englishFiles);
export const hungarianTable: StringTable = tableFromFiles(hungarianFiles);
