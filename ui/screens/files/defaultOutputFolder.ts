import { paths } from '../../bridge';

/**
 * The default output folder of file runs: "Parvula" in the user's Downloads folder, created
 * when missing (by the shell, in one call). Gives null when that fails; the caller then leaves
 * its folder empty.
 */
export async function defaultOutputFolder(): Promise<string | null> {
  try {
    return await paths.defaultOutputFolder();
  } catch {
    return null;
  }
}
