export const FILE_LIMIT = 200;
export const IMAGE_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp', 'heic'] as const;
export const VIDEO_EXTENSIONS = ['mp4', 'avi', 'mov', 'mpg', 'mpeg', 'mkv', 'webm'] as const;

export type MediaType = 'image' | 'video';

export interface FileEntry {
  path: string;
  /** Bytes; 0 when the metadata gave none. */
  size: number;
  type: MediaType;
  name: string;
}

/** The text after the last "." of the path, lower-cased; "" when there is no ".". */
export function extensionOf(path: string): string {
  const dot = path.lastIndexOf('.');
  return dot < 0 ? '' : path.slice(dot + 1).toLowerCase();
}

/** What a path stands for by its extension, or null when the extension is not supported. */
export function mediaTypeOf(path: string): MediaType | null {
  const ext = extensionOf(path);
  if ((IMAGE_EXTENSIONS as readonly string[]).includes(ext)) return 'image';
  if ((VIDEO_EXTENSIONS as readonly string[]).includes(ext)) return 'video';
  return null;
}

/** The last component of a path, by either separator; the whole path when that is empty. */
export function fileNameOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1) || path;
}

/** The file list carried in navigation state (`{files}`), keeping only well-formed entries. */
export function returnedFiles(state: unknown): FileEntry[] {
  const files = (state as { files?: unknown } | null)?.files;
  if (!Array.isArray(files)) return [];
  return files
    .filter(
      (e): e is FileEntry =>
        !!e &&
        typeof e === 'object' &&
        typeof e.path === 'string' &&
        typeof e.name === 'string' &&
        typeof e.size === 'number' &&
        (e.type === 'image' || e.type === 'video'),
    )
    .slice(0, FILE_LIMIT);
}
