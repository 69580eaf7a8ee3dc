import { Image as ImageIcon, Video } from 'lucide-react';
import { ClosablePopup } from '../../widgets';
import { IMAGE_EXTENSIONS, VIDEO_EXTENSIONS } from './media';

function Section({ kind, extensions }: { kind: 'image' | 'video'; extensions: readonly string[] }) {
  const image = kind === 'image';
  const Icon = image ? ImageIcon : Video;
  return (
    <section aria-label={image ? 'Image' : 'Video'}>
      <h4 className="flex items-center gap-2 text-sm font-semibold text-gray-900">
        <Icon className={`h-4 w-4 ${image ? 'text-blue-600' : 'text-purple-600'}`} aria-hidden="true" />
        {image ? 'Image' : 'Video'}
      </h4>
      <ul className="mt-2 flex flex-wrap gap-2">
        {extensions.map((ext) => (
          <li
            key={ext}
            className={`rounded-full px-3 py-1 text-xs font-medium ${image ? 'bg-blue-50 text-blue-700' : 'bg-purple-50 text-purple-700'}`}
          >
            {`.${ext}`}
          </li>
        ))}
      </ul>
    </section>
  );
}

/** Lists the accepted extensions; only its close button closes it. */
export function SupportedFormatsPopup({ onClose }: { onClose: () => void }) {
  return (
    <ClosablePopup title="Supported Formats" onClose={onClose}>
      <div className="space-y-5">
        <Section kind="image" extensions={IMAGE_EXTENSIONS} />
        <Section kind="video" extensions={VIDEO_EXTENSIONS} />
      </div>
    </ClosablePopup>
  );
}
