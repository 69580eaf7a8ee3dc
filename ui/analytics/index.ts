export type { AnalyticsSink, EventProperties, UsageEvent } from './events';
export { sendEvent, setAnalyticsSink, startAnalytics } from './send';
export { AnalyticsProvider } from './AnalyticsProvider';
