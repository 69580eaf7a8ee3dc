// The shell's page script (page-script/), built on its own as one self-contained script that
// the shell injects into the page before any of the page's own scripts run.
import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root,
  publicDir: false,
  build: {
    outDir: '../dist-page-script',
    emptyOutDir: true,
    target: 'safari16',
    reportCompressedSize: false,
    lib: {
      entry: 'page-script/main.ts',
      formats: ['iife'],
      // Only names the global of a script that exports something; this one exports nothing.
      name: 'parvulaPageScript',
      fileName: () => 'page_script.js',
    },
  },
});
