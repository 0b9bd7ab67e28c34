// The console in a real browser: a fresh handset, the console in front of it, and Chromium
// operating the phone as a person would (side keys, keyboard, clicks on the screen image),
// reading what the page shows (screen text, LED indicator, result table).
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

const { values: opt } = parseArgs({
  options: {
    vhandset: { type: 'string' },
    chromium: { type: 'string' },
    screenshot: { type: 'string' },
  },
});

const WAIT = 15000; // ample for a loaded 2-core machine
const ROOT_TITLE = 'Velmora工厂测试模式';

// ---- the handset and the console ----------------------------------------------------------

// Short path: the handset's Unix sockets must fit in 108 bytes.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ftb-'));
const vh = (...args) => execFileSync(opt.vhandset, args, { encoding: 'utf8', stdio: 'pipe' });
let consoleProc = null;

function startConsole() {
  return new Promise((resolve, reject) => {
    consoleProc = spawn(opt.vhandset, ['console', dir, '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`console did not start: ${out}${err}`)), WAIT);
    consoleProc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/console: (http:\/\/\S+)/);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    consoleProc.stderr.on('data', (d) => { err += d; });
    consoleProc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`console exited ${code}: ${err}`)); });
  });
}

// ---- page helpers ------------------------------------------------------------------------

let page;

async function screenText() {
  return (await page.locator('#screen-text').textContent()) || '';
}
async function waitScreenText(text) {
  try {
    await page.waitForFunction((t) => (document.querySelector('#screen-text')?.textContent || '').includes(t),
                               text, { timeout: WAIT });
  } catch (e) {
    throw new Error(`"${text}" never appeared in the screen text; it shows: ${await screenText()}`);
  }
}
// The title bar's line (y 57): "- PCBA测试结果" is also a row of the root menu.
async function waitTitle(text) {
  try {
    await page.waitForFunction((t) => [...document.querySelectorAll('#screen-text tr')]
      .some((tr) => tr.cells[0]?.textContent === '57' && tr.cells[2]?.textContent.includes(t)),
    text, { timeout: WAIT });
  } catch (e) {
    throw new Error(`title "${text}" never appeared; the screen text shows: ${await screenText()}`);
  }
}
async function waitHighlight(row) {
  const want = `highlighted row ${row}`;
  try {
    await page.waitForFunction((t) => document.querySelector('#highlight-row')?.textContent === t,
                               want, { timeout: WAIT });
  } catch (e) {
    throw new Error(`wanted ${want}, the page says ${await page.locator('#highlight-row').textContent()}`);
  }
}
// Clicks the screen image at a pixel of the phone's screen.
async function clickScreen(x, y) {
  const img = page.locator('#screen');
  const box = await img.boundingBox();
  const size = await img.evaluate((e) => [e.naturalWidth, e.naturalHeight]);
  await page.mouse.click(box.x + (x * box.width) / size[0], box.y + (y * box.height) / size[1]);
}
// The screen-text row of a line, as the menu band it stands in.
async function menuBandOf(text) {
  const rows = await page.locator('#screen-text tr').evaluateAll((trs) =>
    trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  const row = rows.find((cells) => cells.length === 3 && cells[2].includes(text));
  if (!row) throw new Error(`"${text}" is not on the screen: ${rows.map((r) => r[2]).join(' | ')}`);
  return Math.floor((Number(row[0]) - 33) / 80);
}

// Tracking ids of touch slots 0 and 1 as the touch device's injector keeps them.
async function fingers() {
  const r = await page.evaluate(async () => (await fetch('/api/node?path=sim/input/event1.touch')).json());
  return (r.value || '').trim().split(/\s+/).slice(1, 3).map(Number);
}
async function waitFingers(down, what) {
  const deadline = Date.now() + WAIT;
  let ids = await fingers();
  const ok = (v) => (down ? v[0] >= 0 && v[1] >= 0 : v[0] < 0 && v[1] < 0);
  while (!ok(ids) && Date.now() < deadline) ids = await fingers();
  if (!ok(ids)) throw new Error(`${what}: slots 0 and 1 hold tracking ids ${ids}`);
}
// A drag on the screen image with a second-finger mode set up by `arm`: both fingers are
// down while the button is held and up after the release.
async function dragWithTwoFingers(arm, disarm) {
  const box = await page.locator('#screen').boundingBox();
  await arm(box);
  await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.5);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.35, box.y + box.height * 0.55, { steps: 4 });
  try {
    await waitFingers(true, 'while dragging');
  } finally {
    await page.mouse.up();
    await disarm();
  }
  await waitFingers(false, 'after the release');
}

// ---- the checks, in order: each one starts where the one before left the phone --------------

const checks = [
  ['the page shows the root menu and its highlight', async () => {
    await waitTitle(ROOT_TITLE);
    await waitHighlight(1);
    try {
      await page.waitForFunction(() => document.querySelector('#screen').naturalWidth === 720, null,
                                 { timeout: WAIT });
    } catch (e) {
      throw new Error(`screen image is ${await page.locator('#screen').evaluate((e) => e.naturalWidth)} pixels wide`);
    }
  }],
  ['side-key buttons and keyboard shortcuts operate the root menu', async () => {
    await page.click('#key-volumedown');
    await waitHighlight(2);
    await page.keyboard.press('ArrowDown');
    await waitHighlight(3);
    await page.click('#key-volumeup'); // selects "- PCBA测试结果"
    await waitTitle('- PCBA测试结果');
    await page.keyboard.press('p'); // Power leaves the list
    await waitTitle(ROOT_TITLE);
  }],
  ['a click on a menu row of the screen image opens it', async () => {
    await clickScreen(360, 80 * 1 + 40);
    await waitTitle('手机测试项');
  }],
  ['the LED test lights the indicator in each colour', async () => {
    await page.evaluate(() => {
      window.ledSeen = new Set();
      const led = document.querySelector('#led');
      new MutationObserver(() => window.ledSeen.add(led.dataset.color))
        .observe(led, { attributes: true, attributeFilter: ['data-color'] });
    });
    const band = await menuBandOf('- LED指示灯');
    await clickScreen(360, 80 * band + 40);
    await waitScreenText('请观察LED指示灯是否按照红绿蓝3种颜色顺序显示');
    try {
      await page.waitForFunction(() => ['#c80000', '#00c800', '#0000c8'].every((c) => window.ledSeen.has(c)),
                                 null, { timeout: WAIT });
    } catch (e) {
      throw new Error(`LED colours seen: ${[...(await page.evaluate(() => [...window.ledSeen]))].join(', ')}`);
    }
  }],
  ['the pass square ends the test and the result table shows the verdict', async () => {
    await clickScreen(80, 1200);
    await waitTitle('手机测试项');
    const cell = page.locator('#results-table tr[data-case="44"] .verdict');
    try {
      await page.waitForFunction(() => document.querySelector('#results-table tr[data-case="44"] .verdict')
        ?.textContent === '成功', null, { timeout: WAIT });
    } catch (e) {
      throw new Error(`LED verdict in the table: ${await cell.textContent()}`);
    }
    try {
      await page.waitForFunction(() => document.querySelector('#led').dataset.color === '#000000',
                                 null, { timeout: WAIT });
    } catch (e) {
      throw new Error(`LED still lit after the test: ${await page.locator('#led').getAttribute('data-color')}`);
    }
  }],
  ['the phone\'s own result list agrees', async () => {
    await page.click('#key-power');
    await waitTitle(ROOT_TITLE);
    await clickScreen(360, 80 * 3 + 40);
    await waitScreenText('LED指示灯:成功');
    if (opt.screenshot) await page.screenshot({ path: opt.screenshot });
  }],
  ['shift-drag holds a second, mirrored finger down', () => dragWithTwoFingers(async () => {
    await page.keyboard.down('Shift');
  }, async () => {
    await page.keyboard.up('Shift');
  })],
  ['the fixed-point mode holds a second finger where it was placed', () => dragWithTwoFingers(async (box) => {
    await page.selectOption('#finger2', 'fixed');
    await page.mouse.click(box.x + box.width * 0.8, box.y + box.height * 0.2); // places the point
    await page.locator('.marker.fixed').waitFor({ timeout: WAIT });
  }, async () => {
    await page.selectOption('#finger2', 'none');
  })],
];

// ---- run ---------------------------------------------------------------------------------

// Interrupted (Ctrl-C, a test runner's time-out): nothing of the handset stays behind.
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, () => {
    if (consoleProc) consoleProc.kill('SIGTERM');
    try { vh('stop', dir); } catch (e) { /* already gone */ }
    console.log(`interrupted; handset left in ${dir}`);
    console.log('0 passed, 1 failed');
    process.exit(1);
  });
}

let passed = 0;
let failed = 0;
let skipped = 0;
let browser = null;
try {
  vh('init', dir);
  vh('start', dir);
  const url = await startConsole();
  browser = await chromium.launch({
    executablePath: opt.chromium,
    // Chromium's sandbox cannot run as root: Playwright then adds --no-sandbox itself.
    chromiumSandbox: process.getuid() !== 0,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  page = await browser.newPage({ viewport: { width: 1500, height: 950 } });
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  await page.goto(url);
  for (const [name, run] of checks) {
    if (failed) { skipped++; console.log(`skip - ${name}`); continue; }
    try {
      await run();
      if (pageErrors.length) throw new Error(`script error on the page: ${pageErrors.join('; ')}`);
      passed++;
      console.log(`ok - ${name}`);
    } catch (e) {
      failed++;
      console.log(`FAIL - ${name}: ${e.message}`);
    }
  }
} catch (e) {
  failed++;
  console.log(`FAIL - setting up: ${e.message}`);
} finally {
  if (browser) await browser.close().catch(() => {});
  if (consoleProc) { consoleProc.removeAllListeners('exit'); consoleProc.kill('SIGTERM'); }
  try { vh('stop', dir); } catch (e) { console.log(`stopping the handset: ${e.message}`); }
  if (failed) {
    console.log(`handset kept in ${dir}`);
  } else {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
process.exit(failed ? 1 : 0);
