/**
 * A path on one line in monospace; when too long it is cut at its start, so the end of the
 * path (the file name) stays visible.
 */
export function PathLine({ path, className = '' }: { path: string; className?: string }) {
  return (
    <p dir="rtl" title={path} className={`truncate text-left font-mono text-sm text-gray-600 ${className}`}>
      {/* Isolated left-to-right, so a leading "/" is not moved to the other end. */}
      <bdi dir="ltr">{path}</bdi>
    </p>
  );
}

/**
 * A path on one line that, when too long, loses its middle: the start is cut with an ellipsis
 * and the last part (the folder's or file's own name) stays whole. The text holds the whole
 * path, so screen readers read all of it; hovering shows it too.
 */
export function MiddlePath({ path, id, className = '', ...rest }: { path: string; id?: string; className?: string; 'data-testid'?: string }) {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const head = cut > 0 ? path.slice(0, cut) : '';
  const tail = cut > 0 ? path.slice(cut) : path;
  return (
    <span id={id} title={path || undefined} className={`flex min-w-0 whitespace-nowrap ${className}`} {...rest}>
      <span className="min-w-0 truncate">{head}</span>
      <span className="max-w-full shrink-0 truncate">{tail}</span>
    </span>
  );
}
