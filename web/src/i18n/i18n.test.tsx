import { afterEach, describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { I18nextProvider, useTranslation } from 'react-i18next';
import keysText from './keys.txt?raw';
import quoted from './quotedEnglish.fixture.json';
import { englishTable, hungarianTable, tableFromFiles, type StringTable } from './resources';
import { changeLanguage, createI18n, currentLanguage, i18n } from './index';

const LIST_KEYS = [
  'help.mcpGuide.prerequisites.items',
  'help.mcpGuide.sync.items',
  'help.mcpGuide.tips.items',
  'help.mcpGuide.tools',
] as const;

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

const checkedInKeys = keysText.split('\n').filter((line) => line.length > 0);
const english = flatten(englishTable);

afterEach(async () => {
  await changeLanguage('en');
});

describe('key set', () => {
  it('the English tree holds exactly the checked-in keys', () => {
    expect(checkedInKeys).toHaveLength(1954);
    expect(new Set(checkedInKeys).size).toBe(checkedInKeys.length);
    expect([...english.keys()].sort()).toEqual([...checkedInKeys].sort());
    expect(Object.keys(englishTable)).toHaveLength(33);
  });

  it('has 1950 texts and the four lists', () => {
    const lists = [...english].filter(([, value]) => Array.isArray(value)).map(([key]) => key);
    expect(lists.sort()).toEqual([...LIST_KEYS].sort());
    const texts = [...english.values()].filter((value) => typeof value === 'string');
    expect(texts).toHaveLength(1950);
  });

  it('gives every plural base both forms, for every pair in use', () => {
    const keys = new Set(english.keys());
    const bases = new Set<string>();
    for (const key of keys) {
      const match = /^(.*)_(one|other)$/.exec(key);
      if (!match) continue;
      bases.add(match[1]);
      expect(keys.has(`${match[1]}_one`), `${match[1]}_one`).toBe(true);
      expect(keys.has(`${match[1]}_other`), `${match[1]}_other`).toBe(true);
      expect(keys.has(match[1]), `${match[1]} must have no entry of its own`).toBe(false);
    }
    expect([...bases].sort()).toEqual(
      [
        'ai.chat.historyMessages',
        'ai.chat.mcpActive',
        'ai.chat.mcpToolsReady',
        'ai.flowBranch.previewSummary',
        'ai.flowBuild.mcpServersConnected',
        'ai.flowBuild.previewSummary',
        'ai.simulatedPlayer.issueCount',
        'ai.simulatedPlayer.morePaths',
        'ai.simulatedPlayer.pathCount',
        'app.skippedLinks',
        'assets.uploadedElsewhere',
        'dialogueImport.sceneLines',
        'engineExport.assetsCopied',
        'engineExport.filesWritten',
        'engineExport.liveSync.running',
        'engineExport.sanitizedEdges',
        'engineExport.skippedAssets',
        'flow.canvas.canvasPackage.importedCanvases',
        'flow.canvas.canvasPackage.importedCards',
        'flow.canvas.canvasPackage.importedEntities',
        'flow.canvas.canvasPackage.importedVariables',
        'flow.clipboard.boundaryWarning',
        'flow.copilot.mcpActive',
        'flow.dialogue.linesBadge',
        'flow.dialogue.linesShort',
        'flow.dialogue.sceneCastShort',
        'flow.groupDelete.message',
        'flow.nestedBadge',
        'flow.sketch.elementCount',
        'git.changes',
        'git.merge.addedCards',
        'git.merge.linksLeft',
        'git.merge.mergedCount',
        'git.merge.nudgedCards',
        'git.merge.remainingCount',
        'git.merge.strokePoints',
        'git.pendingChanges',
        'git.syncStatus.ahead',
        'git.syncStatus.behind',
        'launcher.removeRecent.warningKeeps',
        'mcp.settings.importDone',
        'mcp.settings.testOk',
        'remoteGitUpdate.body',
        'sketches.inspector.title',
        'sketches.summary',
        'story.summary',
        'variables.summary',
      ].sort(),
    );
  });
});

describe('English texts', () => {
  it('has no empty text and no text that only repeats its key', () => {
    const quotedTexts: Record<string, string> = { ...quoted.keyed, ...quoted.screen };
    for (const [key, value] of english) {
      if (typeof value !== 'string') continue;
      expect(value.trim(), key).not.toBe('');
      expect(value, key).not.toBe(key);
      // A text may equal its own last name ("cycle", "key") only where that is the wording given.
      if (value === key.split('.').pop()) expect(quotedTexts[key], key).toBe(value);
    }
  });

  it('uses only the known placeholder names, each well formed', () => {
    const names = new Set(
      ('addedSide assetName assets auto branch choiceLabel closeError clueLabel count date deletedSide ' +
        'detail displayName domains edgeId entities entityName error fallback files flows from handle id ' +
        'index kind label limit message modifier name names nodeId nodes owner path percent port provider ' +
        'qualified reason remaining row server shown source sourceId speaker target targetId taskLabel ' +
        'template templateName time title to tool tools total url varName variables version').split(' '),
    );
    for (const [key, value] of english) {
      if (typeof value !== 'string') continue;
      const opened = value.split('{{').length - 1;
      const wellFormed = [...value.matchAll(/\{\{(\w+)\}\}/g)];
      expect(wellFormed.length, `${key}: ${value}`).toBe(opened);
      for (const [, name] of wellFormed) expect(names.has(name), `${key}: {{${name}}}`).toBe(true);
    }
  });

  it('matches every quoted text byte for byte', () => {
    const pairs = { ...quoted.keyed, ...quoted.screen };
    expect(Object.keys(pairs).length).toBeGreaterThan(1500);
    const mismatches = Object.entries(pairs).filter(([key, text]) => english.get(key) !== text);
    expect(mismatches).toEqual([]);
  });

  it('keeps typographic characters as Unicode and quotes as plain characters', () => {
    expect(i18n.t('launcher.openDialog.errorOpen', { name: 'X' })).toBe(
      'Could not open “X”. The project may be missing or contain invalid references.',
    );
    expect(i18n.t('sketches.usage.open.flowNode', { name: 'Map' })).toBe('Open "Map" in the flow');
    expect(i18n.t('settings.flow.modifiers.meta')).toBe('Cmd (⌘)');
    expect(i18n.t('autosave.status.saving')).toBe('Saving...');
    expect(i18n.t('entities.bulkImport.pastePlaceholder')).toBe('id,name,age\n,Alice,32');
  });
});

describe('lists', () => {
  it('reads the four lists whole, with their lengths', () => {
    const lengths = LIST_KEYS.map((key) => {
      const value = i18n.t(key, { returnObjects: true }) as unknown;
      expect(Array.isArray(value), key).toBe(true);
      return (value as unknown[]).length;
    });
    expect(lengths).toEqual([4, 3, 2, 12]);
    for (const key of LIST_KEYS.slice(0, 3)) {
      for (const item of i18n.t(key, { returnObjects: true }) as unknown[]) {
        expect(typeof item === 'string' && item.trim() !== '', key).toBe(true);
      }
    }
  });

  it('lists the twelve MCP tools in order, each with a description', () => {
    const tools = i18n.t('help.mcpGuide.tools', { returnObjects: true }) as { name: string; desc: string }[];
    expect(tools.map((tool) => tool.name)).toEqual([
      'get_project_summary',
      'list_flows / get_flow',
      'get_node_kind_reference',
      'add_dialogue_node / add_flow_container',
      'add_task_node / add_clue_node / add_puzzle_node',
      'add_condition_node / add_instruction_node / add_hub_node',
      'add_trigger_node / add_inventory_node / add_timer_node / add_audio_node',
      'add_output_pin_node',
      'connect_nodes / delete_edge',
      'list_entity_templates / add_entity_template',
      'list_entities / add_entity',
      'get_variables / add_variable_set / add_variable',
    ]);
    for (const tool of tools) {
      expect(Object.keys(tool).sort()).toEqual(['desc', 'name']);
      expect(tool.desc.trim()).not.toBe('');
    }
  });
});

describe('lookup', () => {
  it.each([
    ['usage.used', { count: 3 }, 'Used: 3'],
    ['git.changes', { count: 1 }, '1 changed file'],
    ['git.changes', { count: 2 }, '2 changed files'],
    ['git.changes', { count: 0 }, '0 changed files'],
    ['remoteGitUpdate.body', { count: 1 }, '1 update is available from cloud backup.'],
    ['sketches.inspector.title', { count: 5 }, '5 selected'],
    ['app.version', { version: '0.8.1' }, 'v0.8.1 — Beta'],
    ['entities.filters.shownCount', { shown: 2, total: 7 }, '2 of 7 shown'],
    ['help.tabs.manual', {}, 'User manual'],
  ])('%s with %o gives %s', (key, values, expected) => {
    expect(i18n.t(key, values)).toBe(expected);
  });

  it('shows a key that no table holds as its own path', () => {
    expect(i18n.t('help.tabs.noSuchTab')).toBe('help.tabs.noSuchTab');
    expect(i18n.t('nothing.here: at all')).toBe('nothing.here: at all');
  });

  it('inserts values without escaping, and React renders them as text', () => {
    expect(i18n.t('git.branchLabel', { branch: '<b>' })).toBe('Branch: <b>');
    function Label() {
      const { t } = useTranslation();
      return <span>{t('git.branchLabel', { branch: '<b>' })}</span>;
    }
    const html = renderToStaticMarkup(
      <I18nextProvider i18n={i18n}>
        <Label />
      </I18nextProvider>,
    );
    expect(html).toBe('<span>Branch: &lt;b&gt;</span>');
  });

  it('treats a missing and a null entry alike: current language, then English, then the key', () => {
    const tables: Record<'en' | 'hu', StringTable> = {
      en: { demo: { a: 'A en', b: 'B en', c: 'C en', n_one: '{{count}} item', n_other: '{{count}} items' } },
      hu: { demo: { a: 'A hu', b: null, n_one: '{{count}} elem', n_other: '{{count}} elem' } },
    };
    const local = createI18n(tables);
    void local.changeLanguage('hu');
    expect(local.t('demo.a')).toBe('A hu');
    expect(local.t('demo.b')).toBe('B en');
    expect(local.t('demo.c')).toBe('C en');
    expect(local.t('demo.d')).toBe('demo.d');
    expect(local.t('demo.n', { count: 1 })).toBe('1 elem');
    expect(local.t('demo.n', { count: 4 })).toBe('4 elem');
  });
});

describe('current language', () => {
  it('starts in English and switches to Hungarian and back', async () => {
    expect(currentLanguage()).toBe('en');
    await changeLanguage('hu');
    expect(currentLanguage()).toBe('hu');
    expect(i18n.language).toBe('hu');
    // Every key the Hungarian tables do not (yet) hold shows in English.
    const hungarian = flatten(hungarianTable);
    const expected = (hungarian.get('help.tabs.manual') as string | undefined) ?? 'User manual';
    expect(i18n.t('help.tabs.manual')).toBe(expected);
    if (!hungarian.has('usage.used')) expect(i18n.t('usage.used', { count: 2 })).toBe('Used: 2');
    await changeLanguage('en');
    expect(i18n.t('help.tabs.manual')).toBe('User manual');
  });

  it('refuses a language without tables and keeps the current one', async () => {
    await expect(changeLanguage('de' as 'en')).rejects.toThrow('UNSUPPORTED_LANGUAGE: de');
    expect(currentLanguage()).toBe('en');
  });

  it('offers the two languages under their own names', () => {
    expect(i18n.t('settings.general.languages.en')).toBe('English');
    expect(i18n.t('settings.general.languages.hu')).toBe('Magyar');
  });
});

describe('table files', () => {
  it('Hungarian tables, where present, use only English keys', () => {
    const englishKeys = new Set(english.keys());
    const stray = [...flatten(hungarianTable).keys()].filter((key) => !englishKeys.has(key));
    expect(stray).toEqual([]);
  });

  it('names each section after its file and refuses a duplicate', () => {
    expect(tableFromFiles({ './locales/en/app.json': { name: 'Q' } })).toEqual({ app: { name: 'Q' } });
    expect(() =>
      tableFromFiles({ './locales/en/app.json': {}, './other/app.json': {} }),
    ).toThrow('Duplicate string-table section: app');
  });
});
