/** One recent project on the start page: open it, copy its folder path, or remove it. */
import { useTranslation } from 'react-i18next';
import { Copy, Folder, X } from 'lucide-react';
import { formatUpdatedAt } from '@/lib/launcher';
import type { ProjectListEntry } from '@/lib/persistence/storageTypes';

export interface RecentProjectTileProps {
  entry: ProjectListEntry;
  copied: boolean;
  onOpen: () => void;
  onCopyPath: () => void;
  onRemove: () => void;
}

export function RecentProjectTile({ entry, copied, onOpen, onCopyPath, onRemove }: RecentProjectTileProps) {
  const { t } = useTranslation();
  const removeLabel = t('launcher.removeRecent.removeFromRecent');
  return (
    <li className="qm-launcher-tile" data-project-id={entry.id}>
      <button type="button" className="qm-launcher-tile-open" onClick={onOpen}>
        <Folder size={20} aria-hidden="true" className="qm-launcher-tile-icon" />
        <span className="qm-launcher-tile-text">
          <span className="qm-launcher-tile-name">{entry.name}</span>
          <span className="qm-launcher-tile-date">{formatUpdatedAt(entry.updatedAt)}</span>
        </span>
      </button>
      {entry.path ? (
        <button
          type="button"
          className="qm-launcher-tile-path"
          title={entry.path}
          aria-label={`Copy project path: ${entry.path}`}
          onClick={onCopyPath}
        >
          <Copy size={12} aria-hidden="true" />
          <span className="qm-launcher-tile-path-text">{copied ? 'Copied' : entry.path}</span>
        </button>
      ) : null}
      <button type="button" className="qm-icon-button qm-launcher-tile-remove" aria-label={removeLabel} title={removeLabel} onClick={onRemove}>
        <X size={14} aria-hidden="true" />
      </button>
    </li>
  );
}
