import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { existsSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import type { Connect, Plugin } from 'vite';

// The manual site (docs/site/dist) answers "/docs/…" and its AI folder
// "/ai/…" in the dev and preview servers, as the program does; a missing
// file is a 404, never the application page.
const manualSite = fileURLToPath(new URL('../docs/site/dist', import.meta.url));
const SITE_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.md': 'text/markdown; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml; charset=utf-8',
  '.woff2': 'font/woff2',
};
const serveManualSite: Connect.NextHandleFunction = (req, res, next) => {
  const pathname = (req.url ?? '/').split('?')[0];
  const base = pathname.startsWith('/docs/') || pathname === '/docs' ? manualSite
    : pathname.startsWith('/ai/') ? path.join(manualSite, 'ai') : null;
  if (!base) return next();
  const rest = pathname.replace(/^\/(docs|ai)/, '').replace(/^\/+/, '');
  const candidates = rest === '' ? ['index.html'] : [rest, `${rest}/index.html`, `${rest}.html`];
  for (const candidate of candidates) {
    const file = path.resolve(base, candidate);
    if (!file.startsWith(base + path.sep)) break;
    if (existsSync(file) && statSync(file).isFile()) {
      res.setHeader('Content-Type', SITE_TYPES[path.extname(file)] ?? 'application/octet-stream');
      res.end(readFileSync(file));
      return;
    }
  }
  res.statusCode = 404;
  res.end('Not found');
};
const manualSitePlugin: Plugin = {
  name: 'quillmark-manual-site',
  configureServer: (server) => void server.middlewares.use(serveManualSite),
  configurePreviewServer: (server) => void server.middlewares.use(serveManualSite),
};

export default defineConfig({
  plugins: [react(), manualSitePlugin],
  base: './',
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    chunkSizeWarningLimit: 4000,
  },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
    testTimeout: 30000,
    benchmark: { include: ['src/**/*.bench.ts', 'bench/**/*.bench.ts'] },
  },
});
