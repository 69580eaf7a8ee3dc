import { SettingCheckbox } from './SettingCheckbox';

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
  const note = checked
    ? 'Results keep where each photo or video was taken.'
    : 'Where each photo or video was taken is removed from every result, copies included.';
  return <SettingCheckbox label="Keep location" checked={checked} onChange={onChange} note={note} />;
}
