// Accounts panel and the sidebar account card.
import { showConfirm, escapeMarkup } from './confirm.js';
import { toast } from './toast.js';

const ACCOUNT_KINDS = { microsoft: 'Microsoft', offline: 'Offline', elyby: 'Ely.by' };
const AUTH_KINDS = ['microsoft', 'elyby', 'offline'];

// Settings of the build.
const MICROSOFT_DEVICE_LOGIN_URL = 'https://www.microsoft.com/link';
const AVATAR_SERVICE_BASE = 'https://mc-heads.net';

const NO_CODE = '——————';
// The back end's own words for a start answer that cannot be used.
const INVALID_START_ANSWER = 'Microsoft authorization response is invalid';
const DEFAULT_POLL_INTERVAL_S = 5;
const DEFAULT_EXPIRES_IN_S = 900;
const MIN_POLL_DELAY_MS = 1000;
const SLOW_DOWN_STEP_MS = 5000;
const AVATAR_SIZE = 32;
const MIN_OFFLINE_NICK = 3;

const bridge = window.quorvane;
const modal = document.getElementById('modal-accounts');
const playButton = document.getElementById('btn-play');
const msLoginButton = document.getElementById('btn-ms-login');
const elyBrowserButton = document.getElementById('btn-ely-browser-login');
const elyLoginButton = document.getElementById('btn-ely-login');
const elyEmail = document.getElementById('ely-email');
const elyPassword = document.getElementById('ely-password');
const elyError = document.getElementById('ely-error');
const elyStatus = document.getElementById('ely-browser-status');
const offlineNick = document.getElementById('offline-nick');
const offlineError = document.getElementById('offline-error');

let accounts = [];
let activeAccountUUID = localStorage.getItem('active_account_uuid');
const avatarCache = new Map();
let listRenderGeneration = 0;
let badgeRenderGeneration = 0;

// Microsoft sign-in: the pending poll timer and the number of the latest sign-in.
let msPollInterval = null;
let msPollGeneration = 0;

function kindOf(record) {
  return Object.hasOwn(ACCOUNT_KINDS, record?.type) ? record.type : 'offline';
}

function errorText(error, fallback) {
  return typeof error === 'string' && error !== '' ? error : fallback;
}

function showLine(element, text) {
  element.textContent = text;
  element.classList.remove('hidden');
}

function hideLine(element) {
  element.classList.add('hidden');
}

export function getActiveAccount() {
  return accounts.find((account) => account.uuid === activeAccountUUID) ?? null;
}

export async function loadAccounts() {
  try {
    const answer = await bridge.invoke('list_accounts');
    accounts = Array.isArray(answer) ? answer.filter((record) => record && typeof record === 'object') : [];
  } catch (error) {
    accounts = [];
    toast(`Не удалось загрузить аккаунты: ${error}`, 'error');
  }
  return accounts;
}

// ---- Avatars ----

function defaultAvatar() {
  const icon = document.createElement('span');
  icon.className = 'avatar-default';
  icon.setAttribute('aria-hidden', 'true');
  return icon;
}

function avatarImage(source) {
  const image = document.createElement('img');
  image.className = 'avatar-image';
  image.alt = '';
  image.width = AVATAR_SIZE;
  image.height = AVATAR_SIZE;
  image.src = source;
  return image;
}

function initialsOf(record) {
  const initials = document.createElement('span');
  initials.className = 'avatar-initials';
  initials.textContent = [...String(record?.username ?? '')].slice(0, 2).join('').toUpperCase();
  return initials;
}

function decodeImage(source) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('image did not load'));
    image.src = source;
  });
}

// The face and then the hat layer of the skin, blown up without smoothing.
function faceFromSkin(image) {
  const canvas = document.createElement('canvas');
  canvas.width = AVATAR_SIZE;
  canvas.height = AVATAR_SIZE;
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  const scale = image.width / 64;
  context.drawImage(image, 8 * scale, 8 * scale, 8 * scale, 8 * scale, 0, 0, AVATAR_SIZE, AVATAR_SIZE);
  context.drawImage(image, 40 * scale, 8 * scale, 8 * scale, 8 * scale, 0, 0, AVATAR_SIZE, AVATAR_SIZE);
  return canvas.toDataURL('image/png');
}

async function avatarFromSkin(uuid) {
  if (avatarCache.has(uuid)) return avatarCache.get(uuid);
  try {
    const skin = await bridge.invoke('get_account_skin', { uuid });
    if (!skin?.data_url) return null;
    const face = faceFromSkin(await decodeImage(skin.data_url));
    avatarCache.set(uuid, face);
    return face;
  } catch (error) {
    console.error('avatar', error);
    return null;
  }
}

// Returns the avatar as an element; user names never become markup.
export async function fetchAvatarHtml(record) {
  const face = record?.uuid ? await avatarFromSkin(record.uuid) : null;
  if (face) return avatarImage(face);
  const name = String(record?.username ?? '');
  const picture = avatarImage(`${AVATAR_SERVICE_BASE}/avatar/${encodeURIComponent(name)}/${AVATAR_SIZE}`);
  picture.addEventListener('error', () => picture.replaceWith(initialsOf(record)), { once: true });
  return picture;
}

// ---- Sidebar card and list ----

async function updateActiveBadge() {
  const generation = ++badgeRenderGeneration;
  const name = document.getElementById('active-name');
  const type = document.getElementById('active-type');
  const avatar = document.getElementById('active-avatar');
  const record = getActiveAccount();
  if (!record) {
    name.textContent = 'Нет аккаунта';
    type.textContent = '—';
    type.className = 'account-type';
    avatar.replaceChildren(defaultAvatar());
    return;
  }
  const kind = kindOf(record);
  name.textContent = String(record.username ?? '');
  type.textContent = ACCOUNT_KINDS[kind];
  type.className = `account-type type-${kind}`;
  const picture = await fetchAvatarHtml(record);
  if (generation === badgeRenderGeneration) avatar.replaceChildren(picture);
}

function accountRow(record, picture) {
  const kind = kindOf(record);
  const row = document.createElement('div');
  row.className = 'account-item';
  if (record.uuid === activeAccountUUID) row.classList.add('active');
  row.dataset.uuid = String(record.uuid ?? '');

  const avatar = document.createElement('div');
  avatar.className = 'account-item-avatar';
  avatar.appendChild(picture);

  const info = document.createElement('div');
  info.className = 'account-item-info';
  const name = document.createElement('div');
  name.className = 'account-item-name';
  name.textContent = String(record.username ?? '');
  const type = document.createElement('div');
  type.className = `account-item-type type-${kind}`;
  type.textContent = ACCOUNT_KINDS[kind];
  info.append(name, type);

  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'btn btn-danger account-item-remove';
  remove.title = 'Выйти (Удалить)';
  remove.textContent = 'Выйти';
  remove.addEventListener('click', (event) => {
    event.stopPropagation();
    removeAccount(record);
  });

  row.append(avatar, info, remove);
  row.addEventListener('click', () => {
    setActiveAccount(record.uuid);
    closeAccountsPanel();
  });
  return row;
}

async function renderAccountList() {
  const generation = ++listRenderGeneration;
  const list = document.getElementById('accounts-list');
  if (accounts.length === 0) {
    const empty = document.createElement('div');
    empty.className = 'accounts-empty';
    const icon = document.createElement('span');
    icon.className = 'neo-icon glyph-account';
    icon.setAttribute('aria-hidden', 'true');
    empty.append(icon, 'Нет аккаунтов');
    list.replaceChildren(empty);
    return;
  }
  const shown = [...accounts];
  const pictures = await Promise.all(shown.map((record) => fetchAvatarHtml(record)));
  if (generation !== listRenderGeneration) return;
  list.replaceChildren(...shown.map((record, index) => accountRow(record, pictures[index])));
}

export function setActiveAccount(uuid) {
  activeAccountUUID = uuid;
  localStorage.setItem('active_account_uuid', uuid);
  updateActiveBadge();
  renderAccountList();
  const record = getActiveAccount();
  playButton.disabled = !record;
  window.dispatchEvent(new CustomEvent('account-changed', { detail: record ?? undefined }));
}

export async function refreshActiveAccountAvatar() {
  if (activeAccountUUID) avatarCache.delete(activeAccountUUID);
  await updateActiveBadge();
  await renderAccountList();
}

async function removeAccount(record) {
  const name = record.username ? String(record.username) : 'аккаунт';
  const confirmed = await showConfirm({
    title: 'Удаление аккаунта',
    message: `Вы действительно хотите удалить аккаунт <b>${escapeMarkup(name)}</b>?`,
    confirmText: 'Удалить',
    cancelText: 'Отмена',
    danger: true,
  });
  if (!confirmed) return;
  try {
    await bridge.invoke('remove_account', { uuid: record.uuid });
  } catch (error) {
    toast(`Не удалось удалить аккаунт: ${error}`, 'error');
    return;
  }
  avatarCache.delete(record.uuid);
  const wasActive = record.uuid === activeAccountUUID;
  if (wasActive) {
    activeAccountUUID = null;
    localStorage.removeItem('active_account_uuid');
  }
  await loadAccounts();
  if (wasActive) {
    updateActiveBadge();
    // The skin panel and the rest of the page must not keep the removed account.
    window.dispatchEvent(new CustomEvent('account-changed', { detail: undefined }));
  }
  await renderAccountList();
  toast('Аккаунт удалён (Выход выполнен)', 'info');
}

// ---- Panel ----

function openAccountsPanel() {
  modal.classList.remove('hidden');
  renderAccountList();
}

function resetMicrosoftTab() {
  clearTimeout(msPollInterval);
  msPollInterval = null;
  msPollGeneration += 1;
  document.getElementById('ms-step-init').classList.remove('hidden');
  document.getElementById('ms-step-code').classList.add('hidden');
  document.getElementById('ms-user-code').textContent = NO_CODE;
  msLoginButton.disabled = false;
}

function resetElyTab() {
  elyEmail.value = '';
  elyPassword.value = '';
  hideLine(elyError);
  hideLine(elyStatus);
}

function closeAccountsPanel() {
  modal.classList.add('hidden');
  resetMicrosoftTab();
  resetElyTab();
}

function selectTab(kind) {
  for (const other of AUTH_KINDS) {
    document.getElementById(`tab-${other}`)?.classList.toggle('active', other === kind);
    document.getElementById(`panel-${other}`)?.classList.toggle('active', other === kind);
  }
}

async function finishSignIn(uuid, label) {
  await loadAccounts();
  setActiveAccount(uuid);
  closeAccountsPanel();
  toast(label, 'success');
}

// ---- Microsoft device-code sign-in ----

function shortAddress(url) {
  return url.replace(/^https?:\/\//i, '').replace(/^www\./i, '').replace(/\/$/, '');
}

function openMicrosoftLink(url) {
  return bridge.invoke('open_url_cmd', { url });
}

async function startMicrosoftLogin() {
  if (msLoginButton.disabled) return;
  msLoginButton.disabled = true;
  // Closing the panel takes a new generation; a start answered after that is dropped.
  const generation = ++msPollGeneration;
  let start;
  try {
    start = await bridge.invoke('microsoft_start_auth');
  } catch (error) {
    if (generation !== msPollGeneration) return;
    msLoginButton.disabled = false;
    toast(`Ошибка: ${error}`, 'error');
    return;
  }
  if (generation !== msPollGeneration) return;
  // A start without a code to type cannot go on: it is a failed start, told as one.
  if (typeof start?.user_code !== 'string' || start.user_code === '') {
    msLoginButton.disabled = false;
    toast(`Ошибка: ${INVALID_START_ANSWER}`, 'error');
    return;
  }

  const address = typeof start.verification_uri === 'string' && start.verification_uri
    ? start.verification_uri
    : MICROSOFT_DEVICE_LOGIN_URL;
  document.getElementById('ms-user-code').textContent = String(start.user_code);
  const link = document.getElementById('ms-auth-url');
  link.href = address;
  link.textContent = shortAddress(address);
  try {
    await openMicrosoftLink(address);
  } catch {
    toast('Откройте ссылку Microsoft вручную.', 'warning');
  }
  if (generation !== msPollGeneration) return;
  document.getElementById('ms-step-init').classList.add('hidden');
  document.getElementById('ms-step-code').classList.remove('hidden');

  const interval = Number(start.interval) || DEFAULT_POLL_INTERVAL_S;
  const expiresIn = Number(start.expires_in) || DEFAULT_EXPIRES_IN_S;
  const signIn = {
    generation,
    deviceCode: start.device_code,
    delay: Math.max(MIN_POLL_DELAY_MS, interval * 1000),
    expiresAt: Date.now() + expiresIn * 1000,
  };
  scheduleMicrosoftPoll(signIn);
}

function scheduleMicrosoftPoll(signIn) {
  if (signIn.generation !== msPollGeneration) return;
  msPollInterval = setTimeout(() => pollMicrosoft(signIn), signIn.delay);
}

function failMicrosoft(error) {
  msPollGeneration += 1;
  msLoginButton.disabled = false;
  toast(`Ошибка: ${error}`, 'error');
  resetMicrosoftTab();
}

async function pollMicrosoft(signIn) {
  msPollInterval = null;
  if (signIn.generation !== msPollGeneration) return;
  if (Date.now() > signIn.expiresAt) {
    msLoginButton.disabled = false;
    toast('Время авторизации истекло. Попробуйте снова.', 'error');
    resetMicrosoftTab();
    return;
  }
  let answer;
  try {
    answer = await bridge.invoke('microsoft_poll_auth', { deviceCode: signIn.deviceCode });
  } catch (error) {
    if (signIn.generation !== msPollGeneration) return;
    failMicrosoft(error);
    return;
  }
  if (signIn.generation !== msPollGeneration) return;
  if (answer === null || answer === undefined) {
    scheduleMicrosoftPoll(signIn);
    return;
  }
  if (answer.poll_status === 'slow_down') {
    signIn.delay += SLOW_DOWN_STEP_MS;
    scheduleMicrosoftPoll(signIn);
    return;
  }
  msPollGeneration += 1;
  msLoginButton.disabled = false;
  try {
    await bridge.invoke('save_account', { account: answer });
    await finishSignIn(answer.uuid, `Вошёл как ${answer.username} (Microsoft)`);
  } catch (error) {
    failMicrosoft(error);
  }
}

async function copyMicrosoftCode() {
  const code = document.getElementById('ms-user-code').textContent;
  try {
    await navigator.clipboard.writeText(code);
    toast('Код скопирован!', 'info');
  } catch (error) {
    console.error('clipboard', error);
  }
}

// ---- Ely.by ----

async function elyBrowserLogin() {
  if (elyBrowserButton.disabled) return;
  elyBrowserButton.disabled = true;
  hideLine(elyError);
  elyStatus.classList.remove('hidden');
  try {
    const answer = await bridge.invoke('elyby_browser_login');
    await finishSignIn(answer?.uuid, `Вошёл как ${answer?.username} (Ely.by)`);
  } catch (error) {
    showLine(elyError, errorText(error, 'Ошибка входа через браузер'));
  } finally {
    elyBrowserButton.disabled = false;
    hideLine(elyStatus);
  }
}

async function elyPasswordLogin() {
  const username = elyEmail.value.trim();
  const password = elyPassword.value;
  if (!username || !password) {
    showLine(elyError, 'Введите логин и пароль');
    return;
  }
  elyLoginButton.disabled = true;
  hideLine(elyError);
  try {
    const account = await bridge.invoke('elyby_login', { username, password });
    await bridge.invoke('save_account', { account });
    await finishSignIn(account?.uuid, `Вошёл как ${account?.username} (Ely.by)`);
  } catch (error) {
    showLine(elyError, errorText(error, 'Ошибка авторизации'));
  } finally {
    elyLoginButton.disabled = false;
  }
}

// ---- Offline ----

async function addOfflineAccount() {
  const nickname = offlineNick.value.trim();
  if ([...nickname].length < MIN_OFFLINE_NICK) {
    showLine(offlineError, 'Ник должен быть не короче 3 символов');
    return;
  }
  try {
    const account = await bridge.invoke('create_offline_account', { nickname });
    await bridge.invoke('save_account', { account });
    offlineNick.value = '';
    await finishSignIn(account?.uuid, `Вошёл как ${nickname} (Offline)`);
  } catch (error) {
    showLine(offlineError, errorText(error, 'Ошибка создания аккаунта'));
  }
}

// ---- Start ----

export async function initAccounts() {
  await loadAccounts();
  if (accounts.some((account) => account.uuid === activeAccountUUID)) {
    setActiveAccount(activeAccountUUID);
  } else if (accounts.length > 0) {
    setActiveAccount(accounts[0].uuid);
  } else {
    playButton.disabled = true;
    await updateActiveBadge();
  }
}

const card = document.getElementById('active-account');
const cardAvatar = document.getElementById('active-avatar');
card?.addEventListener('click', (event) => {
  if (!cardAvatar.contains(event.target)) openAccountsPanel();
});
card?.addEventListener('keydown', (event) => {
  if (event.target === card && (event.key === 'Enter' || event.key === ' ')) {
    event.preventDefault();
    openAccountsPanel();
  }
});
document.getElementById('btn-switch-account')?.addEventListener('click', (event) => {
  event.stopPropagation();
  openAccountsPanel();
});
modal?.querySelector('.modal-close')?.addEventListener('click', closeAccountsPanel);
for (const kind of AUTH_KINDS) {
  document.getElementById(`tab-${kind}`)?.addEventListener('click', () => selectTab(kind));
}
msLoginButton?.addEventListener('click', startMicrosoftLogin);
document.getElementById('btn-copy-ms-code')?.addEventListener('click', copyMicrosoftCode);
// The window never navigates away; the link goes through the checked opener.
document.getElementById('ms-auth-url')?.addEventListener('click', (event) => {
  event.preventDefault();
  openMicrosoftLink(event.currentTarget.href).catch(() => toast('Откройте ссылку Microsoft вручную.', 'warning'));
});
elyBrowserButton?.addEventListener('click', elyBrowserLogin);
elyLoginButton?.addEventListener('click', elyPasswordLogin);
offlineNick?.addEventListener('input', () => hideLine(offlineError));
document.getElementById('btn-offline-add')?.addEventListener('click', addOfflineAccount);
