import { useEffect, useState } from 'react';
import { commands } from '../../bridge';
import { SettingCheckbox } from './SettingCheckbox';

// Asked once per start: the answer is the machine's, and finding it may run a test encode.
let asked: Promise<string | null> | null = null;
function videoHardware(): Promise<string | null> {
  asked ??= commands
    .getVideoEncoders()
    .then((answer) => (answer && typeof answer.hardware === 'string' ? answer.hardware : null))
    .catch(() => null);
  return asked;
}

/** Forgets the answer (tests start each case afresh). */
export function forgetVideoHardware() {
  asked = null;
}

interface HardwareBoxProps {
  checked: boolean | undefined;
  onChange: (checked: boolean) => void;
}

/**
 * Whether videos may be encoded by the graphics card. Shown only where the back end found one
 * that works; on by default there.
 */
export function HardwareBox({ checked, onChange }: HardwareBoxProps) {
  const [hardware, setHardware] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    void videoHardware().then((found) => {
      if (alive) setHardware(found);
    });
    return () => {
      alive = false;
    };
  }, []);
  if (!hardware) return null;
  return (
    <SettingCheckbox
      label="Use the graphics card when it helps"
      checked={checked ?? true}
      onChange={onChange}
      note="Videos are encoded by the graphics card, which is much faster; the processor takes over if it fails."
    />
  );
}
