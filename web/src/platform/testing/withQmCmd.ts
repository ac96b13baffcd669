/**
 * Vitest helpers for tests that run the real native commands: a describe
 * block that runs against one qm-cmd --stdio process (with its own data
 * folder) and is skipped, with a clear message, only when the binary is absent.
 */
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe } from 'vitest';
import { setInvokeBackend } from '../invoke';
import { QM_CMD_MISSING, qmCmdAvailable, repositoryRoot, startQmCmdBackend, type QmCmdBackend } from './qmCmdBackend';

let warned = false;

export interface QmCmdContext {
  backend: QmCmdBackend;
  /** A fresh temporary folder for the block (removed afterwards). */
  tempDir: string;
}

export function describeWithQmCmd(name: string, body: (context: QmCmdContext) => void): void {
  const available = qmCmdAvailable();
  if (!available && !warned) {
    warned = true;
    console.warn(QM_CMD_MISSING);
  }
  describe.skipIf(!available)(`${name} (real native commands)`, () => {
    const context = {} as QmCmdContext;
    beforeAll(() => {
      context.tempDir = mkdtempSync(path.join(os.tmpdir(), 'qm-persist-'));
      context.backend = startQmCmdBackend({
        QUILLMARK_DATA_DIR: path.join(context.tempDir, 'app-data'),
        QUILLMARK_RESOURCE_DIR: process.env.QUILLMARK_RESOURCE_DIR || repositoryRoot(),
      });
      setInvokeBackend(context.backend);
    });
    afterAll(async () => {
      setInvokeBackend(null);
      await context.backend?.close();
      if (context.tempDir) rmSync(context.tempDir, { recursive: true, force: true });
    });
    body(context);
  });
}
