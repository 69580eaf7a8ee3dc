import { useCallback, useEffect, useRef, useState } from 'react';
import { commands, type CompressionSettings } from '../../bridge';
import { DEFAULT_SETTINGS, savedChoices, settingsFrom } from './settings';

export interface SettingsState {
  settings: CompressionSettings;
  /** Changes some settings and remembers the whole set at once (with the folder, when given). */
  change: (patch: Partial<CompressionSettings>, outFolderPath?: string) => void;
  /** Resolves with the settings once the kept ones have been read (or could not be). */
  ready: () => Promise<CompressionSettings>;
  /** The settings now, when the kept ones have been read; null before. */
  readyNow: () => CompressionSettings | null;
  /** The kept output folder: undefined while being read, null when there is none. */
  savedFolder: string | null | undefined;
}

/**
 * The compression settings of a screen: the kept ones, else the defaults; what the user picks
 * meanwhile wins over a late answer. Each choice is saved as it is made, so closing the window
 * after choosing loses nothing.
 */
export function useSettings(): SettingsState {
  const [settings, setSettings] = useState<CompressionSettings>(DEFAULT_SETTINGS);
  const [savedFolder, setSavedFolder] = useState<string | null | undefined>(undefined);
  const current = useRef(settings);
  const loaded = useRef<Promise<unknown> | null>(null);
  const settled = useRef(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    const load = commands.getSavedSettings().catch(() => null); // nothing usable is as good as nothing saved
    loaded.current = load;
    void load.then((saved) => {
      settled.current = true;
      if (!alive.current) return;
      current.current = settingsFrom(saved);
      setSettings(current.current);
      setSavedFolder(savedChoices(saved).outputFolder);
    });
    return () => {
      alive.current = false;
    };
  }, []);

  const change = useCallback((patch: Partial<CompressionSettings>, outFolderPath?: string) => {
    const apply = () => {
      if (!alive.current) return;
      const next = { ...current.current, ...patch };
      current.current = next;
      setSettings(next);
      // Saving is a convenience: a failure is the back end's to report, and changes nothing here.
      commands.saveSettings(next, outFolderPath).catch(() => {});
    };
    // A choice made before the kept settings are read goes on top of them, never over them with
    // the defaults.
    if (settled.current || !loaded.current) apply();
    else void loaded.current.then(apply);
  }, []);

  const ready = useCallback(async () => {
    await loaded.current;
    return current.current;
  }, []);

  const readyNow = useCallback(() => (settled.current ? current.current : null), []);

  return { settings, change, ready, readyNow, savedFolder };
}
