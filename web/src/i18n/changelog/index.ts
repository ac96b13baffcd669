// The changelog texts shown on the help page, bundled as plain Markdown.

import englishChangelog from './CHANGELOG.en.md?raw';
import hungarianChangelog from './CHANGELOG.hu.md?raw';

export { englishChangelog, hungarianChangelog };

/** The Hungarian changelog for a language code beginning with "hu", the English one otherwise. */
export function changelogForLanguage(language: string | undefined): string {
  return language?.startsWith('hu') ? hungarianChangelog : englishChangelog;
}
