import { useId } from 'react';

interface SettingCheckboxProps {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  /** What the choice does: read out with it, and shown on hover. */
  note: string;
  /** Write the note under the box as well, for a choice whose effect must not go unseen. */
  showNote?: boolean;
}

/** One of the settings' checkboxes: a label that ticks it, and its note as its description. */
export function SettingCheckbox({ label, checked, onChange, note, showNote = false }: SettingCheckboxProps) {
  const id = useId();
  return (
    <div title={showNote ? undefined : note}>
      <div className="flex items-center gap-2">
        <input
          id={id}
          type="checkbox"
          checked={checked}
          onChange={(e) => onChange(e.target.checked)}
          aria-describedby={`${id}-note`}
          className="h-4 w-4 shrink-0 cursor-pointer accent-accent"
        />
        <label htmlFor={id} className="cursor-pointer text-sm font-medium text-gray-700">
          {label}
        </label>
      </div>
      <p id={`${id}-note`} className={showNote ? 'mt-0.5 pl-6 text-xs text-gray-500' : 'sr-only'}>
        {note}
      </p>
    </div>
  );
}
