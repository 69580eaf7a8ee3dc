import { fs } from './index';

/** Whether a path leads to a folder; false when it cannot be looked at. */
export async function isFolder(path: string): Promise<boolean> {
  try {
    return (await fs.metadata(path))?.isDirectory === true;
  } catch {
    return false;
  }
}
