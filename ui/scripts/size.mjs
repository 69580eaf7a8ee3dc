// Prints the size of the built page (../dist/assets), raw and Brotli-compressed as the
// executable embeds it. Run after `npm run build`.
import { readdirSync, readFileSync } from 'node:fs';
import { brotliCompressSync, constants } from 'node:zlib';

const dir = new URL('../../dist/assets/', import.meta.url);
let raw = 0;
let brotli = 0;
for (const name of readdirSync(dir).sort()) {
  const bytes = readFileSync(new URL(name, dir));
  const packed = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  raw += bytes.length;
  brotli += packed;
  console.log(`${name.padEnd(28)} ${String(bytes.length).padStart(8)} B raw ${String(packed).padStart(8)} B brotli (${((packed / bytes.length) * 100).toFixed(1)} %)`);
}
console.log(`${'total'.padEnd(28)} ${String(raw).padStart(8)} B raw ${String(brotli).padStart(8)} B brotli`);
