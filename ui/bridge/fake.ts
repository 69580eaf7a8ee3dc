// A stand-in for the shell's bridge in component tests: answers by handler, records every call
// and lets a test emit events to the listeners the page registered.
import {
  emptyResults,
  type CompressionResults,
  type FileAccount,
  type FileOutcome,
  type ParvulaBridge,
  type SavedSettings,
  type Unlisten,
} from './types';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const DOWNLOADS = '/home/user/Downloads';

export class FakeBridge implements ParvulaBridge {
  readonly calls: Call[] = [];
  readonly handlers: Record<string, Handler>;
  /** Files the fake file system knows, by path: their sizes. */
  readonly files = new Map<string, number>();
  /** Folders the fake file system knows. */
  readonly folders = new Set<string>();
  /** What `save_settings` kept last, answered by `get_saved_settings`. */
  saved: SavedSettings | null = null;
  /** The graphics card `get_video_encoders` reports. */
  hardware: 'vaapi' | 'nvenc' | null = null;
  /** Paths waiting to be taken through `window.openedFiles`, as handed over by the shell. */
  openedFiles: string[] = [];
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  /** Events whose registration fails, with the failure. */
  readonly failingListens = new Map<string, unknown>();
  /** Registrations held back until the test releases them. */
  readonly heldListens = new Map<string, Deferred<void>>();

  constructor() {
    this.handlers = {
      'path.defaultOutputFolder': () => `${DOWNLOADS}/Parvula`,
      'fs.metadata': (args) => {
        if (this.folders.has(args.path as string)) {
          return { size: 4096, isFile: false, isDirectory: true, isSymlink: false, modified: 0 };
        }
        const size = this.files.get(args.path as string);
        if (size === undefined) throw 'No such file or directory (os error 2)';
        return { size, isFile: true, isDirectory: false, isSymlink: false, modified: 0 };
      },
      'dialog.open': () => null,
      'dialog.confirm': () => false,
      'opener.openUrl': () => null,
      'opener.reveal': () => null,
      'window.destroy': () => null,
      'window.openedFiles': () => this.openedFiles.splice(0),
      get_saved_settings: () => this.saved,
      save_settings: (args) => {
        const folder = typeof args.outFolderPath === 'string' ? args.outFolderPath : (this.saved?.output_folder ?? null);
        this.saved = { ...(args.settings as Omit<SavedSettings, 'output_folder'>), output_folder: folder };
        return null;
      },
      collect_files: (args) => this.collect(args.paths as string[]),
      get_video_encoders: () => ({ hardware: this.hardware }),
      stop_folder_scan: () => null,
      stop_compression: () => null,
    };
  }

  invoke = async (name: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ name, args });
    const handler = this.handlers[name];
    if (!handler) throw `command ${name} not found`;
    return handler(args);
  };

  listen = async (event: string, handler: (payload: unknown) => void): Promise<Unlisten> => {
    const held = this.heldListens.get(event);
    if (held) await held.promise;
    if (this.failingListens.has(event)) throw this.failingListens.get(event);
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    // Wrap so that registering the same function twice gives two listeners, as in the shell.
    const entry = (payload: unknown) => handler(payload);
    set.add(entry);
    return async () => {
      set.delete(entry);
    };
  };

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** Calls made so far to one name. */
  callsTo(name: string): Call[] {
    return this.calls.filter((c) => c.name === name);
  }

  /** Makes the next calls to `name` wait for the test; returns the pending answer. */
  hold<T = unknown>(name: string): Deferred<T> {
    const d = deferred<T>();
    this.handlers[name] = () => d.promise;
    return d;
  }

  /**
   * What `collect_files` answers: the supported files among the paths and below the folders
   * (in path order within a folder) with their sizes; other files counted as skipped, also
   * unknown ones. A photo or video the fake file system does not know is unreadable.
   */
  collect(paths: string[]): { files: Array<{ path: string; size: number }>; skipped: number; unreadable: string[] } {
    const files: Array<{ path: string; size: number }> = [];
    const unreadable: string[] = [];
    let skipped = 0;
    const take = (path: string) => {
      if (MEDIA.test(path)) files.push({ path, size: this.files.get(path)! });
      else skipped++;
    };
    for (const path of paths) {
      if (this.folders.has(path)) {
        for (const inside of [...this.files.keys()].filter((p) => p.startsWith(`${path}/`)).sort()) take(inside);
      } else if (this.files.has(path)) take(path);
      else if (!MEDIA.test(path)) skipped++;
      else unreadable.push(path);
    }
    return { files, skipped, unreadable };
  }

  /** Adds files to the fake file system with their sizes. */
  addFiles(entries: Record<string, number> | string[], size = 1000): void {
    if (Array.isArray(entries)) for (const p of entries) this.files.set(p, size);
    else for (const [p, s] of Object.entries(entries)) this.files.set(p, s);
  }
}

export function installFakeBridge(): FakeBridge {
  const fake = new FakeBridge();
  window.parvula = fake;
  return fake;
}

/** Takes the bridge away, as in a plain browser outside the application window. */
export function removeBridge(): void {
  delete window.parvula;
}

/** A queued file for `runResults`: its account, with the tool's own text for a failure. */
export interface FakeFile {
  input: string;
  outcome: FileOutcome;
  original_size?: number;
  result_size?: number;
  reason?: string | null;
  tool?: string;
  /** Its original went to the Trash and the result took its place. */
  replaced?: boolean;
  /** Why the original had to stay, in words. */
  note?: string;
}

const VIDEO = /\.(mp4|avi|mov|mpg|mpeg|mkv|webm)$/i;
const MEDIA = /\.(jpg|jpeg|png|webp|heic|mp4|avi|mov|mpg|mpeg|mkv|webm)$/i;

/**
 * The record `start_compression` gives for these files, totals counted as the back end counts
 * them: copies and kept originals are copied files; only compressed files enter both sizes.
 */
export function runResults(queued: FakeFile[], extra: Partial<CompressionResults> = {}): CompressionResults {
  const r: CompressionResults = { ...emptyResults(), compressed_folder: '/home/user/Downloads/Parvula', time_taken: 1 };
  for (const f of queued) {
    const size = f.original_size ?? 1000;
    const name = f.input.split('/').pop()!;
    const written = f.outcome === 'compressed' || f.outcome === 'copied' || f.outcome === 'kept_original';
    const resultSize = f.outcome === 'compressed' ? (f.result_size ?? Math.floor(size / 2)) : size;
    const account: FileAccount = {
      input: f.input,
      output: written ? `${r.compressed_folder}/${f.outcome === 'compressed' ? name.replace(/\.[^.]*$/, VIDEO.test(name) ? '.mp4' : '.jpg') : name}` : null,
      original_size: size,
      result_size: written ? resultSize : null,
      outcome: f.outcome,
      reason: f.outcome === 'failed' ? (f.reason === undefined ? 'This file is damaged or is not a photo' : f.reason) : null,
      replaced: f.replaced === true,
      note: f.note ?? null,
    };
    r.files!.push(account);
    if (f.outcome === 'compressed') {
      if (VIDEO.test(name)) r.compressed_videos++;
      else r.compressed_images++;
      r.original_size += size;
      r.compressed_size += resultSize;
    } else if (f.outcome === 'copied' || f.outcome === 'kept_original') {
      r.copied_files++;
      r.copied_files_size += size;
    } else if (f.outcome === 'failed') {
      r.failed_files.push(f.input);
      r.failed_reasons!.push(f.tool ?? 'FFmpeg process failed: Invalid data found when processing input');
    }
  }
  return { ...r, ...extra };
}
