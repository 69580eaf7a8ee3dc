const UNITS = ['Bytes', 'KB', 'MB', 'GB', 'TB'] as const;

/**
 * A byte count as text with two decimals ("1.50 KB"); "None" for zero or less.
 * The unit is picked before rounding, so 1048575 bytes reads "1024.00 KB".
 */
export function formatSize(bytes: number): string {
  if (!(bytes > 0)) return 'None';
  // Largest unit not above the count, found by exact comparison (the logarithm can fall short
  // by a rounding error at exact powers of 1024). Counts past the last unit stay in TB.
  let index = 0;
  while (index < UNITS.length - 1 && bytes >= 1024 ** (index + 1)) index += 1;
  // bytes·100 is exact for any realistic size and dividing by a power of two is exact,
  // so rounding sees the true value and halves go up.
  const hundredths = Math.round((bytes * 100) / 1024 ** index);
  const whole = Math.floor(hundredths / 100);
  const fraction = String(hundredths % 100).padStart(2, '0');
  return `${whole}.${fraction} ${UNITS[index]}`;
}
