// A scripted MCP server on standard input/output, no dependencies. The
// scenario (first argument) bends one rule of the protocol; everything else
// is answered plainly. Each received message is logged to QM_TEST_LOG as
// "<method> <id as JSON>", and the first line logged is "pid <pid>".
import { appendFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const scenario = process.argv[2] ?? 'plain';
const log = (line) => process.env.QM_TEST_LOG && appendFileSync(process.env.QM_TEST_LOG, line + '\n');
const out = (text) => process.stdout.write(text);
const send = (message) => out(JSON.stringify(message) + '\n');
log(`pid ${process.pid}`);

if (scenario === 'banner') out('Fake server 1.0 starting\r\n\r\n   \n\t\n');
if (scenario === 'stderr-flood') process.stderr.write('e'.repeat(4 * 1024 * 1024));

const answer = (id, result) => send({ jsonrpc: '2.0', id, result });
// A value nested 100,000 arrays deep, as text.
const deep = '['.repeat(100000) + ']'.repeat(100000);
const sendRaw = (id, resultText) => out(`{"jsonrpc":"2.0","id":${id},"result":${resultText}}\n`);
// Output without a line break, for as long as the pipe takes it.
const endless = () => {
  const chunk = 'x'.repeat(1 << 20);
  const more = () => {
    while (process.stdout.write(chunk));
    process.stdout.once('drain', more);
  };
  more();
};

createInterface({ input: process.stdin }).on('line', (line) => {
  const message = JSON.parse(line);
  log(`${message.method} ${JSON.stringify(message.id)}`);
  const { id, method } = message;
  if (id === undefined) return;  // notifications
  if (scenario === 'stderr-flood') process.stderr.write('e'.repeat(2 * 1024 * 1024));
  if (method === 'initialize') {
    if (scenario === 'silent-init') return;
    if (scenario === 'init-error') return send({ jsonrpc: '2.0', id, error: { code: -32602, message: 'bad version' } });
    return answer(id, { protocolVersion: '2024-11-05', capabilities: {}, serverInfo: { name: 'fake', version: '1' } });
  }
  if (method === 'tools/list') {
    const tools = { tools: [{ name: 'right', inputSchema: { type: 'object' } }] };
    switch (scenario) {
      case 'two-on-line':
        out(`${JSON.stringify({ jsonrpc: '2.0', id, result: { tools: [{ name: 'wrong' }] } })} {"x":1}\n`);
        return answer(id, tools);
      case 'others-first':
        send({ jsonrpc: '2.0', method: 'notifications/message', params: { level: 'info', data: 'hello' } });
        send({ jsonrpc: '2.0', id: 99, method: 'roots/list', params: {} });
        send({ jsonrpc: '2.0', id: id + 1, result: { tools: [{ name: 'wrong' }] } });
        send({ jsonrpc: '2.0', id: id + 0.5, result: { tools: [{ name: 'wrong' }] } });
        send({ jsonrpc: '2.0', id: -id, error: { message: 'not mine' } });
        return answer(id, tools);
      case 'text-id':
        return send({ jsonrpc: '2.0', id: String(id), result: tools });
      case 'both-null':
        return send({ jsonrpc: '2.0', id, result: null, error: null });
      case 'no-result':
        return send({ jsonrpc: '2.0', id });
      case 'exit-mid':
        return process.exit(0);
      case 'bad-utf8':
        return process.stdout.write(Buffer.from([0x7b, 0xff, 0xfe, 0x7d, 0x0a]));
      case 'chatty-list':
        return setInterval(() => send({ jsonrpc: '2.0', method: 'notifications/progress', params: {} }), 100);
      case 'deep-list':
        return sendRaw(id, `{"tools":[{"name":"deep","inputSchema":${deep}}]}`);
      case 'list-error':
        return send({ jsonrpc: '2.0', id, error: { code: -32601, message: 'Method not found' } });
      default:
        return answer(id, tools);
    }
  }
  if (method === 'tools/call') {
    const how = message.params?.arguments?.how;
    if (how === 'deep') return sendRaw(id, `{"content":[${deep}]}`);
    if (how === 'endless') return endless();
    if (how === 'silent') return;
    if (how === 'flood') {
      // The answer, then notifications for as long as the pipe takes them.
      answer(id, { content: [{ type: 'text', text: 'flooding' }] });
      const line = JSON.stringify({ jsonrpc: '2.0', method: 'notifications/message', params: { data: 'y'.repeat(200) } }) + '\n';
      const chunk = line.repeat(4096);
      const more = () => {
        while (process.stdout.write(chunk));
        process.stdout.once('drain', more);
      };
      return more();
    }
    if (how === 'progress') {
      const tick = () => send({ jsonrpc: '2.0', method: 'notifications/progress', params: { progressToken: 1, progress: 1 } });
      tick();
      return setInterval(tick, Number(message.params.arguments.every ?? 1000));
    }
    return answer(id, { content: [{ type: 'text', text: JSON.stringify(message.params) }] });
  }
  send({ jsonrpc: '2.0', id, error: { code: -32601, message: 'Method not found' } });
});
