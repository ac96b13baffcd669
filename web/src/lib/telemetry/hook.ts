/**
 * The one way the project store reports usage events. It does nothing until
 * the frame connects it to the analytics sender (which itself sends only when
 * the writer opted in).
 */
export type UsageEventProps = Record<string, string | number | boolean>;
export type UsageEventSink = (name: string, props?: UsageEventProps) => void;

let sink: UsageEventSink | null = null;

export function connectUsageEvents(next: UsageEventSink | null): void {
  sink = next;
}

export function trackUsageEvent(name: string, props?: UsageEventProps): void {
  if (!sink) return;
  try {
    sink(name, props);
  } catch {
    // usage reporting never disturbs the action that reports
  }
}
