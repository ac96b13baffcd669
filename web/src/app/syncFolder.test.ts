import { describe, expect, it } from 'vitest';
import { detectSyncFolderProvider } from './syncFolder';

describe('detectSyncFolderProvider', () => {
  it.each([
    ['/home/ann/Dropbox (Personal)/Game', 'dropbox'],
    ['/home/ann/Dropbox/Game', 'dropbox'],
    ['C:\\Users\\Ann\\Dropbox  (Team)\\Game', 'dropbox'],
    ['/home/ann/.dropbox.cache/x', 'dropbox'],
    ['/home/ann/Dropbox (Family)/Game', null],
    ['/home/ann/MyDropbox/Game', null],
    ['/home/ann/OneDrive/Game', 'onedrive'],
    ['/home/ann/OneDrive - Contoso/Game', 'onedrive'],
    ['/home/ann/OneDriveX/Game', null],
    ['/Users/ann/iCloud Drive/Game', 'icloud'],
    ['/Users/ann/icloud/Game', 'icloud'],
    ['/Users/ann/Google Drive/Game', 'google_drive'],
    ['/Volumes/GoogleDrive/My Drive/Game', 'google_drive'],
    ['/Users/ann/Library/CloudStorage/GoogleDrive-ann@example.com/Game', 'google_drive'],
    ['/home/ann/Box/Game', 'box'],
    ['/home/ann/Box Sync/Game', 'box'],
    ['/home/ann/Boxes/Game', null],
    ['/home/ann/projects/Game', null],
    ['', null],
  ])('%s → %s', (path, provider) => {
    expect(detectSyncFolderProvider(path)).toBe(provider);
  });
});
