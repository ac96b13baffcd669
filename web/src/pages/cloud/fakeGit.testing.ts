/** A stand-in for the native git commands in the panel's tests: each command answers from its handler (or the next of a list) and every call is recorded. */
import { setInvokeBackend } from '@/platform';

export type Handler = (args: Record<string, unknown>) => unknown;

export function fakeGit(handlers: Record<string, Handler | Handler[]>) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  setInvokeBackend({
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const h = handlers[cmd];
      const fn = Array.isArray(h) ? h.shift() : h;
      if (!fn) throw `UNEXPECTED ${cmd}`;
      return fn(args);
    },
  });
  return { calls, sent: (cmd: string) => calls.filter((c) => c.cmd === cmd) };
}
