import { useCallback, useEffect, useRef, useState } from 'react';
import { fs } from '../../bridge';
import { FILE_LIMIT, fileNameOf, mediaTypeOf, type FileEntry } from './media';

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
    async (paths: string[]) => {
      const list = current.current;
      const taken = new Set(list.map((e) => e.path));
      const candidates: string[] = [];
      for (const path of paths) {
        if (mediaTypeOf(path) === null || taken.has(path)) continue;
        taken.add(path);
        candidates.push(path);
      }
      const kept = candidates.slice(0, Math.max(0, FILE_LIMIT - list.length));

      const made: FileEntry[] = [];
      for (const path of kept) {
        try {
          const metadata = await fs.metadata(path);
          const size = typeof metadata?.size === 'number' ? metadata.size : 0;
          made.push({ path, size, type: mediaTypeOf(path)!, name: fileNameOf(path) });
        } catch {
          // Vanished or unreadable: left out, and its place is not handed on.
        }
      }
      if (!alive.current || made.length === 0) return;
      update((latest) => {
        // Entries may have been removed meanwhile, never added: the checks still hold.
        const have = new Set(latest.map((e) => e.path));
        const fresh = made.filter((e) => !have.has(e.path)).slice(0, Math.max(0, FILE_LIMIT - latest.length));
        return fresh.length ? [...latest, ...fresh] : latest;
      });
    },
    [update],
  );

  /** Adds paths by the rules; resolves when this addition (and any before it) is done. */
  const addPaths = useCallback(
    (paths: string[]): Promise<void> => {
      const run = queue.current.then(() => addNow(paths));
      queue.current = run.catch(() => {});
      return queue.current;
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
