/** The launcher's message for a project that could not be opened. */
import type { TFunction } from 'i18next';
import { isProjectFileError, MAX_RECORD_DEPTH, MAX_RECORD_FILE_BYTES } from '@/lib/persistence/recordLimits';

export function openErrorText(t: TFunction, name: string, failure: unknown): string {
  if (isProjectFileError(failure)) {
    if (failure.code === 'PROJECT_FILE_TOO_LARGE') {
      return t('launcher.openDialog.errorTooLarge', { name, path: failure.file ?? '', limit: MAX_RECORD_FILE_BYTES / (1024 * 1024) });
    }
    if (failure.file === null) return t('launcher.openDialog.errorTooDeepStored', { name, limit: MAX_RECORD_DEPTH });
    return t('launcher.openDialog.errorTooDeep', { name, path: failure.file, limit: MAX_RECORD_DEPTH });
  }
  return t('launcher.openDialog.errorOpen', { name });
}
