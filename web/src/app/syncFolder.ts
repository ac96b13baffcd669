/** Whether a project folder lies inside a file-sync service's folder, and which. */

export type SyncProvider = 'dropbox' | 'onedrive' | 'icloud' | 'google_drive' | 'box';

const RULES: { provider: SyncProvider; part?: RegExp; anywhere?: string }[] = [
  { provider: 'dropbox', part: /^(dropbox( *\((personal|team|business)\))?|\.dropbox\.cache)$/ },
  { provider: 'onedrive', part: /^onedrive([ -].*)?$/ },
  { provider: 'icloud', part: /^icloud( *drive)?$/ },
  { provider: 'google_drive', part: /^(google drive|my drive)$/, anywhere: '/library/cloudstorage/googledrive-' },
  { provider: 'box', part: /^box( *sync)?$/ },
];

export function detectSyncFolderProvider(folder: string | null | undefined): SyncProvider | null {
  if (!folder) return null;
  const path = folder.replace(/\\/g, '/').toLowerCase();
  const parts = path.split('/');
  for (const rule of RULES) {
    if (rule.part && parts.some((part) => rule.part!.test(part))) return rule.provider;
    if (rule.anywhere && path.includes(rule.anywhere)) return rule.provider;
  }
  return null;
}
