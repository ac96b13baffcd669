import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { DEFAULT_AI_PROVIDER_HOSTS } from './providerHosts';

describe('provider hosts', () => {
  it('are each among the desktop policy remote origins', () => {
    const config = readFileSync(fileURLToPath(new URL('../../../../src/app/app_config.hpp', import.meta.url)), 'utf8');
    const block = /kRemoteOrigins\[\]\s*=\s*\{([\s\S]*?)\};/.exec(config)?.[1] ?? '';
    const origins = [...block.matchAll(/"([^"]+)"/g)].map((m) => m[1]);
    for (const host of Object.values(DEFAULT_AI_PROVIDER_HOSTS)) expect(origins).toContain(host);
  });
});
