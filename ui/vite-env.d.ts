/// <reference types="vite/client" />

// Build settings of the page; all optional, see README.md.
interface ImportMetaEnv {
  readonly VITE_ANALYTICS_KEY?: string;
  readonly VITE_ANALYTICS_HOST?: string;
  readonly VITE_FEEDBACK_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
