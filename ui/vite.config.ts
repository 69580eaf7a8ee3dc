/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root,
  // The page is served by the shell from its own origin; absolute asset paths are fine.
  base: '/',
  publicDir: 'assets/public',
  plugins: [react(), tailwindcss()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'safari16',
    assetsInlineLimit: 0,
    reportCompressedSize: false,
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./test/setup.ts'],
    include: ['**/*.test.{ts,tsx}'],
    // Any node_modules, the lint package's (lint/node_modules) too.
    exclude: ['**/node_modules/**'],
    css: false,
    // Generous: only a hang guard. Lists of 200 files take seconds in jsdom, many more on a
    // machine that is also building the C++ or running the window tests.
    testTimeout: 60000,
  },
});
