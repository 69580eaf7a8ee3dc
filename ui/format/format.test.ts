import { describe, expect, it } from 'vitest';
import { formatDuration, formatSize } from '.';

describe('formatSize', () => {
  it.each([
    [0, 'None'],
    [-1, 'None'],
    [-4096, 'None'],
    [1, '1.00 Bytes'],
    [1023, '1023.00 Bytes'],
    [1024, '1.00 KB'],
    [1152, '1.13 KB'],
    [1536, '1.50 KB'],
    [1048575, '1024.00 KB'],
    [1048576, '1.00 MB'],
    [1073741824, '1.00 GB'],
    [50 * 1024 ** 3, '50.00 GB'],
    [53687091201, '50.00 GB'],
    [1099511627776, '1.00 TB'],
    [1024 ** 3 - 1, '1024.00 MB'],
    [1024 ** 4 - 1, '1024.00 GB'],
  ])('%d bytes -> %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it('rounds exact halves of a hundredth up', () => {
    expect(formatSize(1408)).toBe('1.38 KB'); // 1.375
    expect(formatSize(1024 ** 2 * 2.125)).toBe('2.13 MB');
    expect(formatSize(1029)).toBe('1.00 KB'); // 1.0048828125
    expect(formatSize(1034)).toBe('1.01 KB'); // 1.009765625
  });
});

describe('formatDuration', () => {
  it.each([
    [0, '0s'],
    [59, '59s'],
    [60, '1m 0s'],
    [61, '1m 1s'],
    [3600, '1h 0s'],
    [3661, '1h 1m 1s'],
    [7325, '2h 2m 5s'],
    [90000, '25h 0s'],
  ])('%d s -> %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});
