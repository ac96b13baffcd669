// The client the conformance tool drives: it runs the program's own MCP
// commands through one `qm-cmd --stdio` (path in QM_CMD) against the server
// URL that the tool appends as the last argument. It lists the tools, calls
// each with arguments made from its schema, and disconnects.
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
const listed = await command('mcp_list_tools', { config });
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
