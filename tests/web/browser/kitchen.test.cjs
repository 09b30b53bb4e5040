// The kitchen screens in a real headless Chromium against a real server:
// an order's card on both screens of a station, bump on one clears both,
// recall by the bump bar, ages by the server's (test) clock, a return
// striking its line, a killed server bringing the open cards back, cards the
// server cannot read shown as out of date, and with no screen for the
// fallback time the next ticket on the backup printer.
'use strict';
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const { bin, cli, examples, artifacts, chromium, freePort, run, until } = require('./common.cjs');

function exited(proc) {
  return new Promise((resolve) => {
    if (proc.exitCode !== null || proc.signalCode !== null) return resolve();
    proc.on('exit', () => resolve());
  });
}

async function main() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tcpsrv-kds-'));
  const clockFile = path.join(home, 'clock-offset');
  fs.writeFileSync(clockFile, '0');
  const env = {
    ...process.env, XDG_CONFIG_HOME: path.join(home, 'config'), QT_QPA_PLATFORM: 'offscreen',
    TCPSRV_TEST_CLOCK_FILE: clockFile,
  };
  run(bin, ['--create-demo', home], env);
  const port = await freePort();
  const webPort = await freePort();
  const backupFile = path.join(home, 'lpt1.bin');
  const ini = path.join(home, 'tcpsrv.INI');
  const iniText = (fallbackSeconds) => fs.readFileSync(path.join(home, 'tcpsrv.INI.orig'), 'latin1')
    .replace(/^PORTNO=.*$/m, `PORTNO=${port}`)
    .replace(/^WebPort=.*$/m, `WebPort=${webPort}\r\nKDSWarnMinutes=5\r\nKDSLateMinutes=10\r\nKDSFallbackSeconds=${fallbackSeconds}`) +
    `\r\n[PORTS]\r\nLPT1=file://${backupFile}\r\nLPT2=screen://grill\r\n[BACKUP]\r\nLPT2=LPT1\r\n`;
  fs.copyFileSync(ini, path.join(home, 'tcpsrv.INI.orig'));
  fs.writeFileSync(ini, iniText(600), 'latin1');
  run(bin, ['--home', home, 'settings', 'set', 'ZE3', 'KP', 'KPrinterType', 'LPT2'], env);
  run(bin, ['--home', home, 'settings', 'set', 'ZE3', 'KP', 'KPrintList', 'Y'], env);

  // Two screens of the station, each with its own address and key.
  const addresses = [1, 2].map(() => {
    const out = run(bin, ['--home', home, 'screens', 'add', 'grill'], env);
    const m = out.match(/http:\/\/\S+\/kitchen\/grill\?key=([0-9a-f]{64})/);
    assert.ok(m, out);
    return { url: m[0].replace(/^http:\/\/[^/]+/, `http://127.0.0.1:${webPort}`), key: m[1] };
  });
  assert.match(run(bin, ['--home', home, 'screens', 'list'], env), /grill #2 .*ports LPT2/);

  let output = '';
  let server;
  const startServer = () => {
    server = spawn(bin, ['--home', home, '--headless', '--start-delay', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    server.stdout.on('data', (d) => { output += d; });
    server.stderr.on('data', (d) => { output += d; });
  };
  const stopServer = async (signal) => {
    server.kill(signal);
    const timer = setTimeout(() => server.kill('SIGKILL'), 15000);
    await exited(server);
    clearTimeout(timer);
  };
  const base = `http://127.0.0.1:${webPort}`;
  const webUp = () => until('the web server', async () => (await fetch(`${base}/healthz`)).status === 200);
  const order = (table, area = 1) => {
    const data = fs.readFileSync(path.join(examples, 'order-A01.txt'), 'utf8').replace(/A01/g, table)
      .replace(/^1\t/, `${area}\t`);
    const file = path.join(home, `order-${table}.txt`);
    fs.writeFileSync(file, data);
    run(cli, ['--port', String(port), '--data-file', file, 'ORDERB'], env);
  };

  startServer();
  let browser;
  let serverOk = false;
  try {
    await webUp();
    // A wrong key, or none, opens nothing; the page never carries the key.
    assert.equal((await fetch(`${base}/kitchen/grill?key=${'0'.repeat(64)}`)).status, 403);
    assert.equal((await fetch(`${base}/kitchen/grill`)).status, 403);
    const pageText = await (await fetch(addresses[0].url)).text();
    assert.ok(!pageText.includes(addresses[0].key));

    browser = await puppeteer.launch({
      executablePath: chromium,
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--lang=zh-TW', '--disable-renderer-backgrounding',
        '--disable-background-timer-throttling', '--disable-backgrounding-occluded-windows'],
      protocolTimeout: 30000,
    });
    const screens = [];
    for (const a of addresses) {
      const p = await browser.newPage();
      await p.setViewport({ width: 1280, height: 800 });
      await p.goto(a.url);
      await p.waitForSelector('body[data-link="live"]');
      await p.evaluate(() => { window.notReloaded = true; });
      screens.push(p);
    }
    const [one, two] = screens;
    const card = (table) => `article.card[data-order^="${table}-"]`;

    // An order's card on both screens, with the ticket's content.
    order('A01');
    for (const p of screens) await p.waitForSelector(card('A01'), { timeout: 5000 });
    const text = await one.$eval(card('A01'), (e) => e.textContent);
    for (const want of ['A01', '牛肉麵', '大', '少辣', 'PK出菜單-', 'POS1']) assert.ok(text.includes(want), `${want} in ${text}`);
    assert.ok(!text.includes('珍珠奶茶'), 'the bar item is not on the kitchen screen');

    // Bump by touch on one screen clears both; Backspace (the bump bar) recalls it on both.
    const jobId = await one.$eval(card('A01'), (e) => e.getAttribute('data-job'));
    await one.bringToFront(); // a touch or a key reaches the page in front
    await one.click(`${card('A01')} button.bump`);
    for (const p of screens) await p.waitForSelector(card('A01'), { hidden: true, timeout: 5000 });
    await two.bringToFront();
    await two.keyboard.press('Backspace');
    for (const p of screens) await p.waitForSelector(`article.card[data-job="${jobId}"]`, { timeout: 5000 });

    // Ages by the server's clock: yellow past 5 minutes, red past 10.
    fs.writeFileSync(clockFile, String(6 * 60));
    for (const p of screens) await p.waitForSelector(`${card('A01')}.warn`, { timeout: 5000 });
    fs.writeFileSync(clockFile, String(11 * 60));
    for (const p of screens) await p.waitForSelector(`${card('A01')}.late`, { timeout: 5000 });
    fs.writeFileSync(clockFile, '0');
    await one.bringToFront();
    await one.waitForSelector(`${card('A01')}:not(.late):not(.warn)`, { timeout: 5000 });

    // A return strikes its line on the open card and makes a 退 card of its own.
    const rows = run(cli, ['--port', String(port), 'QRYODR', '00', 'A01'], env);
    const line = rows.split(/\r?\n/).find((l) => l.includes('牛肉麵'));
    assert.ok(line, rows);
    const rno = line.split('\t')[0].replace(/^\D+/, '');
    run(cli, ['--port', String(port), 'RTNODR', '00', `${rno}\t1\tU01\t太辣`], env);
    for (const p of screens) await p.waitForSelector(`article.card[data-job="${jobId}"] li.item.struck`, { timeout: 5000 });
    await one.waitForSelector(`${card('A01')} li.item.ret`, { timeout: 5000 });
    assert.match(await one.$eval(`${card('A01')} li.item.ret`, (e) => e.textContent), /退.*牛肉麵/);

    // A busy station: more tables, one of them in the red area.
    order('A02');
    order('B01', 2);
    order('A03');
    await one.waitForSelector(`${card('B01')}.red`, { timeout: 5000 });
    await one.waitForSelector(card('A03'), { timeout: 5000 });
    fs.writeFileSync(clockFile, String(7 * 60)); // the older cards turn yellow, for the picture
    await one.waitForSelector('article.card.warn', { timeout: 5000 });
    await one.bringToFront();
    await one.keyboard.press('2'); // the bump bar selects the second card
    await one.waitForSelector('article.card.selected');
    await one.screenshot({ path: path.join(artifacts, 'kitchen-busy.png') });
    const selectedJob = await one.$eval('article.card.selected', (e) => e.getAttribute('data-job'));
    await one.keyboard.press('Enter'); // and bumps it
    for (const p of screens) await p.waitForSelector(`article.card[data-job="${selectedJob}"]`, { hidden: true, timeout: 5000 });
    fs.writeFileSync(clockFile, '0');
    const open = await one.$$eval('article.card', (cards) => cards.map((c) => c.getAttribute('data-job')).sort());
    await two.waitForFunction((n) => document.querySelectorAll('article.card').length === n, { timeout: 5000 }, open.length);

    // A killed server: the screens reconnect by themselves to every open card.
    await stopServer('SIGKILL');
    for (const p of screens) await p.waitForSelector('body[data-link="offline"]', { timeout: 10000 });
    startServer();
    await webUp();
    for (const p of screens) {
      await p.waitForSelector('body[data-link="live"]', { timeout: 15000 });
      await p.waitForFunction((n) => document.querySelectorAll('article.card').length === n, { timeout: 5000 }, open.length);
      const back = await p.$$eval('article.card', (cards) => cards.map((c) => c.getAttribute('data-job')).sort());
      assert.deepEqual(back, open);
      assert.equal(await p.evaluate(() => window.notReloaded), true, 'the screen came back without a reload');
    }

    // Cards the server cannot read: each screen says so and keeps the cards it shows, marked out of date,
    // until they can be read again.
    const statement = (sql) => run(cli, ['--port', String(port), 'SERVER', '00', sql], env);
    statement('ALTER TABLE PRINTJOB RENAME TO PRINTJOB_AWAY');
    try {
      for (const p of screens) {
        await p.waitForSelector('body[data-cards="unreadable"]', { timeout: 10000 });
        assert.match(await p.$eval('#link', (e) => e.textContent), /讀不到單 the cards cannot be read now/);
        assert.equal(await p.$$eval('article.card', (c) => c.length), open.length);
      }
      await one.screenshot({ path: path.join(artifacts, 'kitchen-unreadable.png') });
    } finally {
      statement('ALTER TABLE PRINTJOB_AWAY RENAME TO PRINTJOB');
    }
    for (const p of screens) {
      await p.waitForSelector('body[data-cards="current"]', { timeout: 10000 });
      assert.match(await p.$eval('#link', (e) => e.textContent), /連線 live/);
      assert.equal(await p.$$eval('article.card', (c) => c.length), open.length);
    }

    // A backlog beyond what a screen holds: the oldest cards, the rest counted on a tile and in the header.
    const backlog = 30;
    for (let i = 0; i < backlog; i++) order('A02');
    const total = open.length + backlog;
    const waiting = () => one.evaluate(() => {
      const more = document.querySelector('#cards .more');
      return { cards: document.querySelectorAll('article.card').length,
        more: more ? Number(more.textContent.match(/^\+(\d+) /)[1]) : 0,
        count: document.getElementById('count').textContent };
    });
    await one.waitForFunction((n) => document.querySelectorAll('article.card').length +
      Number((document.querySelector('#cards .more') || { textContent: '+0 ' }).textContent.match(/^\+(\d+) /)[1]) === n,
    { timeout: 30000 }, total);
    const full = await waiting();
    assert.ok(full.more > 0, JSON.stringify(full));
    assert.equal(full.count, `${total} 單`);
    await one.click('article.card button.bump');
    await one.waitForFunction((n) => document.getElementById('count').textContent === `${n} 單`, { timeout: 5000 }, total - 1);
    const after = await waiting();
    assert.deepEqual(after, { cards: full.cards, more: full.more - 1, count: `${total - 1} 單` }, 'the next card takes the place of the one bumped');

    // No screen of the station for the fallback time: the next ticket goes to the backup printer.
    for (const p of screens) await p.close();
    await stopServer('SIGTERM');
    assert.equal(server.exitCode, 0, output.slice(-4000));
    fs.writeFileSync(ini, iniText(1), 'latin1');
    startServer();
    await webUp();
    order('C01');
    await until('the ticket on the backup printer', () => fs.existsSync(backupFile) && fs.statSync(backupFile).size > 0, 30000);
    const printed = fs.readFileSync(backupFile).toString('latin1');
    assert.match(printed, /LPT2/, 'the backup line names the screen\'s port');
    await until('the loud entry', () => /no screen of kitchen station grill/.test(output), 10000);
    serverOk = true;
  } finally {
    if (browser) await browser.close();
    if (server.exitCode === null && server.signalCode === null) await stopServer('SIGTERM');
    fs.writeFileSync(path.join(artifacts, 'kitchen-server-output.txt'), output);
    fs.rmSync(home, { recursive: true, force: true });
  }
  assert.ok(serverOk);
  assert.equal(server.exitCode, 0, `the server ended with ${server.exitCode} ${server.signalCode}:\n${output.slice(-4000)}`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
