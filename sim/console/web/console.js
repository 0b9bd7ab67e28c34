// The handset console page. Everything goes through the console's HTTP API (docs/console.md):
// the screen follows the state token by long polling, keys and touches are posted, and the
// bench is a list of panel definitions (PANELS below): add one there to add a panel.
'use strict';

// ---- the API ---------------------------------------------------------------------------

async function request(method, url, body, type) {
  const init = { method, cache: 'no-store', headers: {} };
  if (body !== undefined) {
    init.body = typeof body === 'string' ? body : JSON.stringify(body);
    init.headers['Content-Type'] = type || 'application/json';
  }
  const res = await fetch(url, init);
  const answer = await res.json().catch(() => ({}));
  if (!res.ok) throw new Error(answer.error || `${method} ${url}: ${res.status}`);
  return answer;
}
const api = {
  get: (url) => request('GET', url),
  post: (url, body) => request('POST', url, body),
  putText: (url, text) => request('PUT', url, text, 'text/plain; charset=utf-8'),
};

const $ = (id) => document.getElementById(id);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

let messageTimer = null;
function say(text) {
  $('message').textContent = text;
  clearTimeout(messageTimer);
  if (text) messageTimer = setTimeout(() => { $('message').textContent = ''; }, 5000);
}

// ---- the screen ------------------------------------------------------------------------

const screen = { token: null, wanted: null, loading: false, url: null, width: 0, height: 0 };

// Fetches the image for the newest screen token; a present that comes while one loads is
// fetched right after it, so the page never falls behind by more than one image.
async function loadScreen(token) {
  screen.wanted = token;
  if (screen.loading) return;
  screen.loading = true;
  try {
    while (screen.token !== screen.wanted) {
      const t = screen.wanted;
      const res = await fetch(`/api/screen.png?t=${encodeURIComponent(t)}`, { cache: 'no-store' });
      if (!res.ok) { await sleep(200); continue; }
      const url = URL.createObjectURL(await res.blob());
      const img = $('screen');
      await new Promise((resolve) => { img.onload = resolve; img.onerror = resolve; img.src = url; });
      if (screen.url) URL.revokeObjectURL(screen.url);
      screen.url = url;
      screen.width = img.naturalWidth;
      screen.height = img.naturalHeight;
      screen.token = t;
      img.dataset.token = t;
      panelsOn('screen');
    }
  } finally {
    screen.loading = false;
  }
}

// ---- indicators ------------------------------------------------------------------------

function showIndicators(ind) {
  const led = $('led');
  if (ind.led) {
    led.hidden = false;
    led.style.background = ind.led.color;
    led.style.color = ind.led.color;
    led.classList.toggle('lit', ind.led.lit);
    led.dataset.color = ind.led.color;
    led.title = `status LED: red ${ind.led.red}, green ${ind.led.green}, blue ${ind.led.blue}`;
  } else {
    led.hidden = true;
  }
  const bl = ind.backlight;
  $('dim').style.opacity = bl ? String(1 - bl.fraction) : '0';
  $('backlight').hidden = !bl;
  if (bl) $('backlight').textContent = `backlight ${bl.level}/${bl.max === null ? '?' : bl.max}`;
  const vib = ind.vibrator;
  $('vibrator').hidden = !(vib && vib.running);
}

async function followState() {
  let token = '';
  for (;;) {
    try {
      const s = await api.get(`/api/state?since=${encodeURIComponent(token)}&wait=5000`);
      token = s.token;
      const status = $('status');
      status.textContent = s.running ? `running · pan ${s.pan || '–'}` : 'stopped';
      status.className = `status ${s.running ? 'running' : 'stopped'}`;
      showIndicators(s.indicators);
      if (s.screen_token !== screen.wanted) loadScreen(s.screen_token);
    } catch (e) {
      $('status').textContent = 'console unreachable';
      $('status').className = 'status stopped';
      await sleep(500);
    }
  }
}

// ---- keys ------------------------------------------------------------------------------

async function pressKey(name) {
  const button = document.querySelector(`[data-key="${name}"]`);
  if (button) button.classList.add('pressed');
  try {
    await api.post('/api/key', { key: name });
  } catch (e) {
    say(e.message);
  } finally {
    if (button) setTimeout(() => button.classList.remove('pressed'), 120);
  }
}

const SHORTCUTS = {
  ArrowUp: 'VOLUMEUP', u: 'VOLUMEUP', U: 'VOLUMEUP',
  ArrowDown: 'VOLUMEDOWN', d: 'VOLUMEDOWN', D: 'VOLUMEDOWN',
  Enter: 'POWER', p: 'POWER', P: 'POWER',
  Escape: 'BACK', b: 'BACK', B: 'BACK',
};

function setupKeys() {
  for (const b of document.querySelectorAll('[data-key]')) {
    b.addEventListener('click', () => pressKey(b.dataset.key));
    // The keys take no focus, so Enter afterwards is Power and not another click.
    b.addEventListener('mousedown', (e) => e.preventDefault());
  }
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey || e.repeat) return;
    if (e.target.closest('input, textarea, select, button')) return;
    const key = SHORTCUTS[e.key];
    if (!key) return;
    e.preventDefault();
    pressKey(key);
  });
}

// ---- touch -----------------------------------------------------------------------------

// Touch frames leave one at a time and in order; a move waiting to leave is replaced by a
// newer move of the same finger, so a fast drag never builds a backlog.
const touchQueue = [];
let touchSending = false;
function sendTouch(frame) {
  if (frame.action === 'move') {
    for (let i = touchQueue.length - 1; i >= 0; i--) {
      const q = touchQueue[i];
      if (q.action !== 'move') break;
      if (q.slot === frame.slot) { touchQueue[i] = frame; return; }
    }
  }
  touchQueue.push(frame);
  if (!touchSending) drainTouches();
}
async function drainTouches() {
  touchSending = true;
  while (touchQueue.length) {
    const frame = touchQueue.shift();
    try {
      await api.post('/api/touch', frame);
    } catch (e) {
      say(e.message);
    }
  }
  touchSending = false;
}

const touch = { gesture: null, fixed: null };

function screenPoint(e) {
  const r = $('screen').getBoundingClientRect();
  const w = screen.width || 1, h = screen.height || 1;
  const x = Math.round(((e.clientX - r.left) * w) / r.width);
  const y = Math.round(((e.clientY - r.top) * h) / r.height);
  return { x: Math.min(Math.max(x, 0), w - 1), y: Math.min(Math.max(y, 0), h - 1) };
}
const mirrored = (p) => ({ x: screen.width - 1 - p.x, y: screen.height - 1 - p.y });

function drawMarkers() {
  const layer = $('markers');
  layer.replaceChildren();
  const r = $('screen').getBoundingClientRect();
  const put = (p, cls) => {
    const m = el('div', { class: `marker ${cls}` });
    m.style.left = `${(p.x * r.width) / (screen.width || 1)}px`;
    m.style.top = `${(p.y * r.height) / (screen.height || 1)}px`;
    layer.append(m);
  };
  if (touch.fixed) put(touch.fixed, 'fixed');
  const g = touch.gesture;
  if (g) {
    put(g.p, 'finger');
    if (g.second === 'mirror') put(mirrored(g.p), 'finger');
  }
  $('clear-point').hidden = !touch.fixed;
}

function setupTouch() {
  const wrap = $('screen-wrap');
  wrap.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || touch.gesture || !screen.width) return;
    e.preventDefault();
    const p = screenPoint(e);
    const mode = $('finger2').value;
    if (e.ctrlKey || (mode === 'fixed' && !touch.fixed)) {
      touch.fixed = p;
      drawMarkers();
      return;
    }
    wrap.setPointerCapture(e.pointerId);
    let second = null;
    if (e.shiftKey || mode === 'mirror') second = 'mirror';
    else if (mode === 'fixed') second = 'fixed';
    touch.gesture = { id: e.pointerId, p, second };
    sendTouch({ action: 'down', slot: 0, x: p.x, y: p.y });
    if (second === 'mirror') sendTouch({ action: 'down', slot: 1, ...mirrored(p) });
    if (second === 'fixed') sendTouch({ action: 'down', slot: 1, x: touch.fixed.x, y: touch.fixed.y });
    drawMarkers();
  });
  wrap.addEventListener('pointermove', (e) => {
    const g = touch.gesture;
    if (!g || g.id !== e.pointerId) return;
    const p = screenPoint(e);
    if (p.x === g.p.x && p.y === g.p.y) return;
    g.p = p;
    sendTouch({ action: 'move', slot: 0, x: p.x, y: p.y });
    if (g.second === 'mirror') sendTouch({ action: 'move', slot: 1, ...mirrored(p) });
    drawMarkers();
  });
  const release = (e) => {
    const g = touch.gesture;
    if (!g || g.id !== e.pointerId) return;
    if (g.second) sendTouch({ action: 'up', slot: 1 });
    sendTouch({ action: 'up', slot: 0 });
    touch.gesture = null;
    drawMarkers();
  };
  wrap.addEventListener('pointerup', release);
  wrap.addEventListener('pointercancel', release);
  $('finger2').addEventListener('change', () => {
    if ($('finger2').value !== 'fixed') touch.fixed = null;
    drawMarkers();
  });
  $('clear-point').addEventListener('click', () => { touch.fixed = null; drawMarkers(); });
  window.addEventListener('resize', drawMarkers);
}

// ---- panel renderers -------------------------------------------------------------------

const VERDICT_CLASS = { pass: 'verdict-pass', fail: 'verdict-fail', unsupported: 'verdict-unsupported' };
const OVERALL_TEXT = { undecided: 'not decided (0)', pass: 'PASS (1)', fail: 'FAIL (2)' };

function renderResults(body, r) {
  const overall = el('div', { class: 'overall' }, 'Overall verdict (byte 255): ');
  const o = el('strong', { id: 'overall-verdict', class: VERDICT_CLASS[r.overall.name] || '',
                           text: OVERALL_TEXT[r.overall.name] || `unknown (${r.overall.code})` });
  overall.append(o);
  const parts = [overall];
  if (!r.present) parts.push(el('div', { class: 'problem', text: `${r.file} does not exist yet` }));
  if (!r.board.present) parts.push(el('div', { class: 'problem', text: `no ${r.board.file}: every case is disabled` }));
  for (const p of r.problems) parts.push(el('div', { class: 'problem', text: p }));
  const table = el('table', { id: 'results-table' });
  table.append(el('tr', {}, el('th', { text: 'case' }), el('th', { text: 'title' }),
                  el('th', { text: 'enabled' }), el('th', { text: 'counts' }),
                  el('th', { text: 'verdict' }), el('th', { text: 'record' })));
  for (const c of r.cases) {
    const row = el('tr', { 'data-case': c.id },
      el('td', { text: String(c.id) }),
      el('td', { class: 'title', text: c.title.replace(/^- /, '') }),
      el('td', { text: c.enabled ? String(c.enabled) : 'no', class: c.enabled ? '' : 'muted' }),
      el('td', { text: c.counts ? 'yes' : 'no', class: c.counts ? '' : 'muted' }),
      el('td', { class: `verdict ${VERDICT_CLASS[c.name] || ''}`,
                 text: c.name === 'unknown' ? `${c.text} (${c.verdict})` : c.text }),
      el('td', { class: 'muted', text: c.record ? c.record.join(' ') : '–' }));
    table.append(row);
  }
  parts.push(table);
  body.replaceChildren(...parts);
}

function renderScreenText(body, s) {
  const table = el('table', { id: 'screen-text' });
  table.append(el('tr', {}, el('th', { text: 'y' }), el('th', { text: 'x' }), el('th', { text: 'text' })));
  for (const l of s.lines) {
    // Glyph tops stand 33 pixels above a line's y; menu band k covers 80k .. 80k+79.
    const band = Math.floor((l.y - 33) / 80);
    const row = el('tr', { class: band === s.highlight_row ? 'highlight' : '' },
      el('td', { text: String(l.y) }), el('td', { text: String(l.x) }),
      el('td', {}, el('span', { class: 'swatch' }), l.text));
    row.querySelector('.swatch').style.background = l.color;
    row.lastChild.title = l.color;
    table.append(row);
  }
  const head = el('div', { class: 'muted', id: 'highlight-row',
                           text: s.highlight_row < 0 ? 'no highlighted row'
                                                     : `highlighted row ${s.highlight_row}` });
  body.replaceChildren(head, table);
}

// Keeps a log panel scrolled to its end unless the reader scrolled up.
function followEnd(body) {
  if (!body.dataset.follow) {
    body.dataset.follow = '1';
    body.addEventListener('scroll', () => {
      body.dataset.follow = body.scrollTop + body.clientHeight >= body.scrollHeight - 4 ? '1' : '0';
    });
  }
  if (body.dataset.follow === '1') body.scrollTop = body.scrollHeight;
}

function renderLog(body, log) {
  const text = log.exists ? log.lines.join('\n') : `(${log.path} does not exist yet)`;
  let pre = body.querySelector('pre');
  if (!pre) {
    pre = el('pre', { class: 'log' });
    body.replaceChildren(pre);
  }
  if (pre.textContent !== text) pre.textContent = text;
  followEnd(body);
}

const SUPERVISOR_EVENTS = [
  [/reboot|recovery/, 'event-reboot'],
  [/crash|giving up|signal|too many/, 'event-crash'],
  [/ boot \d+ /, 'event-boot'],
];
function renderSupervisor(body, log) {
  const list = el('div', { class: 'log' });
  for (const line of log.lines) {
    const hit = SUPERVISOR_EVENTS.find(([re]) => re.test(line));
    list.append(el('div', { class: hit ? hit[1] : 'muted', text: line }));
  }
  if (!log.exists) list.append(el('div', { class: 'muted', text: 'the handset has not been started' }));
  body.replaceChildren(list);
  followEnd(body);
}

// One editable row per node or scenario file; a row being edited is left alone.
function renderHardware(body, nodes) {
  let table = body.querySelector('table');
  if (!table) {
    table = el('table', { id: 'hardware' });
    body.replaceChildren(table);
  }
  const seen = new Set();
  let prev = null;
  for (const n of nodes) {
    seen.add(n.path);
    let row = table.querySelector(`tr[data-path="${CSS.escape(n.path)}"]`);
    // Rows stand in the order the console lists them: nodes, board files, scenario files.
    if (!row) {
      row = hardwareRow(n);
      if (prev) prev.after(row);
      else table.prepend(row);
    }
    prev = row;
    const input = row.querySelector('.node-value');
    if (input.dataset.dirty || document.activeElement === input) continue;
    const value = n.value === null ? '' : n.value;
    const shown = input.tagName === 'INPUT' ? value.replace(/\n$/, '') : value;
    if (input.value !== shown) input.value = shown;
    input.dataset.newline = value.endsWith('\n') ? '1' : '';
  }
  for (const row of [...table.querySelectorAll('tr[data-path]')])
    if (!seen.has(row.dataset.path)) row.remove();
}

function hardwareRow(n) {
  const value = n.value === null ? '' : n.value;
  const multi = value.replace(/\n$/, '').includes('\n') || n.kind !== 'node';
  const input = multi ? el('textarea', { class: 'node-value', spellcheck: 'false' })
                      : el('input', { class: 'node-value', spellcheck: 'false' });
  const status = el('span', { class: 'muted' });
  const save = el('button', { text: 'set' });
  const row = el('tr', { 'data-path': n.path },
    el('td', { text: n.path, title: n.kind }), el('td', {}, input), el('td', {}, save, ' ', status));
  input.addEventListener('input', () => { input.dataset.dirty = '1'; status.textContent = ''; });
  const commit = async () => {
    const text = input.tagName === 'INPUT' && input.dataset.newline ? `${input.value}\n` : input.value;
    try {
      await api.putText(`/api/node?path=${encodeURIComponent(n.path)}`, text);
      delete input.dataset.dirty;
      status.textContent = 'set';
      status.className = 'saved';
    } catch (e) {
      status.textContent = e.message;
      status.className = 'failed';
    }
  };
  save.addEventListener('click', commit);
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (input.tagName === 'INPUT' || e.ctrlKey)) { e.preventDefault(); commit(); }
  });
  return row;
}

// ---- the bench -------------------------------------------------------------------------

// A panel: an id, a title, where its data comes from (load), how it is drawn (render), and
// when it refreshes: every N ms while open, and/or on 'screen' (each new screen image).
const logPanel = (id, name, title) => ({
  id, title, every: 1000, render: renderLog,
  load: () => api.get(`/api/log?name=${name}&lines=300`),
});
const PANELS = [
  { id: 'results', title: 'Results · productinfo/PCBAtest.txt', every: 1000, on: 'screen',
    load: () => api.get('/api/results'), render: renderResults },
  { id: 'screen-text', title: 'Screen text', on: 'screen',
    load: () => api.get('/api/screen'), render: renderScreenText },
  { id: 'supervisor', title: 'Boots, reboots and recovery', every: 1000,
    load: () => api.get('/api/log?name=supervisor&lines=200'), render: renderSupervisor },
  logPanel('program-log', 'program', 'Program log · dev/log/main'),
  logPanel('modem-log', 'modem', 'Modem commands received'),
  logPanel('audio-log', 'audio', 'Audio commands received'),
  { id: 'hardware', title: 'Hardware · nodes and scenario files', every: 2000,
    load: () => api.get('/api/nodes'), render: renderHardware },
];

const panelState = new Map();

async function refreshPanel(panel) {
  const st = panelState.get(panel.id);
  if (!st.details.open) return;
  if (st.busy) { st.again = true; return; }
  st.busy = true;
  try {
    do {
      st.again = false;
      try {
        panel.render(st.body, await panel.load());
      } catch (e) {
        st.body.replaceChildren(el('div', { class: 'problem', text: e.message }));
      }
    } while (st.again);
  } finally {
    st.busy = false;
  }
}

function panelsOn(event) {
  for (const p of PANELS) if (p.on === event) refreshPanel(p);
}

function setupPanels() {
  const bench = $('bench');
  for (const p of PANELS) {
    const body = el('div', { class: 'body' });
    const details = el('details', { class: 'panel', id: `panel-${p.id}`, open: '' },
                       el('summary', { text: p.title }), body);
    bench.append(details);
    panelState.set(p.id, { details, body, busy: false, again: false });
    details.addEventListener('toggle', () => refreshPanel(p));
    if (p.every) setInterval(() => refreshPanel(p), p.every);
    refreshPanel(p);
  }
}

setupKeys();
setupTouch();
setupPanels();
followState();
