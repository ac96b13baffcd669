import { afterEach, describe, expect, it, vi } from 'vitest';
import { setInvokeBackend } from '@/platform/invoke';
import { runtimesForKind } from '@/lib/ai/localRuntimes';
import { openUserManual, sameOrigin, takeOverExternalLinks } from './openUserManual';

afterEach(() => {
  setInvokeBackend(null);
  vi.unstubAllGlobals();
});

describe('openUserManual', () => {
  it('in the shell asks the manual server for the address and hands it to the opener', async () => {
    const calls: [string, unknown][] = [];
    setInvokeBackend({
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        return cmd === 'open_user_manual' ? 'http://127.0.0.1:4567/docs/manual/index.html' : null;
      },
    });
    await openUserManual();
    expect(calls).toEqual([
      ['open_user_manual', { path: '/docs/manual/index.html' }],
      ['plugin:opener|open_url', { url: 'http://127.0.0.1:4567/docs/manual/index.html' }],
    ]);
  });

  it('in the shell lets a refused command reject', async () => {
    setInvokeBackend({ invoke: async () => Promise.reject('Bundled user manual not found at /x/docs') });
    await expect(openUserManual()).rejects.toBe('Bundled user manual not found at /x/docs');
  });

  it('in a browser opens a tab cut from its opener, and navigates only when no tab opened', async () => {
    const tab = { opener: {} as unknown, location: { href: '' } };
    const assign = vi.fn();
    const open = vi.fn(() => tab);
    vi.stubGlobal('open', open);
    vi.stubGlobal('location', { href: 'http://127.0.0.1:5173/some/page', assign });
    await openUserManual('/docs/ai/Quillmark-AI-Manual.md');
    expect(open).toHaveBeenCalledWith('', '_blank');
    expect(tab.opener).toBeNull();
    expect(tab.location.href).toBe('http://127.0.0.1:5173/docs/ai/Quillmark-AI-Manual.md');
    expect(assign).not.toHaveBeenCalled();

    open.mockReturnValue(null as never);
    await openUserManual();
    expect(assign).toHaveBeenCalledWith('http://127.0.0.1:5173/docs/manual/index.html');
  });
});

describe('link takeover of the framed manual', () => {
  it('compares scheme and host, which holds for the app scheme as well', () => {
    const cases: [string, string, boolean][] = [
      ['quillmark://localhost/docs/a.html', 'quillmark://localhost/docs/manual/b.html', true],
      ['quillmark://localhost/docs/a.html', 'https://localhost/docs/a.html', false],
      ['http://127.0.0.1:1/docs/', 'http://127.0.0.1:2/docs/', false],
      ['https://example.org/x', 'https://example.org/y', true],
    ];
    for (const [a, b, same] of cases) expect(sameOrigin(new URL(a), new URL(b))).toBe(same);
  });

  it('opens other origins externally and leaves the manual own links and bad addresses alone', () => {
    let handler: ((e: unknown) => void) | undefined;
    const doc = {
      baseURI: 'quillmark://localhost/docs/manual/index.html',
      URL: 'quillmark://localhost/docs/manual/index.html',
      addEventListener: (_: string, fn: (e: unknown) => void) => (handler = fn),
    } as unknown as Document;
    const opened: string[] = [];
    takeOverExternalLinks(doc, (url) => opened.push(url));
    const click = (href: string | null) => {
      const link = { getAttribute: () => href };
      const event = { target: { closest: () => (href === null ? null : link) }, preventDefault: vi.fn() };
      handler!(event);
      return event.preventDefault.mock.calls.length > 0;
    };
    expect(click('getting-started.html')).toBe(false);
    expect(click('https://example.org/x')).toBe(true);
    expect(click('http://[bad')).toBe(false);
    expect(click(null)).toBe(false);
    expect(opened).toEqual(['https://example.org/x']);
  });
});

describe('local AI runtimes', () => {
  it('lists the runners serving each local kind', () => {
    expect(runtimesForKind('ollama').map((r) => r.id)).toEqual(['ollama']);
    expect(runtimesForKind('openai_compatible').map((r) => r.id)).toEqual(['lmstudio', 'localai']);
    expect(runtimesForKind('other')).toEqual([]);
  });
});
