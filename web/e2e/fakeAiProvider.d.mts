export interface FakeAiRequest {
  kind: string;
  method: string;
  path: string;
  query: string;
  headers: Record<string, string | string[] | undefined>;
  rawBody: string;
  body: any;
  deviation?: string;
}
export interface FakeAiAnswer {
  text?: string;
  toolCalls?: { id?: string; name: string; arguments?: unknown }[];
  parts?: unknown[];
  status?: number;
  body?: unknown;
  raw?: string;
  hold?: boolean;
}
export interface FakeAiProvider {
  origin: string;
  port: number;
  log: FakeAiRequest[];
  base(kind: string): string;
  script(kind: string, ...answers: FakeAiAnswer[]): void;
  setModels(kind: string, list: unknown[]): void;
  failModels(kind: string, status: number): void;
  release(): void;
  reset(): void;
  close(): Promise<void>;
}
export const FAKE_AI_KINDS: string[];
export function startFakeAiProvider(options?: { host?: string; port?: number }): Promise<FakeAiProvider>;
