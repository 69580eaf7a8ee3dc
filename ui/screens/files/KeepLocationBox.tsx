import { useId } from 'react';

interface KeepLocationBoxProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
}

/** Whether results keep where each photo or video was taken. Off by default: a shared result says nothing about where it was made. */
export function KeepLocationBox({ checked, onChange }: KeepLocationBoxProps) {
  const id = useId();
  return (
    <div className="flex items-start gap-2">
      <input
        id={id}
        type="checkbox"
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
        aria-describedby={`${id}-note`}
        className="mt-0.5 h-4 w-4 shrink-0 cursor-pointer accent-accent focus:ring-2 focus:ring-accent focus:outline-none"
      />
      <div>
        <label htmlFor={id} className="cursor-pointer text-sm font-medium text-gray-700">
          Keep location
        </label>
        <p id={`${id}-note`} className="text-xs text-gray-500">
          {checked
            ? 'Results keep where each photo or video was taken.'
            : 'Where each photo or video was taken is removed from every result, copies included.'}
        </p>
      </div>
    </div>
  );
}
