// The organiser's console: talks to the admin API of this server with the
// console secret (header X-Console-Secret). Every text from the server goes
// into the page through textContent, never as markup.
'use strict';

const SECRET_KEY = 'tsukikage-console-secret';
const WEEKDAYS = ['日', '月', '火', '水', '木', '金', '土']; // 1 = Sunday .. 7 = Saturday
const PHASES = {
  idle: '予定なし',
  scheduled: '開始待ち',
  open: '受付中',
  reading: '読み上げ中',
  ended: '終了',
  stopped: '停止',
};

let secret = null;
let pollTimer = null;
let currentTab = null;
let schedule = { times: [], daysOff: [] };
let shownMatch = null;
let previewUrl = null;

const $ = (id) => document.getElementById(id);

// An element with its attributes and children (strings become text nodes).
function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs || {})) {
    if (name === 'class') node.className = value;
    else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value);
  }
  for (const child of children) {
    if (child === null || child === undefined) continue;
    node.append(typeof child === 'string' || typeof child === 'number' ? String(child) : child);
  }
  return node;
}

function fill(tbody, rows) {
  tbody.replaceChildren(...rows);
}

function flash(text, kind) {
  const box = $('flash');
  box.textContent = text;
  box.className = 'flash ' + (kind || 'ok');
  box.hidden = false;
  clearTimeout(flash.timer);
  flash.timer = setTimeout(() => { box.hidden = true; }, kind === 'error' ? 8000 : 4000);
}

class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// One request to the admin API. Answers the parsed JSON, or the text for
// the plain-text commands; throws ApiError on anything but 2xx.
async function api(method, path, body, type) {
  const headers = { 'X-Console-Secret': secret || '' };
  if (body !== undefined && type) headers['Content-Type'] = type;
  const response = await fetch(path, {
    method,
    headers,
    body,
    cache: 'no-store',
    credentials: 'omit',
    redirect: 'error',
  });
  const text = await response.text();
  const json = (response.headers.get('Content-Type') || '').startsWith('application/json');
  let data = text;
  if (json) {
    try { data = JSON.parse(text); } catch (e) { data = null; }
  }
  if (!response.ok) {
    const message = data && data.error ? data.error : text.trim() || response.statusText;
    if (response.status === 403 && path !== '/state') showLogin('秘密鍵が受け付けられませんでした。');
    throw new ApiError(response.status, message);
  }
  return data;
}

function failed(error) {
  flash('失敗しました: ' + (error && error.message ? error.message : String(error)), 'error');
}

// ---- login ----------------------------------------------------------

// The address from "console-url" carries the secret in its fragment, which
// the browser never sends: keep it for this tab only and drop it from the
// address bar and the history.
function takeSecretFromAddress() {
  const hash = location.hash;
  if (hash.startsWith('#secret=')) {
    const given = decodeURIComponent(hash.slice(8));
    history.replaceState(null, '', location.pathname + location.search);
    if (given) sessionStorage.setItem(SECRET_KEY, given);
  }
  return sessionStorage.getItem(SECRET_KEY);
}

async function login(candidate) {
  secret = candidate;
  try {
    await api('GET', '/state');
  } catch (error) {
    secret = null;
    sessionStorage.removeItem(SECRET_KEY);
    showLogin(error.status === 403 ? '秘密鍵が違います。' : 'サーバーに届きません: ' + error.message);
    return false;
  }
  sessionStorage.setItem(SECRET_KEY, candidate);
  $('tabs').hidden = false;
  showTab('match');
  return true;
}

function showLogin(message) {
  stopPolling();
  secret = null;
  sessionStorage.removeItem(SECRET_KEY);
  $('tabs').hidden = true;
  for (const page of document.querySelectorAll('.page')) page.hidden = page.id !== 'page-login';
  const error = $('login-error');
  error.textContent = message || '';
  error.hidden = !message;
  currentTab = 'login';
}

// ---- tabs -----------------------------------------------------------

const loaders = {
  match: refreshState,
  schedule: loadSettings,
  notice: loadSettings,
  settings: loadSettings,
  members: loadMembers,
  image: () => {},
  history: loadHistory,
};

function showTab(name) {
  currentTab = name;
  for (const page of document.querySelectorAll('.page')) page.hidden = page.id !== 'page-' + name;
  for (const button of document.querySelectorAll('#tabs [data-tab]'))
    button.classList.toggle('active', button.dataset.tab === name);
  stopPolling();
  if (name === 'match') pollTimer = setInterval(refreshState, 1000);
  Promise.resolve(loaders[name]()).catch(failed);
}

function stopPolling() {
  if (pollTimer) clearInterval(pollTimer);
  pollTimer = null;
}

// ---- 試合 -------------------------------------------------------------

async function refreshState() {
  let state;
  try {
    state = await api('GET', '/state');
  } catch (error) {
    $('m-updated').textContent = '応答なし';
    if (error.status === 403) showLogin('秘密鍵が受け付けられませんでした。');
    return;
  }
  $('m-phase').textContent = PHASES[state.phase] || state.phase;
  $('m-phase').dataset.phase = state.phase;
  $('m-schedule').textContent = state.schedule === 'Not in service' ? 'なし' : state.schedule;
  $('m-card').textContent = state.card ? String(state.card) : '―';
  $('m-counter').textContent = String(state.ordinal !== undefined ? state.ordinal : state.counter);
  $('m-members').textContent = String(state.members);
  $('m-updated').textContent = new Date().toLocaleTimeString('ja-JP');

  const takes = state.takes || [];
  fill($('m-takes'), takes.slice().reverse().map((take) => el('tr', {},
    el('td', {}, take.ordinal), el('td', {}, take.card),
    el('td', {}, take.by === 'player' ? (take.member ? take.member + '（' + take.client + '）' : take.client)
      : take.by === 'opponent' ? (take.name || '相手') + '（模擬）' : '誰も取らず'))));
  $('m-takes-empty').hidden = takes.length > 0;
  // A stored name the report cannot carry as it is goes in with a substitute: both shown.
  fill($('m-report'), (state.report || []).map((row) => el('tr', {},
    el('td', {}, row.label + (row.stored ? '（登録名「' + row.stored + '」）' : '')), el('td', {}, row.cards))));
  const connected = state.connected || [];
  fill($('m-connected'), connected.map((c) => el('tr', {},
    el('td', {}, c.client), el('td', {}, c.member || '―'), el('td', {}, c.nickname || '―'), el('td', {}, c.seconds + ' 秒前'))));
  $('m-connected-empty').hidden = connected.length > 0;
  const credit = state.credit || [];
  fill($('m-credit'), credit.map((c) => el('tr', {},
    el('td', {}, c.member), el('td', {}, c.client), el('td', {}, c.reason))));
  $('m-credit-empty').hidden = credit.length > 0;
  // Every match goes into the history; one the database could not take yet
  // waits in the journal beside it and is stored again until it is.
  const history = state.history || { pending: 0, matches: [] };
  $('m-stored').textContent = history.pending > 0 ? '保存待ち ' + history.pending + ' 試合' : '保存済み';
  $('m-stored').dataset.pending = history.pending > 0 ? '1' : '0';
  $('m-store-error').hidden = !history.lastError;
  $('m-store-error').textContent = history.lastError
    ? '最後に保存できなかったとき（' + history.lastErrorAt + '）: ' + history.lastError : '';
  const kept = history.matches || [];
  fill($('m-stored-matches'), kept.map((m) => el('tr', {},
    el('td', {}, m.date), el('td', {}, m.start), el('td', {}, OUTCOMES[m.outcome] || m.outcome),
    el('td', {}, m.stored ? '保存済み' : '保存待ち'))));
  $('m-stored-empty').hidden = kept.length > 0;
}

// What a command's plain-text answer says, in the console's words.
function done(path, answer) {
  const text = typeof answer === 'string' ? answer.trim() : '';
  const query = new URLSearchParams(path.split('?')[1] || '');
  if (path.startsWith('/start')) return '試合を予約しました（開始 ' + text.replace(/^scheduled /, '') + '）。';
  if (path === '/stop') return '試合を止めました。';
  if (path === '/restart') return '再開信号を出しました。';
  if (path.startsWith('/rest')) return query.get('on') === '1' ? '休止にしました。' : '休止を解きました。';
  if (path.startsWith('/image')) return '共有画像のキーを「' + query.get('key') + '」にしました。';
  return text || '完了しました。';
}

async function command(path, question) {
  if (question && !confirm(question)) return;
  try {
    const answer = await api('POST', path, '', 'text/plain');
    flash(done(path, answer));
  } catch (error) {
    failed(error);
  }
  if (currentTab === 'match') refreshState();
}

// ---- 予定・お知らせ・設定 (GET/POST /settings) --------------------------

async function loadSettings() {
  const settings = await api('GET', '/settings');
  const days = settings.weekdays || '';
  $('s-weekdays').replaceChildren(...WEEKDAYS.map((name, i) => {
    const box = el('input', { type: 'checkbox', value: String(i + 1), id: 's-day-' + (i + 1) });
    box.checked = days.includes(String(i + 1));
    return el('label', { class: 'day' + (i === 0 ? ' sun' : i === 6 ? ' sat' : '') }, box, name);
  }));
  schedule = { times: (settings.startTimes || []).slice(), daysOff: (settings.daysOff || []).slice() };
  drawSchedule();
  $('s-next').textContent = settings.next || 'なし';
  $('n-text').value = settings.notice || '';
  drawPreview();
  $('g-label').value = settings.sessionLabel || '';
  $('g-faces').value = settings.faceSet || '0';
  $('g-special').checked = settings.specialFlag === '1';
  $('g-venue').value = settings.venue || '';
}

function drawSchedule() {
  const row = (text, list, index) => el('li', {}, el('span', {}, text),
    el('button', { type: 'button', class: 'small', 'aria-label': text + ' を消す',
      onclick: () => { list.splice(index, 1); drawSchedule(); } }, '消す'));
  schedule.times.sort();
  schedule.daysOff.sort();
  $('s-times').replaceChildren(...schedule.times.map((t, i) => row(t, schedule.times, i)));
  $('s-days-off').replaceChildren(...schedule.daysOff.map((d, i) => row(d, schedule.daysOff, i)));
}

async function saveSettings(change, what) {
  try {
    const settings = await api('POST', '/settings', JSON.stringify(change), 'application/json');
    flash(what + 'を保存しました。');
    if (settings && settings.next !== undefined) $('s-next').textContent = settings.next || 'なし';
  } catch (error) {
    failed(error);
  }
}

function drawPreview() {
  $('n-preview').textContent = $('n-text').value;
}

// ---- 会員 -------------------------------------------------------------

async function loadMembers() {
  const data = await api('GET', '/members');
  const members = data.members || [];
  fill($('u-rows'), members.map((m) => el('tr', { class: m.freed ? 'freed' : '' },
    el('td', {}, m.number), el('td', {}, m.member),
    el('td', {}, m.nickname + (m.freed ? '（解放済み）' : '') + (m.reportName ? '（結果では「' + m.reportName + '」）' : '')),
    el('td', {}, m.registered),
    el('td', {}, m.freed ? '' : el('button', { type: 'button', class: 'danger small',
      onclick: () => freeMember(m) }, '解放')))));
  $('u-empty').hidden = members.length > 0;
}

async function freeMember(member) {
  if (!confirm('「' + member.nickname + '」（' + member.member + '）の名前を解放しますか？\n番号は二度と使われません。')) return;
  try {
    await api('POST', '/members/free?number=' + encodeURIComponent(member.number), '', 'text/plain');
    flash('名前を解放しました。');
  } catch (error) {
    failed(error);
  }
  loadMembers().catch(failed);
}

// ---- 共有画像 ---------------------------------------------------------

async function pushImage(event) {
  event.preventDefault();
  const key = $('i-key').value.trim();
  const file = $('i-file').files[0];
  if (!/^[A-Za-z0-9_-]+$/.test(key)) return flash('キーは英数字と _ - だけです。', 'error');
  try {
    const body = file ? await file.arrayBuffer() : '';
    const path = '/image?key=' + encodeURIComponent(key);
    flash(done(path, await api('POST', path, body, 'image/jpeg')));
  } catch (error) {
    failed(error);
  }
}

function previewImage() {
  const file = $('i-file').files[0];
  if (previewUrl) URL.revokeObjectURL(previewUrl);
  previewUrl = file ? URL.createObjectURL(file) : null;
  $('i-preview').hidden = !file;
  $('i-none').hidden = !!file;
  if (previewUrl) $('i-preview').src = previewUrl;
  else $('i-preview').removeAttribute('src');
}

// ---- 履歴 -------------------------------------------------------------

function period() {
  const query = new URLSearchParams();
  if ($('h-from').value) query.set('from', $('h-from').value);
  if ($('h-to').value) query.set('to', $('h-to').value);
  return query;
}

const OUTCOMES = { finished: '終了', stopped: '停止' };

async function loadHistory() {
  const query = period().toString();
  const [history, standings] = await Promise.all([
    api('GET', '/history' + (query ? '?' + query : '')),
    api('GET', '/standings' + (query ? '?' + query : '')),
  ]);
  const matches = history.matches || [];
  fill($('h-matches'), matches.map((m) => el('tr', {},
    el('td', {}, m.date), el('td', {}, m.start), el('td', {}, m.label), el('td', {}, OUTCOMES[m.outcome] || m.outcome),
    el('td', {}, (m.players || []).length + ' 人'),
    el('td', {}, el('button', { type: 'button', class: 'small', onclick: () => showMatch(m.id) }, '詳しく')))));
  $('h-matches-empty').hidden = matches.length > 0;
  fill($('h-standings'), (standings.rows || []).map((r) => el('tr', {},
    el('td', {}, r.rank), el('td', {}, r.nickname + (r.simulated ? '（模擬）' : '')), el('td', {}, r.member || '―'),
    el('td', {}, r.matches), el('td', {}, r.takes), el('td', {}, Number(r.average).toFixed(1)))));
}

async function showMatch(id) {
  const match = await api('GET', '/history/match?id=' + encodeURIComponent(id));
  shownMatch = id;
  $('h-match').hidden = false;
  $('h-match-title').textContent = match.date + ' ' + match.start + ' の試合（' + (OUTCOMES[match.outcome] || match.outcome) + '）';
  const players = (match.players || []).slice().sort((a, b) => b.takes - a.takes);
  let rank = 0;
  fill($('h-match-players'), players.map((p, i) => {
    if (i === 0 || p.takes !== players[i - 1].takes) rank = i + 1;
    return el('tr', {}, el('td', {}, rank), el('td', {}, p.nickname + (p.simulated ? '（模擬）' : '')),
      el('td', {}, p.member || '―'), el('td', {}, p.takes));
  }));
  fill($('h-match-cards'), (match.cards || []).map((c) => el('tr', {},
    el('td', {}, c.ordinal), el('td', {}, c.card), el('td', {}, c.taker || '誰も取らず'),
    el('td', {}, c.ms === null || c.ms === undefined ? '―' : c.ms), el('td', {}, c.faults))));
  $('h-match').scrollIntoView({ behavior: 'smooth', block: 'nearest' });
}

async function showMember(event) {
  event.preventDefault();
  const number = $('h-member-number').value;
  try {
    const data = await api('GET', '/history/member?number=' + encodeURIComponent(number));
    $('h-member').hidden = false;
    $('h-member-title').textContent = data.nickname + '（' + data.member + '）';
    const t = data.totals || {};
    $('h-member-totals').textContent = '試合 ' + t.matches + ' 回、取った札 ' + t.takes + ' 枚、平均 ' + Number(t.average || 0).toFixed(1) + ' 枚';
    fill($('h-member-rows'), (data.matches || []).map((m) => el('tr', {},
      el('td', {}, m.date), el('td', {}, m.start), el('td', {}, m.takes), el('td', {}, m.rank))));
  } catch (error) {
    failed(error);
  }
}

// A CSV path's answer as a file: the secret travels in a header, so the
// file is fetched here and handed to the browser as a download.
async function downloadCsv(path, query, name) {
  query.set('format', 'csv');
  try {
    const response = await fetch(path + '?' + query.toString(), {
      headers: { 'X-Console-Secret': secret }, cache: 'no-store', credentials: 'omit' });
    if (!response.ok) throw new ApiError(response.status, (await response.text()).trim());
    const url = URL.createObjectURL(await response.blob());
    const link = el('a', { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
    flash(name + ' を書き出しました。');
  } catch (error) {
    failed(error);
  }
}

// ---- wiring -----------------------------------------------------------

function wire() {
  $('login-form').addEventListener('submit', (event) => {
    event.preventDefault();
    login($('login-secret').value.trim()).then((ok) => { if (ok) $('login-secret').value = ''; });
  });
  $('logout').addEventListener('click', () => showLogin(''));
  for (const button of document.querySelectorAll('#tabs [data-tab]'))
    button.addEventListener('click', () => showTab(button.dataset.tab));

  $('m-start').addEventListener('click', () => {
    const seconds = Math.max(0, Math.floor(Number($('m-in').value) || 0));
    command('/start?in=' + seconds, seconds + ' 秒後に試合を始めますか？');
  });
  $('m-stop').addEventListener('click', () => command('/stop', '試合を止めますか？参加者には「時間切れ」と出ます。'));
  $('m-restart').addEventListener('click', () => command('/restart', '再開信号を出しますか？'));
  $('m-rest-on').addEventListener('click', () => command('/rest?on=1', 'サーバーを休止にしますか？'));
  $('m-rest-off').addEventListener('click', () => command('/rest?on=0'));

  $('s-time-add').addEventListener('click', () => {
    let time = $('s-time-new').value;
    if (!time) return;
    if (time.length === 5) time += ':00';
    if (!schedule.times.includes(time)) schedule.times.push(time);
    $('s-time-new').value = '';
    drawSchedule();
  });
  $('s-day-add').addEventListener('click', () => {
    const day = $('s-day-new').value;
    if (day && !schedule.daysOff.includes(day)) schedule.daysOff.push(day);
    $('s-day-new').value = '';
    drawSchedule();
  });
  $('schedule-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const weekdays = [...document.querySelectorAll('#s-weekdays input:checked')].map((box) => box.value).join('');
    if (!weekdays) return flash('曜日を一つ以上選んでください。', 'error');
    saveSettings({ weekdays, startTimes: schedule.times, daysOff: schedule.daysOff }, '予定');
  });

  $('n-text').addEventListener('input', drawPreview);
  $('notice-form').addEventListener('submit', (event) => {
    event.preventDefault();
    api('POST', '/notice', $('n-text').value, 'text/plain; charset=utf-8')
      .then(() => flash('お知らせを保存しました。'), failed);
  });
  $('settings-form').addEventListener('submit', (event) => {
    event.preventDefault();
    saveSettings({
      sessionLabel: $('g-label').value,
      faceSet: $('g-faces').value,
      specialFlag: $('g-special').checked ? '1' : '0',
      venue: $('g-venue').value,
    }, '設定');
  });

  $('u-reload').addEventListener('click', () => loadMembers().catch(failed));

  $('image-form').addEventListener('submit', pushImage);
  $('i-file').addEventListener('change', previewImage);
  $('i-show').addEventListener('click', () => {
    const key = $('i-key').value.trim();
    if (!/^[A-Za-z0-9_-]+$/.test(key)) return flash('キーは英数字と _ - だけです。', 'error');
    command('/image?key=' + encodeURIComponent(key));
  });
  $('i-join').addEventListener('click', () => command('/image?key=siroji', '画像を消して、全員を試合に入れますか？'));
  $('i-hide').addEventListener('click', () => command('/image?key=no'));

  $('h-form').addEventListener('submit', (event) => {
    event.preventDefault();
    loadHistory().catch(failed);
  });
  $('h-csv-matches').addEventListener('click', () => downloadCsv('/history', period(), 'matches.csv'));
  $('h-csv-standings').addEventListener('click', () => downloadCsv('/standings', period(), 'standings.csv'));
  $('h-csv-match').addEventListener('click', () => {
    if (shownMatch !== null) downloadCsv('/history/match', new URLSearchParams({ id: shownMatch }), 'match-' + shownMatch + '.csv');
  });
  $('h-member-form').addEventListener('submit', showMember);
  $('h-csv-member').addEventListener('click', () => {
    const number = $('h-member-number').value;
    if (number) downloadCsv('/history/member', new URLSearchParams({ number }), 'member-' + number + '.csv');
  });
}

document.addEventListener('DOMContentLoaded', () => {
  wire();
  const kept = takeSecretFromAddress();
  if (kept) login(kept);
  else showLogin('');
});

// The console's address pasted into a tab that shows the console already
// only changes the fragment: the page stays, so it takes the secret here.
window.addEventListener('hashchange', () => {
  if (location.hash.startsWith('#secret=')) login(takeSecretFromAddress());
});
