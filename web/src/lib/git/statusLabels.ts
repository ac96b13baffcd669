/** Names the project records behind the changed files of a status. */
import type { Project } from '@/lib/model';
import { entityDisplayName } from '@/lib/model/entities';
import { ProjectLayout } from '@/lib/persistence/layout';
import { variableSetFilePath } from '@/lib/persistence/variableSetFiles';

type Translate = (key: string) => string;

const RECORD_FILE = /^(flows|sketches|templates|entities)\/([^/]+)\.json$/;

function recordName(project: Project, folder: string, id: string): { name: string | undefined; id: string } {
  const { data } = project;
  switch (folder) {
    case 'flows':
      return { name: Object.hasOwn(data.flows, id) ? data.flows[id]?.name : undefined, id };
    case 'sketches':
      return { name: Object.hasOwn(data.sketches, id) ? data.sketches[id]?.name : undefined, id };
    case 'templates':
      return { name: data.entityTemplates.find((template) => template.id === id)?.name, id };
    default: {
      const entity = data.entities.find((candidate) => candidate.id === id);
      if (!entity) return { name: undefined, id };
      const template = data.entityTemplates.find((candidate) => candidate.id === entity.templateId);
      return { name: entityDisplayName(entity, template), id };
    }
  }
}

/** A label for the file, or null when no record names it (or its name is only its id). */
export function statusEntryDisplayName(path: string, project: Project | null, t: Translate): string | null {
  if (!project) return null;
  const file = path.replace(/\\/g, '/');
  const shown = (name: string | undefined, id = ''): string | null => {
    const trimmed = typeof name === 'string' ? name.trim() : '';
    return trimmed !== '' && trimmed !== id ? trimmed : null;
  };
  if (file === ProjectLayout.manifest) return shown(project.meta.name, project.meta.id);
  if (file === ProjectLayout.storyCards) return t('git.fileLabels.storyBoard');
  if (file === ProjectLayout.assets) return t('git.fileLabels.assetLibrary');
  if (file === ProjectLayout.assetFolders) return t('git.fileLabels.assetFolders');
  if (file === ProjectLayout.documentFolders) return t('git.fileLabels.documentFolders');
  const record = RECORD_FILE.exec(file);
  if (record) {
    const { name, id } = recordName(project, record[1], record[2]);
    return shown(name, id);
  }
  const sets = project.data.variableSets;
  const set = sets.find((candidate) => variableSetFilePath(candidate, sets) === file);
  if (set) return shown(set.name, set.id);
  const asset = project.data.assets.find((candidate) => candidate.filePath === file);
  if (asset) return shown(asset.name, asset.id);
  return null;
}
