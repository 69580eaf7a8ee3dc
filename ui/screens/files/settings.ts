import type { Quality, SizeChoice, Speed } from '../../bridge';

export interface Choice<T extends string> {
  value: T;
  label: string;
}

export const QUALITY_CHOICES: Choice<Quality>[] = [
  { value: 'good', label: 'Standard (everyday use) 📱' },
  { value: 'great', label: 'High (social sharing) 📸' },
  { value: 'best', label: 'Ultra (professional keeps) 🎥' },
];

export const SIZE_CHOICES: Choice<SizeChoice>[] = [
  { value: 'original', label: 'Same as original' },
  { value: 'reduced', label: 'Reduce slightly to save space' },
];

export const SPEED_CHOICES: Choice<Speed>[] = [
  { value: 'fast', label: 'Fast (balanced) ⚡' },
  { value: 'super-fast', label: 'Super-fast (quick) 🚀' },
  { value: 'ultra-fast', label: 'Ultra-fast (more space) 🏎\u{FE0F}' },
];

export const DEFAULT_QUALITY: Quality = 'great';
export const DEFAULT_SIZE: SizeChoice = 'reduced';
export const DEFAULT_SPEED: Speed = 'super-fast';

const pick = <T extends string>(choices: Choice<T>[], value: unknown): T | null =>
  choices.find((c) => c.value === value)?.value ?? null;

/** The kept settings the back end gave, each checked against the choices; null where unusable. */
export function savedChoices(saved: unknown): {
  quality: Quality | null;
  size: SizeChoice | null;
  speed: Speed | null;
  keepLocation: boolean | null;
  outputFolder: string | null;
} {
  const s = (saved && typeof saved === 'object' ? saved : {}) as Record<string, unknown>;
  const folder = s.output_folder;
  return {
    quality: pick(QUALITY_CHOICES, s.quality),
    size: pick(SIZE_CHOICES, s.size),
    speed: pick(SPEED_CHOICES, s.speed),
    keepLocation: typeof s.keep_location === 'boolean' ? s.keep_location : null,
    outputFolder: typeof folder === 'string' && folder !== '' ? folder : null,
  };
}
