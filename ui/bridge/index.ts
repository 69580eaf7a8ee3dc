// The only code that talks to `window.parvula`. Everything else goes through the typed calls below.
import type {
  CollectedFiles,
  VideoEncoders,
  CompressionResults,
  CompressionSettings,
  ConfirmOptions,
  EventName,
  EventPayloads,
  FileMetadata,
  FolderStats,
  OpenDialogOptions,
  ParvulaBridge,
  PutBackResult,
  SavedSettings,
  Unlisten,
} from './types';

export type * from './types';
export { emptyResults } from './types';

function bridge(): ParvulaBridge {
  const b = window.parvula;
  if (!b) throw new Error('The application bridge is not available');
  return b;
}

/**
 * Looks `invoke` up at each call (tests and the window tests wrap it) and turns a missing bridge
 * into a rejected promise rather than a throw.
 */
function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(name, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/** A caught failure as text: commands fail with a string, everything else is described. */
export function errorText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  try {
    const json = JSON.stringify(failure);
    return json === undefined ? String(failure) : json;
  } catch {
    return String(failure);
  }
}

export const commands = {
  getFolderSize: (folderPath: string) => invoke<number>('get_folder_size', { folderPath }),
  scanFolder: (folderPath: string) => invoke<FolderStats>('scan_folder', { folderPath }),
  stopFolderScan: () => invoke<null>('stop_folder_scan'),
  setupFilesCompression: (outFolderPath: string, filePaths: string[], settings: CompressionSettings) =>
    invoke<null>('setup_files_compression', { outFolderPath, filePaths, settings }),
  /** Runs the queue; with settings, a folder run uses them instead of the ones it was prepared with. */
  startCompression: (settings?: CompressionSettings) =>
    invoke<CompressionResults>('start_compression', settings ? { settings } : {}),
  stopCompression: () => invoke<null>('stop_compression'),
  /** The last file run's settings, or null when none were kept (or the kept ones were broken). */
  getSavedSettings: () => invoke<SavedSettings | null>('get_saved_settings'),
  /** Remembers the choices as they are made (and the output folder, when given). */
  saveSettings: (settings: CompressionSettings, outFolderPath?: string) =>
    invoke<null>('save_settings', outFolderPath === undefined ? { settings } : { settings, outFolderPath }),
  /** Moves the last run's originals back from the Trash and removes their results. */
  putOriginalsBack: () => invoke<PutBackResult>('put_originals_back'),
  /** Which graphics card encodes videos on this machine, if any (asked once per start). */
  getVideoEncoders: () => invoke<VideoEncoders>('get_video_encoders'),
  /** The supported files under the given files and folders (folders walked), with their sizes. */
  collectFiles: (paths: string[]) => invoke<CollectedFiles>('collect_files', { paths }),
};

export const dialog = {
  open: (options: OpenDialogOptions) => invoke<string | string[] | null>('dialog.open', { ...options }),
  confirm: (options: ConfirmOptions) => invoke<boolean>('dialog.confirm', { ...options }),
};

export const fs = {
  metadata: (path: string) => invoke<FileMetadata>('fs.metadata', { path }),
};

export const paths = {
  /** The default output folder of file runs ("Parvula" in Downloads), created when missing. */
  defaultOutputFolder: () => invoke<string>('path.defaultOutputFolder'),
};

export const opener = {
  openUrl: (url: string) => invoke<null>('opener.openUrl', { url }),
  reveal: (path: string) => invoke<null>('opener.reveal', { path }),
};

export const appWindow = {
  destroy: () => invoke<null>('window.destroy'),
  /** Paths handed over on the command line or by a second start, not yet taken; taking forgets them. */
  openedFiles: () => invoke<string[]>('window.openedFiles'),
};

/** Registers `handler` for an event; resolves with the action that removes it. */
export function listen<E extends EventName>(
  event: E,
  handler: (payload: EventPayloads[E]) => void,
): Promise<Unlisten> {
  try {
    return bridge().listen(event, handler as (payload: unknown) => void);
  } catch (e) {
    return Promise.reject(e);
  }
}
