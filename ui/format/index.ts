export { formatSize } from './formatSize';
export { formatDuration } from './formatDuration';
