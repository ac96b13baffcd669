// A real authorization server (oidc-provider) guarding an MCP server on the
// official SDK, both on 127.0.0.1 over http, for the sign-in test:
// dynamic client registration, PKCE, resource indicators and an interaction
// that approves at once. The MCP server answers 401 with a resource_metadata
// challenge and accepts only access tokens this provider issued for it.
// Prints "mcp <url>" when both listen.
import { createServer } from 'node:http';
import { randomUUID } from 'node:crypto';
import Provider, { errors } from 'oidc-provider';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { z } from 'zod';

const listen = (server) => new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));

const authHttp = createServer();
const mcpHttp = createServer();
const issuer = `http://127.0.0.1:${await listen(authHttp)}`;
const mcpBase = `http://127.0.0.1:${await listen(mcpHttp)}`;
const mcpUrl = `${mcpBase}/mcp`;

const provider = new Provider(issuer, {
  findAccount: async (ctx, id) => ({ accountId: id, claims: async () => ({ sub: id }) }),
  features: {
    devInteractions: { enabled: false },
    registration: { enabled: true },
    resourceIndicators: {
      enabled: true,
      defaultResource: () => mcpUrl,
      useGrantedResource: () => true,
      getResourceServerInfo: (ctx, indicator) => {
        if (indicator !== mcpUrl) throw new errors.InvalidTarget();
        return { scope: 'mcp:tools', audience: mcpUrl, accessTokenFormat: 'opaque', accessTokenTTL: 3600 };
      },
    },
  },
  interactions: { url: (ctx, interaction) => `/interaction/${interaction.uid}` },
});

// The writer approves at once: sign in as "writer", grant what was asked.
provider.use(async (ctx, next) => {
  if (!ctx.path.startsWith('/interaction/')) return next();
  const details = await provider.interactionDetails(ctx.req, ctx.res);
  let result;
  if (details.prompt.name === 'login') {
    result = { login: { accountId: 'writer' } };
  } else {
    const grant = details.grantId
      ? await provider.Grant.find(details.grantId)
      : new provider.Grant({ accountId: details.session.accountId, clientId: details.params.client_id });
    const missing = details.prompt.details;
    if (missing.missingOIDCScope) grant.addOIDCScope(missing.missingOIDCScope.join(' '));
    for (const [indicator, scopes] of Object.entries(missing.missingResourceScopes ?? {}))
      grant.addResourceScope(indicator, scopes.join(' '));
    result = { consent: { grantId: await grant.save() } };
  }
  await provider.interactionFinished(ctx.req, ctx.res, result, { mergeWithLastSubmission: true });
});
authHttp.on('request', provider.callback());

function makeServer() {
  const server = new McpServer({ name: 'guarded', version: '1.0.0' });
  server.registerTool('whoami', { description: 'Names the signed-in account' }, async (extra) => ({
    content: [{ type: 'text', text: 'writer' }],
  }));
  server.registerTool('add', { description: 'Adds', inputSchema: { a: z.number(), b: z.number() } }, async ({ a, b }) => ({
    content: [{ type: 'text', text: String(a + b) }],
  }));
  return server;
}

const transports = new Map();
mcpHttp.on('request', async (req, res) => {
  if (req.url === '/.well-known/oauth-protected-resource') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ resource: mcpUrl, authorization_servers: [issuer], scopes_supported: ['mcp:tools'] }));
    return;
  }
  const bearer = /^Bearer (.+)$/.exec(req.headers.authorization ?? '')?.[1];
  const token = bearer ? await provider.AccessToken.find(bearer) : undefined;
  if (req.method !== 'DELETE' && (!token || token.isExpired || token.aud !== mcpUrl)) {
    res.writeHead(401, {
      'WWW-Authenticate': `Bearer resource_metadata="${mcpBase}/.well-known/oauth-protected-resource"`,
    });
    res.end();
    return;
  }
  let body;
  if (req.method === 'POST') {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
  }
  const sessionId = req.headers['mcp-session-id'];
  let transport = sessionId ? transports.get(sessionId) : undefined;
  if (!transport) {
    if (body?.method !== 'initialize') return res.writeHead(404).end();
    transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      onsessioninitialized: (id) => transports.set(id, transport),
    });
    await makeServer().connect(transport);
  }
  await transport.handleRequest(req, res, body);
});

process.stdout.write(`mcp ${mcpUrl}\n`);
