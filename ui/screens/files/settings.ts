import type { CompressionSettings, Quality, SizeChoice, Speed, VideoFormat } from '../../bridge';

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
  { value: 'max-3840', label: 'At most 3840 px' },
  { value: 'max-2560', label: 'At most 2560 px' },
  { value: 'max-1920', label: 'At most 1920 px' },
];

/** What each size does, said under the choice (shown with its first letter raised). */
export function sizeRule(size: SizeChoice): string {
  if (size === 'original') return 'width and height stay as they are';
  if (size === 'reduced') return 'halves photos and videos of 2560 px or more; 1280–2559 px become 1280 px';
  const px = size.slice('max-'.length);
  return `the long side of photos and videos is at most ${px} px; smaller ones are never enlarged`;
}

export const VIDEO_FORMAT_CHOICES: Choice<VideoFormat>[] = [
  { value: 'h264', label: 'H.264 (plays everywhere)' },
  { value: 'hevc', label: 'HEVC (half the size)' },
];

export const SPEED_CHOICES: Choice<Speed>[] = [
  { value: 'fast', label: 'Fast (balanced) ⚡' },
  { value: 'super-fast', label: 'Super-fast (quick) 🚀' },
  { value: 'ultra-fast', label: 'Ultra-fast (more space) 🏎\u{FE0F}' },
];

export const DEFAULT_QUALITY: Quality = 'great';
export const DEFAULT_SIZE: SizeChoice = 'reduced';
export const DEFAULT_SPEED: Speed = 'super-fast';
export const DEFAULT_VIDEO_FORMAT: VideoFormat = 'h264';

export const DEFAULT_SETTINGS: CompressionSettings = {
  quality: DEFAULT_QUALITY,
  size: DEFAULT_SIZE,
  speed: DEFAULT_SPEED,
  keep_location: false,
  replace_originals: false,
  video_format: DEFAULT_VIDEO_FORMAT,
};

const pick = <T extends string>(choices: Choice<T>[], value: unknown): T | null =>
  choices.find((c) => c.value === value)?.value ?? null;

/** The kept settings the back end gave, each checked against the choices; null where unusable. */
export function savedChoices(saved: unknown): {
  quality: Quality | null;
  size: SizeChoice | null;
  speed: Speed | null;
  keepLocation: boolean | null;
  replaceOriginals: boolean | null;
  videoFormat: VideoFormat | null;
  outputFolder: string | null;
} {
  const s = (saved && typeof saved === 'object' ? saved : {}) as Record<string, unknown>;
  const folder = s.output_folder;
  return {
    quality: pick(QUALITY_CHOICES, s.quality),
    size: pick(SIZE_CHOICES, s.size),
    speed: pick(SPEED_CHOICES, s.speed),
    keepLocation: typeof s.keep_location === 'boolean' ? s.keep_location : null,
    replaceOriginals: typeof s.replace_originals === 'boolean' ? s.replace_originals : null,
    videoFormat: pick(VIDEO_FORMAT_CHOICES, s.video_format),
    outputFolder: typeof folder === 'string' && folder !== '' ? folder : null,
  };
}

/** The settings the kept ones give: each usable value taken, the defaults for the rest. */
export function settingsFrom(saved: unknown): CompressionSettings {
  const c = savedChoices(saved);
  return {
    quality: c.quality ?? DEFAULT_SETTINGS.quality,
    size: c.size ?? DEFAULT_SETTINGS.size,
    speed: c.speed ?? DEFAULT_SETTINGS.speed,
    keep_location: c.keepLocation ?? DEFAULT_SETTINGS.keep_location,
    replace_originals: c.replaceOriginals ?? DEFAULT_SETTINGS.replace_originals,
    video_format: c.videoFormat ?? DEFAULT_SETTINGS.video_format,
    ...hardwareChoice(saved),
  };
}

/** The graphics-card choice, only where one was made: absent means "where it helps". */
function hardwareChoice(value: unknown): Pick<CompressionSettings, 'use_hardware'> {
  const v = value && typeof value === 'object' ? (value as Record<string, unknown>).use_hardware : undefined;
  return typeof v === 'boolean' ? { use_hardware: v } : {};
}

/** Settings handed through navigation state, when they are whole and known; else null. */
export function settingsIn(value: unknown): CompressionSettings | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  const c = savedChoices(v);
  if (!c.quality || !c.size || !c.speed || c.keepLocation === null || c.replaceOriginals === null || !c.videoFormat) return null;
  return {
    quality: c.quality,
    size: c.size,
    speed: c.speed,
    keep_location: c.keepLocation,
    replace_originals: c.replaceOriginals,
    video_format: c.videoFormat,
    ...hardwareChoice(v),
  };
}

/** The settings as the usage events name them. */
export function settingsEvent(s: CompressionSettings): Record<string, unknown> {
  return {
    selected_quality: s.quality,
    selected_size: s.size,
    selected_speed: s.speed,
  };
}
