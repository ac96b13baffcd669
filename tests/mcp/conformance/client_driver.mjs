// The client the conformance tool drives: it runs the program's own MCP
// commands through one `qm-cmd --stdio` (path in QM_CMD) against the server
// URL that the tool appends as the last argument. It lists the tools; when
// the server wants a sign-in it does what the writer and the browser would
// (mcp_oauth_start, the authorization URL followed to the loopback page,
// mcp_oauth_finish) and lists again with the access token; then it calls
// each tool with arguments made from its schema, and disconnects.
import { appendFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const url = process.argv[process.argv.length - 1];
const qm = spawn(process.env.QM_CMD, ['--stdio'], { stdio: ['pipe', 'pipe', 'inherit'] });
const replies = createInterface({ input: qm.stdout });
const waiting = [];
replies.on('line', (line) => waiting.shift()(JSON.parse(line)));
const command = (cmd, args) =>
  new Promise((resolve) => {
    waiting.push(resolve);
    qm.stdin.write(JSON.stringify({ cmd, args }) + '\n');
  });

const sample = (schema) => {
  const args = {};
  for (const [name, property] of Object.entries(schema?.properties ?? {})) {
    if (property.type === 'number' || property.type === 'integer') args[name] = name.length + 1;
    else if (property.type === 'boolean') args[name] = false;
    else args[name] = name;
  }
  return args;
};

const config = { serverId: 'conformance', transport: 'http', url };
let listed = await command('mcp_list_tools', { config });
if (!listed.ok && listed.error.startsWith('MCP HTTP 401')) {
  const started = await command('mcp_oauth_start', { mcpUrl: url });
  console.log(JSON.stringify(started));
  if (started.ok) {
    const page = await fetch(started.value.authorizationUrl, { redirect: 'follow' });
    console.log(`browser: ${page.status} ${await page.text()}`);
    const finished = await command('mcp_oauth_finish', { flowId: started.value.flowId });
    console.log(JSON.stringify({ ok: finished.ok, error: finished.error }));
    if (finished.ok) {
      // run.sh checks afterwards that none of these reached a log file.
      if (process.env.QM_SEEN_SECRETS) {
        const { accessToken, refreshToken } = finished.value;
        const seen = [accessToken, refreshToken, new URL(started.value.authorizationUrl).searchParams.get('state')];
        appendFileSync(process.env.QM_SEEN_SECRETS, seen.filter(Boolean).join('\n') + '\n');
      }
      config.bearerToken = finished.value.accessToken;
      listed = await command('mcp_list_tools', { config });
    }
  }
}
console.log(JSON.stringify(listed));
if (listed.ok) {
  for (const tool of listed.value) {
    const called = await command('mcp_call_tool', { config, toolName: tool.name, arguments: sample(tool.inputSchema) });
    console.log(JSON.stringify(called));
  }
}
console.log(JSON.stringify(await command('mcp_disconnect', { serverId: 'conformance' })));
qm.stdin.end();
await new Promise((resolve) => qm.on('exit', resolve));
process.exit(listed.ok ? 0 : 1);
