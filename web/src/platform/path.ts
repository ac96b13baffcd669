/** Folders the shell knows by name, through its path plug-in. */
import { invoke } from './invoke';

/** The full path of a file in the application's resource folder (it need not exist). */
export async function resolveResource(relativePath: string): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory: 'resource', path: relativePath });
}
