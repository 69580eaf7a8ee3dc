// Text drawn with the theme's tokens is readable in both themes: at least 4.5:1 against what it
// is drawn on (WCAG AA for text below 18.66 px bold). jsdom paints nothing, so the contrast is
// computed here from the tokens themselves; each pair is one the page draws.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const css = readFileSync(join(import.meta.dirname, 'theme.css'), 'utf8');

function tokens(block: string): Record<string, string> {
  return Object.fromEntries([...block.matchAll(/--color-([a-z0-9-]+):\s*([^;]+);/g)].map(([, n, v]) => [n, v.trim()]));
}

const dark = css.indexOf('@media (prefers-color-scheme: dark)');
const light = tokens(css.slice(css.indexOf('@theme'), dark));
const THEMES: Record<string, Record<string, string>> = {
  light,
  dark: { ...light, ...tokens(css.slice(dark, css.indexOf('@layer base'))) },
};

/** sRGB channels 0–255 of a colour written as #rrggbb, rgb(r g b) or hsl(h s% l%). */
function rgb(value: string): number[] {
  let m = /^#([0-9a-f]{6})$/i.exec(value);
  if (m) return [0, 2, 4].map((i) => parseInt(m![1].slice(i, i + 2), 16));
  m = /^rgb\((\d+)\s+(\d+)\s+(\d+)\)$/.exec(value);
  if (m) return m.slice(1).map(Number);
  m = /^hsl\(([\d.]+)\s+([\d.]+)%\s+([\d.]+)%\)$/.exec(value);
  if (!m) throw new Error(`unread colour ${value}`);
  const [h, s, l] = [Number(m[1]), Number(m[2]) / 100, Number(m[3]) / 100];
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => {
    const k = (n + h / 30) % 12;
    return Math.round(255 * (l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
  };
  return [f(0), f(8), f(4)];
}

function luminance(value: string): number {
  const [r, g, b] = rgb(value).map((c) => {
    const x = c / 255;
    return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function ratio(a: string, b: string): number {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

// [text token, background token, where]
const PAIRS: Array<[string, string, string]> = [
  ['foreground', 'background', 'headings and text on the page'],
  ['foreground', 'surface', 'text in cards and popups'],
  ['gray-500', 'surface', 'hints and counts in cards'],
  ['gray-500', 'background', 'footer link, the current video\'s progress line'],
  ['gray-600', 'gray-100', 'the unselected mode tab, paths in the grey boxes'],
  ['gray-600', 'gray-50', 'the note under the file list'],
  ['gray-700', 'gray-50', 'files not started'],
  ['gray-900', 'surface', 'file names, figures'],
  ['violet-600', 'surface', 'the selected mode tab'],
  ['blue-600', 'surface', 'scan result counts'],
  ['accent', 'surface', 'compressed size'],
  ['success-text', 'surface', 'space saved'],
  ['red-700', 'red-50', 'the failures line'],
  ['red-600', 'surface', 'a failed file in the list'],
  ['red-700', 'surface', 'originals that could not be put back'],
  ['gray-700', 'surface', 'labels of the settings, a note on a file'],
  ['on-fill', 'accent', 'filled accent buttons'],
  ['on-fill', 'secondary', 'filled secondary buttons'],
  ['on-fill', 'primary', 'filled primary buttons'],
  ['primary', 'background', 'outline and ghost buttons'],
];

describe('colour contrast of the theme tokens', () => {
  it.each(Object.keys(THEMES).flatMap((theme) => PAIRS.map(([text, bg, where]) => [theme, text, bg, where])))(
    '%s: %s on %s (%s) is at least 4.5:1',
    (theme, text, bg) => {
      const colours = THEMES[theme];
      expect(colours[text], text).toBeDefined();
      expect(colours[bg], bg).toBeDefined();
      expect(ratio(colours[text], colours[bg])).toBeGreaterThanOrEqual(4.5);
    },
  );

  it('reads the colours as a browser does', () => {
    expect(ratio('#ffffff', 'rgb(0 0 0)')).toBeCloseTo(21);
    expect(rgb('hsl(142 71% 45%)')).toEqual([33, 196, 93]);
    expect(ratio('hsl(142 71% 45%)', '#ffffff')).toBeCloseTo(2.3, 1);
  });
});
