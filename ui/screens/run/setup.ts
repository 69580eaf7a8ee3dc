import type { CompressionSettings } from '../../bridge';

/** What a file run hands to `setup_files_compression`, carried to the compressing screen. */
export interface FileRunSetup {
  outFolderPath: string;
  filePaths: string[];
  settings: CompressionSettings;
}

/** The file run's setup from the navigation state, or null (a folder run, or nothing usable). */
export function fileRunSetup(value: unknown): FileRunSetup | null {
  if (!value || typeof value !== 'object') return null;
  const { outFolderPath, filePaths, settings } = value as Partial<FileRunSetup>;
  if (typeof outFolderPath !== 'string' || !Array.isArray(filePaths) || !settings || typeof settings !== 'object') {
    return null;
  }
  return { outFolderPath, filePaths, settings };
}
