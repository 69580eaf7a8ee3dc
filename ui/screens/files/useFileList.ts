import { useCallback, useEffect, useRef, useState } from 'react';
import { commands, fs, type CollectedFiles } from '../../bridge';
import { isFolder } from '../../bridge/isFolder';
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

  /** Puts made entries at the end of the list as it is now, by the same rules. */
  const append = useCallback(
    (made: FileEntry[]) => {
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

  const addNow = useCallback(
    async (paths: string[]): Promise<Skipped> => {
      const list = current.current;
      const taken = new Set(list.map((e) => e.path));
      const asked: string[] = [];
      for (const path of paths) {
        if (taken.has(path)) continue;
        taken.add(path);
        asked.push(path);
      }
      if (asked.length === 0) return { ...NOTHING_SKIPPED };
      // One call walks the folders and gives every size; without it, each path is looked at alone.
      let collected: CollectedFiles;
      try {
        collected = await commands.collectFiles(asked);
      } catch {
        return addEachAlone(asked, list.length, append);
      }
      const skipped: Skipped = { ...NOTHING_SKIPPED, extensions: [] };
      const found = Array.isArray(collected?.files) ? collected.files : [];
      skipped.unsupported = typeof collected?.skipped === 'number' ? collected.skipped : 0;
      const made: FileEntry[] = [];
      const listed = new Set(list.map((e) => e.path));
      const seen = new Set<string>();
      for (const f of found) {
        if (!f || typeof f.path !== 'string' || listed.has(f.path) || seen.has(f.path)) continue;
        seen.add(f.path);
        const type = mediaTypeOf(f.path);
        if (type === null) {
          skipped.unsupported++;
          continue;
        }
        made.push({ path: f.path, size: typeof f.size === 'number' ? f.size : 0, type, name: fileNameOf(f.path) });
      }
      const kept = made.slice(0, Math.max(0, FILE_LIMIT - list.length));
      skipped.beyondLimit = made.length - kept.length;
      const answered = new Set(made.map((e) => e.path));
      const unreadable = new Set(Array.isArray(collected?.unreadable) ? collected.unreadable : []);
      const within = (path: string) => made.some((e) => e.path.startsWith(`${path}/`));
      let named = 0;
      for (const path of asked) {
        if (unreadable.has(path)) {
          skipped.unreadable++;
          continue;
        }
        // Anything else not answered is a folder with nothing to add, or a file of another kind.
        if (answered.has(path) || within(path) || mediaTypeOf(path) !== null) continue;
        named++;
        const ext = extensionOf(fileNameOf(path));
        if (ext && !skipped.extensions.includes(`.${ext}`)) skipped.extensions.push(`.${ext}`);
      }
      // The extensions are those of the paths given; files met inside folders would make them a
      // part passed off as the whole.
      if (skipped.unsupported !== named) skipped.extensions = [];
      append(kept);
      return skipped;
    },
    [append],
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


/**
 * The same addition, each path looked at alone (a back end that cannot collect files): sizes
 * one by one, folders left out and counted.
 */
async function addEachAlone(asked: string[], listed: number, append: (made: FileEntry[]) => void): Promise<Skipped> {
  const candidates: string[] = [];
  const others: string[] = [];
  for (const path of asked) (mediaTypeOf(path) === null ? others : candidates).push(path);
  const kept = candidates.slice(0, Math.max(0, FILE_LIMIT - listed));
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
  append(made);
  return skipped;
}
