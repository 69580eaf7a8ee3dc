import { CircleHelp } from 'lucide-react';
import { useId, useState } from 'react';
import { createPortal } from 'react-dom';

const TIP = 'Faster the compression, more space it takes for same quality';

/** The question mark beside "Speed" and its tooltip, drawn above everything. */
export function SpeedHelp() {
  const [tip, setTip] = useState<{ x: number; y: number } | null>(null);
  const tipId = useId();
  const show = (icon: HTMLElement) => {
    const r = icon.getBoundingClientRect();
    // Centred above the icon, its lower edge 10 px over the icon's top edge.
    setTip({ x: r.left + r.width / 2, y: r.top - 10 });
  };
  return (
    <>
      <button
        type="button"
        data-testid="speed-help"
        aria-label="About speed"
        aria-describedby={tip ? tipId : undefined}
        className="inline-flex cursor-help rounded-full text-gray-500 hover:text-gray-700"
        onMouseEnter={(e) => show(e.currentTarget)}
        onMouseLeave={() => setTip(null)}
        onFocus={(e) => show(e.currentTarget)}
        onBlur={() => setTip(null)}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && tip) {
            e.preventDefault();
            setTip(null);
          }
        }}
      >
        <CircleHelp className="h-3.5 w-3.5" aria-hidden="true" />
      </button>
      {tip &&
        createPortal(
          <div
            role="tooltip"
            id={tipId}
            style={{ left: tip.x, top: tip.y }}
            className="pointer-events-none fixed z-[100] w-max max-w-[15rem] -translate-x-1/2 -translate-y-full rounded-md bg-gray-900 px-2.5 py-1.5 text-center text-xs text-surface shadow-lg"
          >
            {TIP}
            <span aria-hidden="true" className="absolute top-full left-1/2 -translate-x-1/2 border-4 border-transparent border-t-gray-900" />
          </div>,
          document.body,
        )}
    </>
  );
}
