/** The demo project folder read the way the app reads a folder (files in name order). */
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import type { Project } from '@/lib/model/types';
import { projectFromFiles } from '@/lib/persistence/projectFiles';

export const DEMO_FOLDER = path.resolve(__dirname, '../../../../../demo-projects/QuillmarkDemo');

export function demoProjectFiles(): Map<string, string> {
  const files = new Map<string, string>();
  const walk = (rel: string) => {
    for (const name of readdirSync(path.join(DEMO_FOLDER, rel)).sort()) {
      const child = rel ? `${rel}/${name}` : name;
      if (statSync(path.join(DEMO_FOLDER, child)).isDirectory()) walk(child);
      else if (name.endsWith('.json')) files.set(child, readFileSync(path.join(DEMO_FOLDER, child), 'utf8'));
    }
  };
  walk('');
  return files;
}

export function demoProject(): Project {
  return projectFromFiles(demoProjectFiles());
}

export const DEMO_MAIN_FLOW_ID = 'flow_2007b0b8-2062-44a0-aba0-602805dc4e14';
export const DEMO_TRUST_ID = 'var_3925a9e3-0af1-40d9-a65f-ad66214c9881';
