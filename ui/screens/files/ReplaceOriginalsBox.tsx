import { SettingCheckbox } from './SettingCheckbox';

interface ReplaceOriginalsBoxProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
}

/**
 * Whether results take the originals' places. Off by default; what it does to the originals is
 * always written under it, since it is what frees the space.
 */
export function ReplaceOriginalsBox({ checked, onChange }: ReplaceOriginalsBoxProps) {
  return (
    <SettingCheckbox
      label="Replace originals"
      checked={checked}
      onChange={onChange}
      note="Each result takes its original's place; the original goes to the Trash once its result is safely written."
      showNote
    />
  );
}
