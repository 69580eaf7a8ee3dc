// The page's lint rules. `npm run lint` in ui/ runs this package's ESLint with this file; the
// paths below are relative to ui/.
import path from 'node:path';
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const page = path.resolve(import.meta.dirname, '..');

// The page's layers, top to bottom: shell → screens → widgets, format, analytics → bridge.
// Each zone names folders and what they must not import; test files follow the same rules.
// Cycles are errors everywhere.
const zones = [
  {
    target: './screens',
    from: ['./shell'],
    message: 'screens are placed by the shell and import nothing of it',
  },
  {
    target: ['./widgets', './analytics'],
    from: ['./shell', './screens'],
    message: 'widgets and analytics serve the screens and import neither them nor the shell',
  },
  {
    target: './format',
    from: ['./shell', './screens', './widgets', './analytics', './bridge'],
    message: 'format/ holds pure functions of values and imports nothing of the page',
  },
  {
    target: './bridge',
    from: ['./shell', './screens', './widgets', './format', './analytics', './test'],
    message: 'bridge/ is the bottom layer and imports nothing of the page',
  },
  {
    target: './page-script',
    from: ['./shell', './screens', './widgets', './format', './analytics', './test'],
    message: 'page-script/ is built on its own and injected before the page: it takes only types from bridge/',
  },
];

// Screens listen through useBridgeEvents, which removes what they leave behind.
const listenDirectly = {
  group: ['**/bridge', '**/bridge/index'],
  importNames: ['listen'],
  message: 'Listen with useBridgeEvents (bridge/useBridgeEvents.ts).',
};
const testSupport = {
  group: ['**/bridge/fake', '**/test/*'],
  message: 'Test support stays out of the page.',
};

export default defineConfig([
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
  },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
  },
  {
    // Build settings and tools run in Node.
    files: ['*.config.ts', 'scripts/**', 'lint/**'],
    languageOptions: { globals: globals.node },
  },
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    files: ['**/*.{ts,tsx,mjs}'],
    plugins: { 'import-x': importX },
    settings: {
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.mjs', '.js'] })],
      'import-x/extensions': ['.ts', '.tsx', '.mjs', '.js'],
    },
    rules: {
      'import-x/no-cycle': 'error',
      'import-x/no-self-import': 'error',
      'import-x/no-restricted-paths': ['error', { basePath: page, zones }],
    },
  },
  {
    // The shell injects `window.parvula` (page-script/ defines it); only bridge/ reads or replaces
    // it, and everything else listens through useBridgeEvents.
    files: ['**/*.{ts,tsx}'],
    ignores: ['bridge/**', 'page-script/**'],
    rules: {
      'no-restricted-properties': [
        'error',
        ...['window', 'globalThis', 'self'].map((object) => ({
          object,
          property: 'parvula',
          message: 'Only bridge/ touches window.parvula; use its typed calls (or bridge/fake.ts in tests).',
        })),
      ],
      'no-restricted-imports': ['error', { patterns: [listenDirectly] }],
    },
  },
  {
    // The fake bridge and the page renderer are for tests only. (A later block's options replace
    // the earlier ones, hence listenDirectly again.)
    files: ['**/*.{ts,tsx}'],
    ignores: ['bridge/**', 'test/**', '**/*.test.{ts,tsx}'],
    rules: {
      'no-restricted-imports': ['error', { patterns: [listenDirectly, testSupport] }],
    },
  },
]);
