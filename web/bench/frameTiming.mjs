// Frame timing shared by the in-page halves of the sketch benchmarks. Those
// halves are sent to the page as source text, so they cannot import this:
// the runner evaluates `installFrameTiming` in the page first and they take
// the helpers from `window.__qmFrameTiming`.

/** Self-contained: runs in the page. */
export function frameTiming() {
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
  const summary = (times) => {
    const sorted = [...times].sort((a, b) => a - b);
    return { median: pct(sorted, 0.5), p95: pct(sorted, 0.95), max: sorted[sorted.length - 1] };
  };
  /** Times `frames` animation frames, calling `step(i)` in each; the first interval is dropped. */
  const series = (frames, step) =>
    new Promise((resolve, reject) => {
      const times = [];
      let last = performance.now();
      let i = 0;
      const tick = (now) => {
        times.push(now - last);
        last = now;
        if (i >= frames) {
          resolve(summary(times.slice(1)));
          return;
        }
        // A step that throws ends the series with its error instead of leaving it waiting for ever.
        try {
          step(i);
        } catch (error) {
          reject(error);
          return;
        }
        i += 1;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
  return { frame, summary, series };
}

/** Script text that puts the helpers on `window.__qmFrameTiming`. */
export const installFrameTiming = `window.__qmFrameTiming = (${frameTiming.toString()})();`;
