import { fs, paths } from '../../bridge';

/**
 * The default output folder of file runs: "Parvula" in the user's Downloads folder, created
 * when missing. Gives null when any step fails; the caller then leaves its folder empty.
 */
export async function defaultOutputFolder(): Promise<string | null> {
  try {
    const downloads = await paths.downloadDir();
    const folder = await paths.join(downloads, 'Parvula');
    if (!(await fs.exists(folder))) await fs.mkdir(folder, true);
    return folder;
  } catch {
    return null;
  }
}
