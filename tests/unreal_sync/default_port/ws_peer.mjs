// Engine-side and browser-side peers of the live-sync tests, driven by
// default_port_test.cpp. Prints one JSON line with what happened.
//
//   node ws_peer.mjs receive <url> <count> [origin]   a `ws` client
//   node ws_peer.mjs browser <url>                     headless Chromium pages
import { createRequire } from 'node:module';
import http from 'node:http';

const require = createRequire(`${process.env.QM_WEB_DIR}/package.json`);
const [mode, url, arg, origin] = process.argv.slice(2);

function done(value) {
  process.stdout.write(`${JSON.stringify(value)}\n`);
  process.exit(0);
}

if (mode === 'receive') {
  const WebSocket = require('ws');
  const count = Number(arg);
  const messages = [];
  const socket = new WebSocket(url, origin ? { origin } : {});
  setTimeout(() => done({ timeout: true, messages }), 10_000);
  socket.on('unexpected-response', (_req, res) => done({ status: res.statusCode }));
  socket.on('error', (error) => done({ error: String(error.message) }));
  socket.on('open', () => {
    process.stderr.write('open\n');
    if (count === 0) done({ opened: true, messages });
  });
  socket.on('message', (data, isBinary) => {
    const text = data.toString('utf8');
    messages.push({ binary: isBinary, length: data.length, type: JSON.parse(text).type, text });
    if (messages.length >= count) {
      socket.terminate();
      done({ opened: true, messages });
    }
  });
} else if (mode === 'browser') {
  const { chromium } = require('playwright-core');
  // A page that tries the live-sync socket and reports what happened.
  const page = `<!doctype html><script>
    const s = new WebSocket(${JSON.stringify(url)});
    s.onopen = () => { document.title = 'open'; s.close(); };
    s.onerror = () => { document.title = 'refused'; };
  </script>`;
  const server = http.createServer((_req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(page);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--host-resolver-rules=MAP writer-visits.example 127.0.0.1'],
  });
  const results = {};
  for (const [name, address] of [['foreign', `http://writer-visits.example:${port}/`], ['loopback', `http://127.0.0.1:${port}/`]]) {
    const tab = await browser.newPage();
    await tab.goto(address);
    await tab.waitForFunction(() => document.title === 'open' || document.title === 'refused', null, { timeout: 10_000 });
    results[name] = await tab.title();
    await tab.close();
  }
  await browser.close();
  server.close();
  done(results);
}
