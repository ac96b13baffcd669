import { afterEach, describe, expect, it, vi } from 'vitest';
import { setInvokeBackend } from '@/platform';
import { defaultAiSettings } from '@/lib/settings/normalize';
import { detachRemovedProfile, getApiSecret, saveCloudApiKey, saveLocalApiKey } from './secrets';

afterEach(() => {
  setInvokeBackend(null);
  vi.restoreAllMocks();
});

describe('secret wrappers', () => {
  it('reports a key whose read-back differs as not saved', async () => {
    setInvokeBackend({
      async invoke(cmd) {
        if (cmd === 'get_api_secret') return 'something else';
        return null;
      },
    });
    expect(await saveCloudApiKey('p', 'sk-1')).toBe(false);
    expect(await saveLocalApiKey('p', '   ')).toBe(true);
  });

  it('treats a refused read as no entry, with a warning naming the account', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    setInvokeBackend({
      async invoke() {
        throw 'keyring unavailable';
      },
    });
    expect(await getApiSecret('cloud:x')).toBeNull();
    expect(warn).toHaveBeenCalledWith('Failed to read API secret for cloud:x');
  });

  it('does nothing and reports missing outside the desktop shell', async () => {
    expect(await getApiSecret('cloud:x')).toBeNull();
    expect(await saveCloudApiKey('x', 'k')).toBe(true);
  });
});

describe('detachRemovedProfile', () => {
  it('drops the feature entries and the chat choice that point at the profile', () => {
    const ref = { type: 'cloud' as const, profileId: 'a' };
    const ai = {
      ...defaultAiSettings(),
      chatConnection: ref,
      chatModel: 'm',
      features: { chat: { model: 'm' }, flowBuild: { connection: ref }, imageGen: { connection: { type: 'local' as const, profileId: 'a' } } },
    };
    const change = detachRemovedProfile(ai, ref);
    expect(change).toEqual({ chatConnection: undefined, chatModel: undefined, features: { imageGen: { connection: { type: 'local', profileId: 'a' } } } });
    expect(detachRemovedProfile(ai, null)).toEqual({});
    expect(detachRemovedProfile(ai, { type: 'cloud', profileId: 'zz' })).toEqual({});
  });
});
