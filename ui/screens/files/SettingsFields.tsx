import type { CompressionSettings } from '../../bridge';
import { HardwareBox } from './HardwareBox';
import { KeepLocationBox } from './KeepLocationBox';
import { ReplaceOriginalsBox } from './ReplaceOriginalsBox';
import { QUALITY_CHOICES, SIZE_CHOICES, sizeRule, SPEED_CHOICES, VIDEO_FORMAT_CHOICES } from './settings';
import { SettingSelect } from './SettingSelect';
import { SpeedHelp } from './SpeedHelp';

interface SettingsFieldsProps {
  settings: CompressionSettings;
  onChange: (patch: Partial<CompressionSettings>) => void;
}

/** The compression choices, alike for a list of files and for a scanned folder. */
export function SettingsFields({ settings, onChange }: SettingsFieldsProps) {
  return (
    <>
      <SettingSelect label="Quality" value={settings.quality} choices={QUALITY_CHOICES} onChange={(quality) => onChange({ quality })} />
      <SettingSelect
        label="Size (width and height)"
        value={settings.size}
        choices={SIZE_CHOICES}
        description={sizeRule(settings.size)}
        onChange={(size) => onChange({ size })}
      />
      <SettingSelect
        label="Speed"
        labelAside={<SpeedHelp />}
        value={settings.speed}
        choices={SPEED_CHOICES}
        onChange={(speed) => onChange({ speed })}
      />
      <SettingSelect
        label="Video format"
        value={settings.video_format}
        choices={VIDEO_FORMAT_CHOICES}
        onChange={(video_format) => onChange({ video_format })}
      />
      <HardwareBox checked={settings.use_hardware} onChange={(use_hardware) => onChange({ use_hardware })} />
      <KeepLocationBox checked={settings.keep_location} onChange={(keep_location) => onChange({ keep_location })} />
      {/* The result becomes the only copy of the photo: where it was taken is kept unless untaken. */}
      <ReplaceOriginalsBox
        checked={settings.replace_originals}
        onChange={(replace_originals) => onChange(replace_originals ? { replace_originals, keep_location: true } : { replace_originals })}
      />
    </>
  );
}
