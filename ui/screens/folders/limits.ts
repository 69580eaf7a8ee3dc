/** The largest folder a run takes: 50 GB. */
export const FOLDER_SIZE_LIMIT = 50 * 1024 * 1024 * 1024;
