// What both browser tests share: the programs and folders run.sh hands
// over, a free loopback port, a program run to its end, and a wait on a
// condition polled until it holds.
'use strict';
const { spawnSync } = require('node:child_process');
const net = require('node:net');

const bin = process.env.TCPSRV_BIN;
const cli = process.env.TCPSRV_CLI;
const examples = process.env.TCPSRV_EXAMPLES;
const artifacts = process.env.TCPSRV_ARTIFACTS;
const chromium = process.env.TCPSRV_CHROMIUM || '/usr/bin/chromium';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function run(program, args, env, input) {
  const r = spawnSync(program, args, { env, input, encoding: 'utf8', timeout: 60000 });
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${r.status}\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

async function until(what, test, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      if (await test()) return;
    } catch (e) {
      if (Date.now() > end) throw e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

module.exports = { bin, cli, examples, artifacts, chromium, freePort, run, until };
