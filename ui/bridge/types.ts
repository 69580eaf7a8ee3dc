// Records exchanged with the back end, keyed exactly as it writes them.

export interface FolderStats {
  image_count: number;
  video_count: number;
  total_image_size: number;
  total_video_size: number;
  compressed_image_count: number;
  compressed_video_count: number;
  /** Where a run of the folder writes; absent from older records. */
  output_folder?: string;
}

export interface CompressionResults {
  compressed_folder: string;
  original_size: number;
  compressed_size: number;
  compressed_images: number;
  compressed_videos: number;
  copied_files: number;
  copied_files_size: number;
  failed_files: string[];
  time_taken: number;
  /** Why each file of `failed_files` failed, in the same order: the tool's own text. */
  failed_reasons?: string[];
  /** One account per queued file, in queue order; absent from older records. */
  files?: FileAccount[];
  /** How many originals went to the Trash (a run that replaces originals); 0 otherwise. */
  replaced_originals?: number;
  /** Bytes: how much smaller the library became by replacing its originals. */
  space_freed?: number;
  /** Whether `put_originals_back` has something of this run to restore. */
  can_put_back?: boolean;
}

/**
 * What became of one queued file. "kept_original": it was encoded, the result was not smaller,
 * so the original was copied instead. "stopped": a stop interrupted it; "not_started": the run
 * ended before reaching it.
 */
export type FileOutcome = 'compressed' | 'copied' | 'kept_original' | 'failed' | 'stopped' | 'not_started';

export interface FileAccount {
  input: string;
  /** Null where nothing was written. */
  output: string | null;
  original_size: number;
  result_size: number | null;
  outcome: FileOutcome;
  /** For "failed" only: a sentence a person understands. */
  reason: string | null;
  /** Its original went to the Trash and the result took its place. */
  replaced?: boolean;
  /** Why the original had to stay where it was, in words; null otherwise. */
  note?: string | null;
}

/** A record of a run that did nothing; a fresh one each call, so its lists can be filled. */
export function emptyResults(): CompressionResults {
  return {
    compressed_folder: '',
    original_size: 0,
    compressed_size: 0,
    compressed_images: 0,
    compressed_videos: 0,
    copied_files: 0,
    copied_files_size: 0,
    failed_files: [],
    time_taken: 0,
    failed_reasons: [],
    files: [],
  };
}

export interface CompressionProgress {
  file_name: string;
  current: number;
  total: number;
  /** Share of the whole run's estimated work done as this file starts, 0 to 1; absent from older back ends. */
  work_done?: number;
}

/** How far the encode of the video at `current` is, from 0 to 1. */
export interface FileProgress {
  current: number;
  fraction: number;
  /** The whole run's share of work done at this moment, 0 to 1; absent from older back ends. */
  work_done?: number;
}

export type Quality = 'good' | 'great' | 'best';
export type SizeChoice = 'original' | 'reduced' | 'max-3840' | 'max-2560' | 'max-1920';
export type Speed = 'fast' | 'super-fast' | 'ultra-fast';
export type VideoFormat = 'h264' | 'hevc';

export interface CompressionSettings {
  quality: Quality;
  size: SizeChoice;
  speed: Speed;
  /** Keep where a photo or video was taken in its result; otherwise location is removed from every result. */
  keep_location: boolean;
  /** Results take the originals' places; each original goes to the Trash once its result is safe. */
  replace_originals: boolean;
  video_format: VideoFormat;
  /** Let the graphics card encode videos where one was found (absent: yes, where there is one). */
  use_hardware?: boolean;
}

/** What `get_video_encoders` gives: the graphics card that encodes videos, if any. */
export interface VideoEncoders {
  hardware: 'vaapi' | 'nvenc' | null;
}

/** What `put_originals_back` gives: how many came back, and what could not, in words. */
export interface PutBackResult {
  restored: number;
  not_restored: Array<{ path: string; reason: string }>;
}

/** The supported files found under the given files and folders, with their sizes. */
export interface CollectedFiles {
  files: Array<{ path: string; size: number }>;
  /** How many things found were not photos or videos. */
  skipped: number;
  /** Paths given that could not be read (gone, or not allowed), folders whose walk failed too. */
  unreadable: string[];
}

export interface FileMetadata {
  size?: number;
  isFile?: boolean;
  isDirectory?: boolean;
  isSymlink?: boolean;
  modified?: number;
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  title?: string;
}

export type DialogKind = 'info' | 'warning' | 'error';

export interface ConfirmOptions {
  title?: string;
  message: string;
  kind?: DialogKind;
  /** Label of the confirming button; the shell's own when absent. */
  okLabel?: string;
  /** Label of the declining button, the default for Enter and Escape; the shell's own when absent. */
  cancelLabel?: string;
}

/** The settings of the last file run the back end kept; `output_folder` is null once it is gone. */
export interface SavedSettings {
  quality: Quality;
  size: SizeChoice;
  speed: Speed;
  /** Absent from files kept by older versions. */
  keep_location?: boolean;
  replace_originals?: boolean;
  video_format?: VideoFormat;
  output_folder: string | null;
}

/** Payloads of the events the page listens to, by event name. */
export interface EventPayloads {
  'folder-scan:progress': string;
  'compression:progress': CompressionProgress;
  'compression:file-progress': FileProgress;
  'window:close-requested': null;
  'window:drag-enter': { paths?: string[] } | null;
  'window:drag-leave': null;
  'window:drag-drop': { paths?: string[] } | null;
  /** Files handed to the running window ("Open with", a second start). */
  'window:open-files': { paths?: string[] } | null;
}

export type EventName = keyof EventPayloads;

/** Removes a listener; resolves once the shell has forgotten it. */
export type Unlisten = () => Promise<void>;

/** What the shell injects as `window.parvula` before the page runs. */
export interface ParvulaBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    parvula?: ParvulaBridge;
  }
}
