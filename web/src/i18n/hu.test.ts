import { afterEach, describe, expect, it } from 'vitest';
import { englishTable, hungarianTable } from './resources';
import { changeLanguage, createI18n, i18n } from './index';

/** Flattens a table into dot paths; a list counts as one leaf. */
function flatten(node: unknown, prefix = '', out = new Map<string, unknown>()): Map<string, unknown> {
  if (node !== null && typeof node === 'object' && !Array.isArray(node)) {
    for (const [name, child] of Object.entries(node as Record<string, unknown>)) {
      flatten(child, prefix ? `${prefix}.${name}` : name, out);
    }
  } else {
    out.set(prefix, node);
  }
  return out;
}

/** The placeholder names a value uses (lists and records included), sorted, with repeats. */
function placeholders(value: unknown): string[] {
  return [...JSON.stringify(value).matchAll(/\{\{(\w+)\}\}/g)].map((match) => match[1]).sort();
}

const english = flatten(englishTable);
const hungarian = flatten(hungarianTable);

afterEach(async () => {
  await changeLanguage('en');
});

describe('Hungarian table', () => {
  it('holds exactly the English key set, section files included', () => {
    expect(hungarian.size).toBe(1954);
    expect([...hungarian.keys()].sort()).toEqual([...english.keys()].sort());
    expect(Object.keys(hungarianTable).sort()).toEqual(Object.keys(englishTable).sort());
  });

  it('has no empty value and no value that only repeats its key', () => {
    const bad: string[] = [];
    for (const [key, value] of hungarian) {
      const texts = typeof value === 'string' ? [value] : JSON.stringify(value).match(/"(?:[^"\\]|\\.)*"/g) ?? [];
      if (texts.length === 0 || texts.some((text) => text.replace(/"/g, '').trim() === '')) bad.push(key);
      if (value === key || value === key.split('.').pop()) bad.push(key);
    }
    expect(bad).toEqual([]);
  });

  it('keeps the placeholders of every English value', () => {
    const differing = [...english]
      .filter(([key, value]) => placeholders(value).join() !== placeholders(hungarian.get(key)).join())
      .map(([key]) => key);
    expect(differing).toEqual([]);
  });

  it('has the lists as lists of the same length and shape, with the tool names unchanged', () => {
    for (const [key, value] of english) {
      if (!Array.isArray(value)) {
        expect(typeof hungarian.get(key), key).toBe(typeof value);
        continue;
      }
      const local = hungarian.get(key);
      expect(Array.isArray(local), key).toBe(true);
      expect((local as unknown[]).length, key).toBe(value.length);
      value.forEach((item, index) => {
        const localItem = (local as unknown[])[index];
        if (typeof item === 'string') {
          expect(typeof localItem, `${key}[${index}]`).toBe('string');
        } else {
          const record = item as { name: string };
          const localRecord = localItem as { name: string; desc: string };
          expect(Object.keys(localRecord).sort()).toEqual(Object.keys(record).sort());
          expect(localRecord.name).toBe(record.name);
          expect(localRecord.desc.trim()).not.toBe('');
        }
      });
    }
  });

  it('gives both plural forms wherever English has them', () => {
    const pluralKeys = [...english.keys()].filter((key) => /_(one|other)$/.test(key));
    expect(pluralKeys).toHaveLength(94);
    for (const key of pluralKeys) expect(typeof hungarian.get(key), key).toBe('string');
  });

  it('keeps the texts given word for word', () => {
    expect(hungarian.get('help.tabs.manual')).toBe('Felhasználói kézikönyv');
    expect(hungarian.get('settings.general.languages.en')).toBe('English');
    expect(hungarian.get('settings.general.languages.hu')).toBe('Magyar');
    expect(hungarian.get('app.name')).toBe('Quillmark');
  });

  it('keeps shortcut names as they are', () => {
    for (const key of ['undoRedo.undo', 'undoRedo.redo', 'assets.textEditor.saveHint']) {
      const shortcut = /Ctrl\+\w/.exec(english.get(key) as string)?.[0];
      expect(shortcut, key).toBeDefined();
      expect(hungarian.get(key) as string, key).toContain(shortcut);
    }
  });
});

describe('looking up in Hungarian', () => {
  it('switches the shown texts to Hungarian and back', async () => {
    await changeLanguage('hu');
    expect(i18n.t('help.tabs.manual')).toBe('Felhasználói kézikönyv');
    expect(i18n.t('settings.general.languages.en')).toBe('English');
    expect(i18n.t('settings.general.languages.hu')).toBe('Magyar');
    await changeLanguage('en');
    expect(i18n.t('help.tabs.manual')).toBe('User manual');
  });

  it.each([
    ['git.changes', { count: 1 }, '1 módosított fájl'],
    ['git.changes', { count: 3 }, '3 módosított fájl'],
    ['story.summary', { count: 2 }, '2 történetkártya'],
    ['app.version', { version: '0.8.1' }, 'v0.8.1 — béta'],
    ['entities.filters.shownCount', { shown: 2, total: 7 }, '2 / 7 látható'],
    ['launcher.openDialog.errorOpen', { name: '<X>' }, '„<X>” nem nyitható meg. Lehet, hogy a projekt hiányzik, vagy érvénytelen hivatkozásokat tartalmaz.'],
  ])('%s with %o gives %s', async (key, values, expected) => {
    await changeLanguage('hu');
    expect(i18n.t(key, values)).toBe(expected);
  });

  it('answers every key from the Hungarian table itself', async () => {
    await changeLanguage('hu');
    const fromElsewhere: string[] = [];
    for (const key of english.keys()) {
      const plural = /^(.*)_(one|other)$/.exec(key);
      const lookups: [string, Record<string, unknown>][] = plural
        ? [[plural[1], { count: plural[2] === 'one' ? 1 : 5 }]]
        : [[key, { returnObjects: true }]];
      for (const [lookup, options] of lookups) {
        const details = i18n.t(lookup, { ...options, returnDetails: true }) as unknown as {
          usedLng: string;
          usedKey: string;
        };
        if (details.usedLng !== 'hu') fromElsewhere.push(`${lookup} (${details.usedLng})`);
      }
    }
    expect(fromElsewhere).toEqual([]);
  });

  it('reaches no missing-key handler with the Hungarian table alone', () => {
    const alone = createI18n({ hu: hungarianTable });
    const missing: string[] = [];
    alone.options.saveMissing = true;
    alone.options.missingKeyHandler = (_languages, _namespace, key) => {
      missing.push(key);
    };
    void alone.changeLanguage('hu');
    // The handler itself must work, or the check below proves nothing.
    alone.t('help.tabs.noSuchTab');
    expect(missing).toEqual(['help.tabs.noSuchTab']);
    missing.length = 0;
    for (const key of english.keys()) {
      const plural = /^(.*)_(one|other)$/.exec(key);
      if (plural) alone.t(plural[1], { count: plural[2] === 'one' ? 1 : 5 });
      else alone.t(key, { returnObjects: true });
    }
    expect(missing).toEqual([]);
  });

  it('reads the four lists whole in Hungarian', async () => {
    await changeLanguage('hu');
    const tools = i18n.t('help.mcpGuide.tools', { returnObjects: true }) as { name: string; desc: string }[];
    expect(tools).toHaveLength(12);
    expect(tools[0]).toEqual({
      name: 'get_project_summary',
      desc: 'A projekt áttekintése: folyamatok, entitássablonok, változók és darabszámok.',
    });
    const lengths = ['prerequisites', 'sync', 'tips'].map(
      (group) => (i18n.t(`help.mcpGuide.${group}.items`, { returnObjects: true }) as string[]).length,
    );
    expect(lengths).toEqual([4, 3, 2]);
  });
});
