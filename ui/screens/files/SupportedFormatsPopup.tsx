import { Image as ImageIcon, Video, X } from 'lucide-react';
import { m } from 'motion/react';
import { createPortal } from 'react-dom';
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
  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4">
      <m.div
        role="dialog"
        aria-modal="true"
        aria-label="Supported Formats"
        initial={{ opacity: 0, scale: 0.95 }}
        animate={{ opacity: 1, scale: 1 }}
        className="w-full max-w-md rounded-lg bg-white p-6 shadow-xl"
      >
        <div className="mb-5 flex items-center justify-between">
          <h3 className="text-lg font-bold text-foreground">Supported Formats</h3>
          <button
            type="button"
            aria-label="Close"
            onClick={onClose}
            className="cursor-pointer rounded-full p-1 text-gray-500 transition-colors hover:bg-gray-100 hover:text-gray-900"
          >
            <X className="h-5 w-5" aria-hidden="true" />
          </button>
        </div>
        <div className="space-y-5">
          <Section kind="image" extensions={IMAGE_EXTENSIONS} />
          <Section kind="video" extensions={VIDEO_EXTENSIONS} />
        </div>
      </m.div>
    </div>,
    document.body,
  );
}
