// A fake AI provider on the loopback interface, speaking every provider
// kind's wire format under its own path prefix (/openai, /groq, /ollama,
// /anthropic, /gemini, ...). It is strict: a request that deviates from what
// the app must send (method, path, query, headers, body members and their
// order, streaming, sampling parameters) is answered 400 naming the
// deviation. Tests script the answers and read the request log.
// No dependencies: used by vitest, the browser and the desktop tests.
import http from 'node:http';

const CHAT_KINDS = ['openai', 'deepseek', 'groq', 'openrouter', 'mistral', 'openai_compatible'];
export const FAKE_AI_KINDS = [...CHAT_KINDS, 'ollama', 'anthropic', 'gemini'];

// Path (after the kind's prefix) of the chat request and of the model list.
const PATHS = {
  openai: ['/v1/chat/completions', '/v1/models'],
  deepseek: ['/v1/chat/completions', '/v1/models'],
  groq: ['/openai/v1/chat/completions', '/openai/v1/models'],
  openrouter: ['/api/v1/chat/completions', '/api/v1/models'],
  mistral: ['/v1/chat/completions', '/v1/models'],
  openai_compatible: ['/v1/chat/completions', '/v1/models'],
  ollama: ['/api/chat', '/api/tags'],
  anthropic: ['/v1/messages', '/v1/models'],
};

const ALLOWED_HEADERS = {
  chat: 'content-type, authorization',
  anthropic: 'content-type, x-api-key, anthropic-version',
  plain: 'content-type',
};

// Allowed body member sequences per dialect.
const BODY_ORDERS = {
  chat: [['model', 'response_format', 'messages'], ['model', 'messages', 'response_format'], ['model', 'messages'], ['model', 'messages', 'tools', 'tool_choice'], ['model', 'messages', 'tools']],
  ollama: [['model', 'stream', 'messages', 'format'], ['model', 'stream', 'messages']],
  anthropic: [['model', 'max_tokens', 'messages'], ['model', 'max_tokens', 'system', 'messages'], ['model', 'max_tokens', 'system', 'messages', 'tools'], ['model', 'max_tokens', 'system', 'messages', 'tools', 'tool_choice']],
  gemini: [['contents', 'generationConfig'], ['systemInstruction', 'contents'], ['systemInstruction', 'contents', 'generationConfig'], ['systemInstruction', 'contents', 'tools'], ['systemInstruction', 'contents', 'tools', 'toolConfig']],
};

const dialectOf = (kind) => (CHAT_KINDS.includes(kind) ? 'chat' : kind);

class Deviation extends Error {}
const deviate = (text) => { throw new Deviation(text); };

function errorBody(kind, status, message) {
  switch (dialectOf(kind)) {
    case 'anthropic': return { type: 'error', error: { type: 'invalid_request_error', message } };
    case 'gemini': return { error: { code: status, message, status: 'INVALID_ARGUMENT' } };
    case 'ollama': return { error: message };
    default: return { error: { message, type: 'invalid_request_error', code: null } };
  }
}

function answerBody(kind, answer) {
  const text = answer.text ?? '';
  const calls = answer.toolCalls ?? [];
  switch (dialectOf(kind)) {
    case 'ollama':
      return { model: 'fake', created_at: new Date(0).toISOString(), message: { role: 'assistant', content: text }, done: true };
    case 'anthropic': {
      const content = [];
      if (text !== '' || calls.length === 0) content.push({ type: 'text', text });
      for (const c of calls) content.push({ type: 'tool_use', id: c.id, name: c.name, input: c.arguments ?? {} });
      return { id: 'msg_fake', type: 'message', role: 'assistant', content, stop_reason: calls.length ? 'tool_use' : 'end_turn' };
    }
    case 'gemini': {
      let parts = answer.parts;
      if (!parts) {
        parts = [];
        if (text !== '' || calls.length === 0) parts.push({ text });
        for (const c of calls) parts.push({ functionCall: { ...(c.id ? { id: c.id } : {}), name: c.name, args: c.arguments ?? {} } });
      }
      return { candidates: [{ content: { role: 'model', parts }, finishReason: 'STOP' }] };
    }
    default: {
      const message = { role: 'assistant', content: calls.length && text === '' ? null : text };
      if (calls.length) {
        message.tool_calls = calls.map((c) => ({
          id: c.id, type: 'function',
          function: { name: c.name, arguments: typeof c.arguments === 'string' ? c.arguments : JSON.stringify(c.arguments ?? {}) },
        }));
      }
      return { id: 'chatcmpl-fake', object: 'chat.completion', choices: [{ index: 0, message, finish_reason: calls.length ? 'tool_calls' : 'stop' }] };
    }
  }
}

function modelListBody(kind, models) {
  switch (dialectOf(kind)) {
    case 'ollama': return { models: models.map((id) => ({ name: id, model: id })) };
    case 'anthropic': return { data: models.map((m) => (typeof m === 'string' ? { id: m, display_name: m } : m)) };
    case 'gemini': return { models: models.map((m) => (typeof m === 'string' ? { name: `models/${m}`, displayName: m, supportedGenerationMethods: ['generateContent'] } : m)) };
    default: return { object: 'list', data: models.map((id) => ({ id, object: 'model' })) };
  }
}

function checkHeaders(kind, req, url) {
  const h = req.headers;
  const dialect = dialectOf(kind);
  if (req.method === 'POST' && h['content-type'] !== 'application/json') deviate(`content-type must be application/json, got ${h['content-type']}`);
  const auth = h.authorization;
  if (dialect === 'chat') {
    if (kind === 'openai_compatible') {
      if (auth !== undefined && !/^Bearer \S+$/.test(auth)) deviate(`bad authorization header ${JSON.stringify(auth)}`);
    } else if (!auth || !/^Bearer \S+$/.test(auth)) deviate('missing Bearer authorization');
  } else if (auth !== undefined) deviate('unexpected authorization header');
  if (dialect === 'anthropic') {
    if (!h['x-api-key']) deviate('missing x-api-key');
    if (h['anthropic-version'] !== '2023-06-01') deviate(`anthropic-version must be 2023-06-01, got ${h['anthropic-version']}`);
  } else if (h['x-api-key'] !== undefined) deviate('unexpected x-api-key header');
  const query = [...url.searchParams.keys()];
  if (dialect === 'gemini') {
    if (query.length !== 1 || query[0] !== 'key' || !url.searchParams.get('key')) deviate(`query must be only key, got ${url.search}`);
  } else if (query.length) deviate(`unexpected query ${url.search}`);
}

function checkBody(kind, body) {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) deviate('body is not a JSON object');
  const dialect = dialectOf(kind);
  const keys = Object.keys(body);
  for (const banned of ['stream', 'temperature', 'top_p', 'topP', 'stop', 'stop_sequences', 'max_tokens', 'n', 'seed']) {
    if (!keys.includes(banned)) continue;
    if (banned === 'stream' && dialect === 'ollama') continue;
    if (banned === 'max_tokens' && dialect === 'anthropic') continue;
    deviate(banned === 'stream' ? 'streaming is not served' : `unexpected member ${banned}`);
  }
  if (dialect === 'ollama' && body.stream !== false) deviate('streaming is not served: stream must be false');
  const orders = BODY_ORDERS[dialect];
  if (!orders.some((o) => o.length === keys.length && o.every((k, i) => k === keys[i]))) {
    deviate(`body members out of order or unknown: ${keys.join(',')}`);
  }
  if (dialect === 'chat' && body.response_format && body.response_format.type !== 'json_object') deviate('response_format must be json_object');
  if (dialect === 'ollama' && 'format' in body && body.format !== 'json') deviate('format must be json');
}

/**
 * Starts the fake. `script(kind, ...answers)` queues answers for the kind's
 * chat requests: {text}, {toolCalls:[{id,name,arguments}]}, {parts} (Gemini
 * parts as sent), {status, body?} (an error in the dialect's form; body ''
 * sends an empty body), {raw} (a 200 whose body is that text), with
 * {hold: true} to answer only after release(). `setModels(kind, list)` and
 * `failModels(kind, status)` script the model lists.
 */
export async function startFakeAiProvider({ host = '127.0.0.1', port = 0 } = {}) {
  const queues = new Map();
  const models = new Map();
  const modelFailures = new Map();
  const held = [];
  const log = [];

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => handle(req, res, Buffer.concat(chunks).toString('utf8')));
  });

  const send = (res, status, body, headers = {}) => {
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    res.writeHead(status, { 'Access-Control-Allow-Origin': '*', 'Content-Type': typeof body === 'string' ? 'text/plain' : 'application/json', ...headers });
    res.end(text);
  };

  async function handle(req, res, rawBody) {
    const url = new URL(req.url, 'http://fake');
    // A label after a dot in the prefix (/openai_compatible.1234/v1) lets a
    // test shape the address the catalogue matches on; the kind is before it.
    const [, prefix, ...rest] = url.pathname.split('/');
    const kind = prefix.split('.')[0];
    const path = `/${rest.join('/')}`;
    if (!FAKE_AI_KINDS.includes(kind)) return send(res, 404, { error: `unknown provider prefix /${kind}` });
    const dialect = dialectOf(kind);
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Origin': '*',
        'Access-Control-Allow-Methods': 'GET, POST',
        'Access-Control-Allow-Headers': ALLOWED_HEADERS[dialect] ?? ALLOWED_HEADERS.plain,
        'Access-Control-Max-Age': '0',
      });
      return res.end();
    }
    const entry = { kind, method: req.method, path, query: url.search, headers: { ...req.headers }, rawBody, body: null };
    log.push(entry);
    try {
      const isGemini = dialect === 'gemini';
      const chatPath = isGemini ? /^\/v1beta\/models\/[^/]+:generateContent$/ : null;
      const listPath = isGemini ? '/v1beta/models' : PATHS[kind][1];
      if (req.method === 'GET' && path === listPath) {
        checkHeaders(kind, req, url);
        if (modelFailures.has(kind)) {
          const status = modelFailures.get(kind);
          return send(res, status, errorBody(kind, status, `models failed with ${status}`));
        }
        return send(res, 200, modelListBody(kind, models.get(kind) ?? []));
      }
      const isChat = isGemini ? chatPath.test(path) : path === PATHS[kind][0];
      if (!isChat) deviate(`unexpected ${req.method} ${path}`);
      if (req.method !== 'POST') deviate(`method must be POST, got ${req.method}`);
      checkHeaders(kind, req, url);
      let body;
      try { body = JSON.parse(rawBody); } catch { deviate('body is not JSON'); }
      entry.body = body;
      checkBody(kind, body);
      const answer = (queues.get(kind) ?? []).shift() ?? { text: `fake ${kind} answer` };
      if (answer.hold) await new Promise((resolve) => held.push(resolve));
      if (answer.raw !== undefined) return send(res, 200, answer.raw, { 'Content-Type': 'text/html' });
      if (answer.status) {
        const body = answer.body ?? errorBody(kind, answer.status, `fake ${answer.status}`);
        return send(res, answer.status, body);
      }
      return send(res, 200, answerBody(kind, answer));
    } catch (error) {
      if (error instanceof Deviation) {
        entry.deviation = error.message;
        return send(res, 400, errorBody(kind, 400, `fake provider: ${error.message}`));
      }
      return send(res, 500, { error: String(error) });
    }
  }

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const address = server.address();
  const origin = `http://${host.includes(':') ? `[${host}]` : host}:${address.port}`;
  return {
    origin,
    port: address.port,
    log,
    /** Base address the app should use for a kind (hosts table or profile base address). */
    base: (kind) => (kind === 'openai_compatible' ? `${origin}/openai_compatible/v1` : `${origin}/${kind}`),
    script(kind, ...answers) { queues.set(kind, [...(queues.get(kind) ?? []), ...answers]); },
    setModels(kind, list) { models.set(kind, list); modelFailures.delete(kind); },
    failModels(kind, status) { modelFailures.set(kind, status); },
    release() { while (held.length) held.shift()(); },
    reset() { queues.clear(); models.clear(); modelFailures.clear(); log.length = 0; while (held.length) held.shift()(); },
    close() { this.release(); server.closeAllConnections?.(); return new Promise((resolve) => server.close(() => resolve())); },
  };
}

// Run directly: node e2e/fakeAiProvider.mjs [port] — prints the origin.
if (import.meta.url === `file://${process.argv[1]}`) {
  const fake = await startFakeAiProvider({ port: Number(process.argv[2] ?? 0) });
  console.log(fake.origin);
}
