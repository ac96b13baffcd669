// A small MCP server on the official SDK with two tools, for the native MCP
// client's tests and benchmark.
//
//   node tools_server.mjs stdio
//   node tools_server.mjs http [json]   prints "listening <port>" on stdout
//
// Environment:
//   QM_TEST_LOG        file that receives one line per message received
//                      ("stdio tools/call", "POST tools/list", "DELETE <id>")
//   QM_TEST_TOKEN      HTTP: every request must carry "Bearer <token>"
//   QM_TEST_GRANDCHILD stdio: start a long sleep in the same process group
//   QM_TEST_BIG_BYTES  size of the text that the tool "big" answers with
//   QM_TEST_GET_SUM    "1": also offer "get-sum" (a hyphenated name, for the AI tool-calling tests)
//   QM_TEST_LOGGING    "1": also offer "logged", which sends a log message before its answer
//   QM_TEST_PORT       HTTP: the port to listen on (default: any free one)
import { appendFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { randomUUID } from 'node:crypto';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { z } from 'zod';

const log = (line) => {
  if (process.env.QM_TEST_LOG) appendFileSync(process.env.QM_TEST_LOG, line + '\n');
};

function makeServer() {
  const server = new McpServer(
    { name: 'quillmark-test-tools', version: '1.0.0' },
    { capabilities: { logging: {} } },
  );
  server.registerTool(
    'add',
    {
      description: 'Adds two numbers',
      inputSchema: { b: z.number(), a: z.number() },
    },
    async ({ a, b }) => ({ content: [{ type: 'text', text: String(a + b) }] }),
  );
  server.registerTool(
    'echo',
    {
      description: 'Repeats the text, or fails when asked to',
      inputSchema: { text: z.string(), fail: z.boolean().optional() },
    },
    async ({ text, fail }) => ({
      content: [
        { type: 'text', text },
        { type: 'text', text: `env:${process.env.QM_TEST_ENV ?? ''}` },
      ],
      ...(fail ? { isError: true } : {}),
    }),
  );
  if (process.env.QM_TEST_GET_SUM === '1') {
    server.registerTool(
      'get-sum',
      { description: 'Adds two numbers', inputSchema: { a: z.number(), b: z.number() } },
      async ({ a, b }) => ({ content: [{ type: 'text', text: String(a + b) }] }),
    );
  }
  if (process.env.QM_TEST_LOGGING === '1') {
    server.registerTool('logged', { description: 'Logs, then answers' }, async (extra) => {
      await extra.sendNotification({ method: 'notifications/message', params: { level: 'info', data: 'working' } });
      return { content: [{ type: 'text', text: 'done' }] };
    });
  }
  const bigBytes = Number(process.env.QM_TEST_BIG_BYTES ?? 0);
  if (bigBytes > 0) {
    const big = 'x'.repeat(bigBytes);
    server.registerTool('big', { description: 'A long answer' }, async () => ({
      content: [{ type: 'text', text: big }],
    }));
  }
  return server;
}

async function runStdio() {
  log(`pid ${process.pid}`);
  if (process.env.QM_TEST_GRANDCHILD) {
    const child = spawn('sleep', ['1000'], { stdio: 'ignore' });
    log(`grandchild ${child.pid}`);
  }
  const transport = new StdioServerTransport();
  transport.onmessage = undefined;
  const server = makeServer();
  await server.connect(transport);
  const original = transport.onmessage;
  transport.onmessage = (message) => {
    log(`stdio ${message.method ?? 'answer'}`);
    original?.(message);
  };
}

async function runHttp(jsonMode) {
  const transports = new Map();
  const token = process.env.QM_TEST_TOKEN;
  const http = createServer(async (req, res) => {
    // The client ends its session without credentials; log it before the check.
    if (req.method === 'DELETE') log(`DELETE ${req.headers['mcp-session-id'] ?? ''}`);
    if (token !== undefined && req.method !== 'DELETE' && req.headers.authorization !== `Bearer ${token}`) {
      log(`${req.method} unauthorized`);
      res.writeHead(401, { 'Content-Type': 'text/plain' }).end('missing or wrong token');
      return;
    }
    const sessionId = req.headers['mcp-session-id'];
    let body;
    if (req.method === 'POST') {
      const chunks = [];
      for await (const chunk of req) chunks.push(chunk);
      body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      log(`POST ${body.method ?? 'answer'} ${sessionId ?? '-'}`);
    }
    let transport = sessionId ? transports.get(sessionId) : undefined;
    if (!transport) {
      if (req.method !== 'POST' || body?.method !== 'initialize') {
        res.writeHead(sessionId ? 404 : 400).end();
        return;
      }
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        enableJsonResponse: jsonMode,
        onsessioninitialized: (id) => transports.set(id, transport),
      });
      transport.onclose = () => transport.sessionId && transports.delete(transport.sessionId);
      await makeServer().connect(transport);
    }
    await transport.handleRequest(req, res, body);
  });
  http.listen(Number(process.env.QM_TEST_PORT ?? 0), '127.0.0.1', () => {
    process.stdout.write(`listening ${http.address().port}\n`);
  });
}

const [mode, variant] = process.argv.slice(2);
if (mode === 'http') await runHttp(variant === 'json');
else await runStdio();
