export { formatSize } from './formatSize';
export { formatDuration } from './formatDuration';
export { defaultOutputFolder } from './defaultOutputFolder';
