/**
 * A path on one line in monospace; when too long it is cut at its start, so the end of the
 * path (the file name) stays visible.
 */
export function PathLine({ path, className = '' }: { path: string; className?: string }) {
  return (
    <p dir="rtl" title={path} className={`truncate text-left font-mono text-sm text-gray-500 ${className}`}>
      {/* Isolated left-to-right, so a leading "/" is not moved to the other end. */}
      <bdi dir="ltr">{path}</bdi>
    </p>
  );
}
