// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { setInvokeBackend } from '@/platform';
import { createSettingsStorage } from '@/lib/settings/storage';
import { resetSettingsStoreForTests, setSettingsStorage, useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import { SettingsPage } from './SettingsPage';

const REFUSED = "The system's credential store did not keep this key, so it would be gone at the next start. Check that the keyring is unlocked, then type the key again.";

/** A credential store that refuses writes, or keeps something other than what was written. */
function credentialStore(mode: 'keeps' | 'refuses' | 'differs') {
  const secrets = new Map<string, string>();
  setInvokeBackend({
    async invoke(cmd, args = {}) {
      const account = String(args.account);
      if (cmd === 'set_api_secret') {
        if (mode === 'refuses') throw 'keyring locked';
        secrets.set(account, mode === 'differs' ? `${String(args.secret)}x` : String(args.secret));
        return null;
      }
      if (cmd === 'get_api_secret') return secrets.get(account) ?? null;
      if (cmd === 'delete_api_secret') return null;
      throw `unknown command ${cmd}`;
    },
  });
}

beforeEach(() => {
  resetSettingsStoreForTests();
  const items = new Map<string, string>();
  setSettingsStorage(createSettingsStorage({ storage: () => ({ getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) }), apply: () => {} }));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  useUiStore.setState({ settingsInitialTab: 'ai' });
});
afterEach(() => {
  cleanup();
  setInvokeBackend(null);
  vi.restoreAllMocks();
});

describe('a key the credential store does not keep', () => {
  it.each([
    ['a refused write', 'refuses', true],
    ['a differing read-back', 'differs', true],
    ['a kept key', 'keeps', false],
  ] as const)('%s', async (_name, mode, shown) => {
    credentialStore(mode);
    act(() => void useSettingsStore.getState().addCloudProfile('openai'));
    render(<SettingsPage />);
    expect(useUiStore.getState().settingsInitialTab).toBeNull();
    await act(async () => {
      fireEvent.change(screen.getByLabelText('API key'), { target: { value: 'sk-typed' } });
      await new Promise((r) => setTimeout(r, 10));
    });
    expect(screen.queryByText(REFUSED) !== null).toBe(shown);
  });
});
