import { describe, expect, it } from 'vitest';
import { changelogForLanguage, englishChangelog, hungarianChangelog } from './index';

const RELEASES: [string, string][] = [
  ['0.8.1', '2026-09-18'],
  ['0.8.0', '2026-09-15'],
  ['0.6.0', '2026-09-13'],
  ['0.5.8', '2026-08-08'],
  ['0.5.7', '2026-08-08'],
  ['0.5.6', '2026-08-08'],
  ['0.5.5', '2026-08-08'],
  ['0.5.4', '2026-07-21'],
  ['0.5.3', '2026-07-20'],
  ['0.5.1', '2026-07-17'],
  ['0.5.0', '2026-07-15'],
  ['0.4.4', '2026-07-12'],
  ['0.4.3', '2026-07-10'],
  ['0.4.2', '2026-07-07'],
  ['0.4.1', '2026-07-06'],
  ['0.4.0', '2026-07-06'],
  ['0.3.4', '2026-07-05'],
  ['0.3.3', '2026-07-05'],
  ['0.3.2', '2026-07-02'],
  ['0.3.1', '2026-07-01'],
  ['0.3.0', '2026-07-01'],
  ['0.2.2', '2026-07-01'],
  ['0.2.1', '2026-06-30'],
  ['0.2.0', '2026-06-25'],
  ['0.1.1', '2026-06-25'],
  ['0.1.0', '2026-01-15'],
];

interface Release {
  heading: string;
  sections: { name: string; entries: number }[];
}

/** Reads the release headings and, per release, its sub-sections with their number of entries. */
function outline(text: string): Release[] {
  const releases: Release[] = [];
  for (const line of text.split('\n')) {
    if (line.startsWith('## ')) releases.push({ heading: line, sections: [] });
    else if (line.startsWith('### ')) releases.at(-1)!.sections.push({ name: line.slice(4), entries: 0 });
    else if (line.startsWith('- ')) releases.at(-1)!.sections.at(-1)!.entries += 1;
  }
  return releases;
}

const CASES = [
  ['English', englishChangelog, '# Changelog', ['Added', 'Changed', 'Fixed']],
  ['Hungarian', hungarianChangelog, '# Verziótörténet', ['Hozzáadva', 'Módosítva', 'Javítva']],
] as const;

describe('changelogs', () => {
  it.each(CASES)('%s: title line, the two conventions named, releases newest first', (_, text, title, names) => {
    expect(text.split('\n')[0]).toBe(title);
    expect(text).toContain('[Keep a Changelog](');
    expect(text).toContain('[Semantic Versioning](');
    const releases = outline(text);
    expect(releases.map((release) => release.heading)).toEqual(
      RELEASES.map(([version, date]) => `## [${version}] — ${date}`),
    );
    for (const release of releases) {
      expect(release.sections.length, release.heading).toBeGreaterThan(0);
      const order = release.sections.map((section) => names.indexOf(section.name as never));
      expect(order.every((index) => index >= 0), release.heading).toBe(true);
      expect([...order].sort(), release.heading).toEqual(order);
      for (const section of release.sections) expect(section.entries, release.heading).toBeGreaterThan(0);
    }
    // Plain lines only: no tabs, no trailing blanks, one closing newline.
    expect(text).not.toMatch(/[\t]| +\n/);
    expect(text.endsWith('\n') && !text.endsWith('\n\n')).toBe(true);
  });

  it('mirrors the English changelog entry for entry in Hungarian', () => {
    const toEnglish: Record<string, string> = { Hozzáadva: 'Added', Módosítva: 'Changed', Javítva: 'Fixed' };
    const hungarian = outline(hungarianChangelog).map((release) => ({
      heading: release.heading,
      sections: release.sections.map((section) => ({ ...section, name: toEnglish[section.name] })),
    }));
    expect(hungarian).toEqual(outline(englishChangelog));
  });

  it.each([
    ['hu', '# Verziótörténet'],
    ['hu-HU', '# Verziótörténet'],
    ['en', '# Changelog'],
    ['de', '# Changelog'],
    [undefined, '# Changelog'],
  ])('language %s shows the changelog beginning %s', (language, first) => {
    expect(changelogForLanguage(language).startsWith(`${first}\n`)).toBe(true);
  });
});
