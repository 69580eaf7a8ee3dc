import { useState } from 'react';
import { FileSelectionPanel } from '../screens/files/FileSelectionPanel';
import { FolderSelectionPanel } from '../screens/folders/FolderSelectionPanel';

type Mode = 'files' | 'folders';

const MODES: Array<{ mode: Mode; label: string }> = [
  { mode: 'files', label: 'Files' },
  { mode: 'folders', label: 'Folders' },
];

function ModeSwitch({ mode, onChange }: { mode: Mode; onChange: (mode: Mode) => void }) {
  return (
    <div role="tablist" className="inline-flex rounded-full bg-gray-100 p-1 shadow-inner">
      {MODES.map(({ mode: m, label }) => {
        const selected = m === mode;
        return (
          <button
            key={m}
            type="button"
            role="tab"
            aria-selected={selected}
            onClick={() => onChange(m)}
            className={[
              'cursor-pointer rounded-full px-4 py-1 text-sm font-medium transition-colors duration-150',
              selected ? 'bg-white text-violet-600 shadow-segment' : 'text-gray-500 hover:text-accent',
            ].join(' ')}
          >
            {label}
          </button>
        );
      })}
    </div>
  );
}

export function DashboardScreen() {
  // Always opens in Files mode; switching discards the other panel with all its state.
  const [mode, setMode] = useState<Mode>('files');
  return (
    <div className="flex h-full flex-col pt-2">
      <div className="grid shrink-0 grid-cols-3 items-center py-4">
        <div />
        <div className="flex justify-center">
          <ModeSwitch mode={mode} onChange={setMode} />
        </div>
        <div />
      </div>
      <div className="min-h-0 flex-1">
        {mode === 'files' ? <FileSelectionPanel key="files" /> : <FolderSelectionPanel key="folders" />}
      </div>
    </div>
  );
}
