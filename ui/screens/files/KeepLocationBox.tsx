import { useId } from 'react';

interface KeepLocationBoxProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
}

/**
 * Whether results keep where each photo or video was taken. Off by default: a shared result
 * says nothing about where it was made. One line, so that the output folder below it stays in
 * view; what it means is its description (read out, and shown on hover).
 */
export function KeepLocationBox({ checked, onChange }: KeepLocationBoxProps) {
  const id = useId();
  const note = checked
    ? 'Results keep where each photo or video was taken.'
    : 'Where each photo or video was taken is removed from every result, copies included.';
  return (
    <div className="flex items-center gap-2" title={note}>
      <input
        id={id}
        type="checkbox"
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
        aria-describedby={`${id}-note`}
        className="h-4 w-4 shrink-0 cursor-pointer accent-accent"
      />
      <label htmlFor={id} className="cursor-pointer text-sm font-medium text-gray-700">
        Keep location
      </label>
      <span id={`${id}-note`} className="sr-only">
        {note}
      </span>
    </div>
  );
}
