import { CircleHelp } from 'lucide-react';
import { useState } from 'react';
import { createPortal } from 'react-dom';

const TIP = 'Faster the compression, more space it takes for same quality';

/** The question mark beside "Speed" and its tooltip, drawn above everything. */
export function SpeedHelp() {
  const [tip, setTip] = useState<{ x: number; y: number } | null>(null);
  return (
    <>
      <span
        data-testid="speed-help"
        className="inline-flex cursor-help text-gray-400 hover:text-gray-600"
        onMouseEnter={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          // Centred above the icon, its lower edge 10 px over the icon's top edge.
          setTip({ x: r.left + r.width / 2, y: r.top - 10 });
        }}
        onMouseLeave={() => setTip(null)}
      >
        <CircleHelp className="h-3.5 w-3.5" aria-hidden="true" />
      </span>
      {tip &&
        createPortal(
          <div
            role="tooltip"
            style={{ left: tip.x, top: tip.y }}
            className="pointer-events-none fixed z-[100] w-max max-w-[15rem] -translate-x-1/2 -translate-y-full rounded-md bg-gray-900 px-2.5 py-1.5 text-center text-xs text-white shadow-lg"
          >
            {TIP}
            <span className="absolute top-full left-1/2 -translate-x-1/2 border-4 border-transparent border-t-gray-900" />
          </div>,
          document.body,
        )}
    </>
  );
}
