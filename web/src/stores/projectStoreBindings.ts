/**
 * The real services of the project store: the page's project storage, one
 * writer queue and one change detector for the page, the asset URL cache and
 * the file dialogs. The frame calls `bindDefaultProjectStoreServices()` once
 * at start-up; tests bind their own storage with `createProjectStoreServices`.
 */
import { i18n } from '@/i18n';
import {
  assetFolderFileNames,
  cacheAssetUrl,
  diskFingerprint,
  exchangeFileStem,
  ExternalChangeDetector,
  forgetAssetUrls,
  forgetProjectAssetUrls,
  getProjectStorage,
  projectFingerprint,
  ProjectWriterQueue,
  sameStructure,
  saveTextFileAs,
  type ProjectStorage,
} from '@/lib/persistence';
import { registerMcpWithEditors } from '@/lib/mcp/editorRegistration';
import { bindProjectStoreServices, type ProjectStoreServices } from './projectStoreServices';

export function createProjectStoreServices(storage: ProjectStorage = getProjectStorage()): ProjectStoreServices {
  return {
    storage,
    writers: new ProjectWriterQueue(),
    detector: new ExternalChangeDetector(),
    diskFingerprint,
    projectFingerprint,
    sameStructure,
      forgetAssetUrls,
    forgetProjectAssetUrls,
    listAssetDir: assetFolderFileNames,
    cacheAssetUrl,
    createObjectUrl: (bytes, mimeType) => URL.createObjectURL(new Blob([bytes as BlobPart], { type: mimeType })),
    saveTextFileAs: (title, name, text) => saveTextFileAs(title, name, text),
    exchangeFileStem,
    translate: (key) => i18n.t(key),
    registerProjectMcpServer: (folder) => registerMcpWithEditors(folder),
  };
}

export function bindDefaultProjectStoreServices(): ProjectStoreServices {
  const services = createProjectStoreServices();
  bindProjectStoreServices(services);
  return services;
}
