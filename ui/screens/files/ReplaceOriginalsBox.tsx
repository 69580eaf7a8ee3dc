import { useId } from 'react';

interface ReplaceOriginalsBoxProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
}

/**
 * Whether results take the originals' places. Off by default; what it does to the originals is
 * always written under it, since it is what frees the space.
 */
export function ReplaceOriginalsBox({ checked, onChange }: ReplaceOriginalsBoxProps) {
  const id = useId();
  return (
    <div>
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
          Replace originals
        </label>
      </div>
      <p id={`${id}-note`} className="mt-0.5 pl-6 text-xs text-gray-500">
        Each result takes its original&apos;s place; the original goes to the Trash once its result is safely written.
      </p>
    </div>
  );
}
