/** The usage events the page reports, in the order of a run. */
export type UsageEvent =
  | 'SELECT_FOLDER_START'
  | 'SELECT_FOLDER_ERROR'
  | 'SELECT_FOLDER_DONE'
  | 'GET_FOLDER_SIZE_START'
  | 'GET_FOLDER_SIZE_DONE'
  | 'GET_FOLDER_SIZE_ERROR'
  | 'FILES_SELECTED'
  | 'FILES_SELECTED_ERROR'
  | 'SCAN_START'
  | 'SCAN_STOPPED'
  | 'SCAN_DONE'
  | 'SCAN_ERROR'
  | 'START_COMPRESSION_CLICKED'
  | 'START_COMPRESSION_ERROR'
  | 'COMPRESSION_START'
  | 'COMPRESSION_STOPPED'
  | 'COMPRESSION_DONE'
  | 'COMPRESSION_ERROR';

export type EventProperties = Record<string, unknown>;

/** Where sent events go: the analytics client, or a recorder in tests. */
export interface AnalyticsSink {
  capture(event: UsageEvent, properties?: EventProperties): void;
}
