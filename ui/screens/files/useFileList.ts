import { useCallback, useEffect, useRef, useState } from 'react';
import { fs } from '../../bridge';
import { extensionOf, FILE_LIMIT, fileNameOf, mediaTypeOf, type FileEntry } from './media';
import { NOTHING_SKIPPED, type Skipped } from './skipped';

/**
 * The panel's file list (starting from `initial`, a list handed back by a run that could not
 * start) and its adding rules. Additions run one after another, each against the
 * list as the previous one left it, so that two quick additions never pass the limit or add a
 * path twice.
 */
export function useFileList(initial: FileEntry[] = []) {
  const [entries, setEntries] = useState<FileEntry[]>(initial);
  const current = useRef<FileEntry[]>(initial);
  const queue = useRef<Promise<void>>(Promise.resolve());
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const update = useCallback((change: (list: FileEntry[]) => FileEntry[]) => {
    const next = change(current.current);
    if (next === current.current) return;
    current.current = next;
    setEntries(next);
  }, []);

  const addNow = useCallback(
    async (paths: string[]): Promise<Skipped> => {
      const list = current.current;
      const taken = new Set(list.map((e) => e.path));
      const candidates: string[] = [];
      const others: string[] = [];
      for (const path of paths) {
        if (taken.has(path)) continue;
        taken.add(path);
        (mediaTypeOf(path) === null ? others : candidates).push(path);
      }
      const kept = candidates.slice(0, Math.max(0, FILE_LIMIT - list.length));
      const skipped: Skipped = { ...NOTHING_SKIPPED, extensions: [], beyondLimit: candidates.length - kept.length };

      const made: FileEntry[] = [];
      for (const path of kept) {
        try {
          const metadata = await fs.metadata(path);
          if (metadata?.isDirectory === true) {
            skipped.folders++;
            continue;
          }
          const size = typeof metadata?.size === 'number' ? metadata.size : 0;
          made.push({ path, size, type: mediaTypeOf(path)!, name: fileNameOf(path) });
        } catch {
          // Vanished or unreadable: left out, and its place is not handed on.
          skipped.unreadable++;
        }
      }
      for (const path of others) {
        const ext = extensionOf(fileNameOf(path));
        // A name without an extension may be a folder: only the file system can tell.
        if (ext === '' && (await isFolder(path))) {
          skipped.folders++;
          continue;
        }
        skipped.unsupported++;
        if (ext && !skipped.extensions.includes(`.${ext}`)) skipped.extensions.push(`.${ext}`);
      }
      if (!alive.current || made.length === 0) return skipped;
      update((latest) => {
        // Entries may have been removed meanwhile, never added: the checks still hold.
        const have = new Set(latest.map((e) => e.path));
        const fresh = made.filter((e) => !have.has(e.path)).slice(0, Math.max(0, FILE_LIMIT - latest.length));
        return fresh.length ? [...latest, ...fresh] : latest;
      });
      return skipped;
    },
    [update],
  );

  /**
   * Adds paths by the rules; resolves, when this addition (and any before it) is done, with what
   * it left out.
   */
  const addPaths = useCallback(
    (paths: string[]): Promise<Skipped> => {
      const run = queue.current.then(() => addNow(paths));
      queue.current = run.then(
        () => {},
        () => {},
      );
      return run.catch(() => NOTHING_SKIPPED);
    },
    [addNow],
  );

  const removePath = useCallback(
    (path: string) => update((list) => (list.some((e) => e.path === path) ? list.filter((e) => e.path !== path) : list)),
    [update],
  );

  /** The list as it stands now, also between renders. */
  const latest = useCallback(() => current.current, []);

  return { entries, addPaths, removePath, latest };
}

async function isFolder(path: string): Promise<boolean> {
  try {
    return (await fs.metadata(path))?.isDirectory === true;
  } catch {
    return false;
  }
}
