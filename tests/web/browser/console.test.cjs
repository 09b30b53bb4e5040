// The web console in a real headless Chromium against a real server: log
// in, watch a printer go down and come back without reloading, cancel and
// retry a job, see a new order appear; a screenshot of every page.
'use strict';
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const { bin, cli, examples, artifacts, chromium, freePort, run, until } = require('./common.cjs');

async function main() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tcpsrv-web-'));
  const env = { ...process.env, XDG_CONFIG_HOME: path.join(home, 'config'), QT_QPA_PLATFORM: 'offscreen' };
  run(bin, ['--create-demo', home], env);
  const port = await freePort();
  const webPort = await freePort();
  const printerFolder = path.join(home, 'printer'); // missing: the kitchen printer is down
  const ini = path.join(home, 'tcpsrv.INI');
  let text = fs.readFileSync(ini, 'latin1');
  text = text
    .replace(/^PORTNO=.*$/m, `PORTNO=${port}`)
    .replace(/^WebPort=.*$/m, `WebPort=${webPort}\r\nPrintAlertSeconds=1`);
  text += `\r\n[PORTS]\r\nLPT1=file://${printerFolder}/lpt1.bin\r\n`;
  fs.writeFileSync(ini, text, 'latin1');
  run(bin, ['--home', home, 'settings', 'set', 'ZE3', 'KP', 'KPrinterType', 'LPT1'], env);

  const server = spawn(bin, ['--home', home, '--headless', '--start-delay', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  server.stdout.on('data', (d) => { output += d; });
  server.stderr.on('data', (d) => { output += d; });
  const base = `http://127.0.0.1:${webPort}`;
  let browser;
  try {
    await until('the web console', async () => (await fetch(`${base}/healthz`)).status === 200);
    const order = (table) => {
      const data = fs.readFileSync(path.join(examples, 'order-A01.txt'), 'utf8').replace(/A01/g, table);
      const file = path.join(home, `order-${table}.txt`);
      fs.writeFileSync(file, data);
      run(cli, ['--port', String(port), '--data-file', file, 'ORDERB'], env);
    };

    browser = await puppeteer.launch({
      executablePath: chromium,
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--lang=zh-TW'],
    });
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    const shot = (name) => page.screenshot({ path: path.join(artifacts, `${name}.png`), fullPage: true });

    // Log in with the demo's password.
    await page.goto(`${base}/`);
    assert.match(page.url(), /\/login$/);
    await shot('login');
    await page.type('input[name=password]', 'demo');
    await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
    assert.equal(new URL(page.url()).pathname, '/');
    await page.waitForSelector('#service-state .badge.ok');
    await until('the live link', () => page.$eval('#link', (e) => e.textContent === 'live'));
    await shot('overview');

    // The printers page; an order's kitchen ticket meets the dead printer.
    await page.goto(`${base}/printers`);
    await until('the live link', () => page.$eval('#link', (e) => e.textContent === 'live'));
    await page.evaluate(() => { window.notReloaded = true; });
    order('A01');
    await page.waitForSelector('section.printer[data-printer="LPT1"][data-up="0"]', { timeout: 30000 });
    assert.equal(await page.evaluate(() => window.notReloaded), true, 'the page went down live, not by a reload');
    const jobId = await page.$eval('section[data-printer="LPT1"] tr.job.queued, section[data-printer="LPT1"] tr.job.printing', (e) => e.getAttribute('data-job'));
    assert.ok(jobId);
    assert.match(await page.$eval('section[data-printer="LPT1"] .last-error', (e) => e.textContent), /\S/);
    await shot('printers-down');

    // Cancel the job, then send it out again.
    await Promise.all([page.waitForNavigation(), page.click(`button[data-action=cancel][data-job="${jobId}"]`)]);
    assert.match(await page.$eval('#notice', (e) => e.textContent), new RegExp(`job ${jobId} cancelled`));
    await page.waitForSelector(`tr.job.cancelled[data-job="${jobId}"]`);
    await Promise.all([page.waitForNavigation(), page.click(`button[data-action=retry][data-job="${jobId}"]`)]);
    assert.match(await page.$eval('#notice', (e) => e.textContent), new RegExp(`job ${jobId} queued again`));
    await until('the live link', () => page.$eval('#link', (e) => e.textContent === 'live'));
    await page.evaluate(() => { window.notReloaded = true; });
    await page.waitForSelector('section.printer[data-printer="LPT1"][data-up="0"]', { timeout: 30000 });

    // The printer is back: the page follows without a reload.
    fs.mkdirSync(printerFolder);
    await page.waitForSelector(`section.printer[data-printer="LPT1"][data-up="1"] tr.job.done[data-job="${jobId}"]`,
      { timeout: 60000 });
    assert.equal(await page.evaluate(() => window.notReloaded), true, 'the page came back live, not by a reload');
    assert.ok(fs.statSync(path.join(printerFolder, 'lpt1.bin')).size > 0);
    await shot('printers-back');

    // A new order appears on the orders page by itself.
    await page.goto(`${base}/orders`);
    await until('the live link', () => page.$eval('#link', (e) => e.textContent === 'live'));
    await page.waitForSelector('section.order[data-order^="A01"]');
    await page.evaluate(() => { window.notReloaded = true; });
    order('A02');
    await page.waitForSelector('section.order[data-order^="A02"]', { timeout: 30000 });
    assert.equal(await page.evaluate(() => window.notReloaded), true);
    assert.match(await page.$eval('section.order[data-order^="A02"]', (e) => e.textContent), /牛肉麵/);
    await shot('orders');

    // The log (with its level filter) and the settings, masked.
    await page.goto(`${base}/log`);
    await page.waitForSelector('#log tr.activity');
    await page.select('#level', 'error');
    assert.equal(await page.$$eval('#log tr.activity', (rows) => rows.filter((r) => r.style.display !== 'none').length), 0);
    await page.select('#level', 'all');
    await shot('log');
    await page.goto(`${base}/settings`);
    const settings = await page.$eval('#ini', (e) => e.textContent);
    assert.match(settings, /WebPasswordHash=\*\*\*/);
    assert.doesNotMatch(settings, /argon2/);
    await shot('settings');

    // On a phone.
    await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
    await page.goto(`${base}/printers`);
    await shot('printers-phone');
    console.log(`browser tests passed; screenshots in ${artifacts}`);
  } finally {
    if (browser) await browser.close();
    server.kill('SIGTERM');
    await new Promise((resolve) => {
      if (server.exitCode !== null) return resolve();
      const timer = setTimeout(() => { server.kill('SIGKILL'); resolve(); }, 15000);
      server.on('exit', () => { clearTimeout(timer); resolve(); });
    });
    fs.writeFileSync(path.join(artifacts, 'server-output.txt'), output);
    fs.rmSync(home, { recursive: true, force: true });
  }
  // The server ended cleanly (a sanitizer finding ends it otherwise).
  assert.equal(server.exitCode, 0, `the server ended with ${server.exitCode} ${server.signalCode}:\n${output.slice(-4000)}`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
