// Local server panel inside the content manager.
import { getSelectedVersion, isVersionListLoading, whenVersionListLoaded } from './versions.js';
import { toast } from './toast.js';
import { maxAcceptedMemoryMb } from './settings.js';

const SERVER_PLATFORMS = ['paper', 'purpur', 'spigot', 'craftbukkit'];
const CATALOGUE_PLATFORMS = ['paper', 'purpur'];
const IMPORTED_PLATFORMS = ['spigot', 'craftbukkit'];
const SERVER_VERSION_PATTERN = /^[A-Za-z0-9.]{1,40}$/;
const CONSOLE_LINES = 250;

const NOTE_IMPORTED = 'Spigot и CraftBukkit нужно собрать через официальный BuildTools, затем выбрать полученный JAR. Bukkit — API, его отдельного серверного JAR нет.';
const NOTE_CATALOGUE = 'Скачивание из официального каталога. Используется стабильная сборка выбранной версии.';

const bridge = window.quorvane;
const platformSelect = document.getElementById('server-platform');
const versionSelect = document.getElementById('server-version');
const ramSelect = document.getElementById('server-ram');
const stateText = document.getElementById('server-state');
const installButton = document.getElementById('server-install');
const startButton = document.getElementById('server-start');
const stopButton = document.getElementById('server-stop');
const eulaWrap = document.getElementById('server-eula-wrap');
const eulaBox = document.getElementById('server-eula');
const consoleElement = document.getElementById('server-console');

let currentStatus = null;
let selectionGeneration = 0;
let statusGeneration = 0;
let consoleLines = [];

export function getServerPlatform() {
  return platformSelect?.value || 'paper';
}

export function getServerMinecraftVersion() {
  return versionSelect?.value ?? '';
}

export function getSelectedServerId() {
  const platform = getServerPlatform();
  const version = getServerMinecraftVersion();
  if (!SERVER_PLATFORMS.includes(platform) || !SERVER_VERSION_PATTERN.test(version)) return null;
  return `${platform}-${version}`;
}

export function isServerInstalled() {
  return currentStatus?.installed === true;
}

function readGameDir() {
  return document.getElementById('game-dir-input')?.value.trim() || localStorage.getItem('game_dir') || '';
}

function setStatus(status) {
  currentStatus = status ?? null;
  const installed = status?.installed === true;
  const running = status?.running === true;
  if (!status) stateText.textContent = 'Выберите версию';
  else if (running) stateText.textContent = 'Сервер работает';
  else if (installed) stateText.textContent = 'Установлен';
  else stateText.textContent = 'Не установлен';

  startButton.disabled = !installed || running;
  startButton.classList.toggle('hidden', running);
  stopButton.classList.toggle('hidden', !running);
  installButton.disabled = !getSelectedServerId() || installed || running;
  installButton.textContent = IMPORTED_PLATFORMS.includes(getServerPlatform()) ? 'Импортировать JAR' : 'Установить сервер';
  eulaWrap.classList.toggle('hidden', !(installed && status?.eulaAccepted !== true));
  if (status?.eulaAccepted === true) eulaBox.checked = true;
}

export async function refreshServerStatus() {
  const generation = ++statusGeneration;
  const serverId = getSelectedServerId();
  const gameDir = readGameDir();
  if (!serverId || !gameDir) {
    setStatus(null);
    return;
  }
  try {
    const status = await bridge.invoke('server_status', { gameDir, serverId });
    if (generation === statusGeneration) setStatus(status);
  } catch (error) {
    if (generation !== statusGeneration) return;
    setStatus(null);
    stateText.textContent = String(error);
  }
}

function notifySelection() {
  window.dispatchEvent(new CustomEvent('server-selection-change'));
}

function replaceOptions(select, entries) {
  select.replaceChildren(...entries.map(([value, label]) => {
    const option = document.createElement('option');
    option.value = value;
    option.textContent = label;
    return option;
  }));
}

function sidebarVersionIds() {
  const select = document.getElementById('version-select');
  return [...(select?.options ?? [])].map((option) => option.value).filter(Boolean);
}

function showPlatformNote(platform) {
  document.getElementById('server-platform-note').textContent = IMPORTED_PLATFORMS.includes(platform)
    ? NOTE_IMPORTED
    : NOTE_CATALOGUE;
}

async function loadVersions() {
  const generation = ++selectionGeneration;
  const platform = getServerPlatform();
  const chosen = versionSelect.value || localStorage.getItem(`server_version_${platform}`) || '';
  replaceOptions(versionSelect, [['', 'Загрузка версий...']]);
  // The platform's own texts and buttons show at once, whatever the lists take.
  showPlatformNote(platform);
  setStatus(null);

  let versions = [];
  if (CATALOGUE_PLATFORMS.includes(platform)) {
    try {
      const answer = await bridge.invoke('server_versions', { platform });
      versions = Array.isArray(answer) ? answer : [];
    } catch (error) {
      if (generation === selectionGeneration) toast(`Не удалось загрузить версии ${platform}: ${error}`, 'warning');
    }
  }
  if (generation !== selectionGeneration) return;
  // The sidebar's list stands in for a missing catalogue and names the default version: wait for it when needed.
  if ((versions.length === 0 || !chosen) && isVersionListLoading()) {
    await whenVersionListLoaded();
    if (generation !== selectionGeneration) return;
  }
  const previous = chosen || getSelectedVersion()?.id || '';
  // Without a catalogue the sidebar's versions stand in, for a JAR to be imported.
  if (versions.length === 0) versions = sidebarVersionIds();

  const offered = [...new Set(versions.map(String))].filter((version) => SERVER_VERSION_PATTERN.test(version));
  if (offered.length === 0) {
    replaceOptions(versionSelect, [['', 'Версии недоступны']]);
  } else {
    replaceOptions(versionSelect, offered.map((version) => [version, version]));
    versionSelect.value = offered.includes(previous) ? previous : offered[0];
  }
  await refreshServerStatus();
  notifySelection();
}

async function installServer() {
  const serverId = getSelectedServerId();
  if (!serverId) return;
  const gameDir = readGameDir();
  installButton.disabled = true;
  stateText.textContent = 'Установка...';
  try {
    if (IMPORTED_PLATFORMS.includes(getServerPlatform())) {
      const imported = await bridge.invoke('server_import', { gameDir, serverId });
      if (imported === true) toast('Серверный JAR импортирован', 'success');
    } else {
      await bridge.invoke('server_install', { gameDir, serverId });
      toast('Сервер установлен', 'success');
    }
  } catch (error) {
    toast(`Установка сервера: ${error}`, 'error');
  }
  await refreshServerStatus();
}

function renderConsole() {
  consoleElement.textContent = `${consoleLines.join('\n')}\n`;
  consoleElement.scrollTop = consoleElement.scrollHeight;
}

function appendConsole(...lines) {
  consoleLines.push(...lines);
  if (consoleLines.length > CONSOLE_LINES) consoleLines = consoleLines.slice(-CONSOLE_LINES);
  renderConsole();
}

async function startServer() {
  const serverId = getSelectedServerId();
  if (!serverId) return;
  const gameDir = readGameDir();
  startButton.disabled = true;
  try {
    if (currentStatus?.eulaAccepted !== true) {
      if (!eulaBox.checked) throw 'Сначала прочитай и прими Minecraft EULA';
      await bridge.invoke('server_accept_eula', { gameDir, serverId });
    }
    await bridge.invoke('server_start', { gameDir, serverId, ramMb: Number(ramSelect.value) });
    consoleLines = ['Сервер запускается...'];
    renderConsole();
    consoleElement.classList.remove('hidden');
    toast('Сервер запускается', 'success');
  } catch (error) {
    toast(`Запуск сервера: ${error}`, 'error');
  }
  await refreshServerStatus();
}

async function stopServer() {
  const serverId = getSelectedServerId();
  if (!serverId) return;
  try {
    await bridge.invoke('server_stop', { serverId });
    toast('Команда остановки отправлена', 'info');
  } catch (error) {
    toast(`Остановка сервера: ${error}`, 'error');
  }
  await refreshServerStatus();
}

async function openServerFolder() {
  const serverId = getSelectedServerId();
  if (!serverId) return;
  try {
    await bridge.invoke('server_open_folder', { gameDir: readGameDir(), serverId });
  } catch (error) {
    toast(`Не удалось открыть папку сервера: ${error}`, 'error');
  }
}

function onServerLog(event) {
  const payload = event?.payload ?? {};
  if (!payload.serverId || payload.serverId !== getSelectedServerId()) return;
  consoleElement.classList.remove('hidden');
  appendConsole(typeof payload.line === 'string' ? payload.line : String(payload.line ?? ''));
}

function onServerExit(event) {
  const payload = event?.payload ?? {};
  if (!payload.serverId || payload.serverId !== getSelectedServerId()) return;
  const code = payload.code === null || payload.code === undefined ? '?' : payload.code;
  appendConsole('', `Сервер остановлен (код ${code})`);
  refreshServerStatus();
}

// Memory sizes the back end would refuse are not offered.
async function limitMemoryChoices() {
  let total;
  try {
    total = Number(await bridge.invoke('get_system_ram_mb'));
  } catch (error) {
    console.error('get_system_ram_mb', error);
    return;
  }
  if (!Number.isFinite(total) || total <= 0) return;
  const options = [...ramSelect.options];
  const fitting = options.filter((option) => Number(option.value) <= maxAcceptedMemoryMb(total));
  // A machine too small for every size keeps the smallest; the back end then says why it refuses.
  const kept = fitting.length > 0 ? fitting : options.slice(0, 1);
  for (const option of options) {
    if (!kept.includes(option)) option.remove();
  }
}

function listen(event, handler) {
  return bridge.listen(event, handler).catch((error) => {
    console.error(`Не удалось подписаться на ${event}:`, error);
  });
}

export function initServerPanel() {
  const stored = localStorage.getItem('server_platform');
  if (SERVER_PLATFORMS.includes(stored)) platformSelect.value = stored;
  platformSelect.addEventListener('change', () => {
    localStorage.setItem('server_platform', getServerPlatform());
    loadVersions();
  });
  versionSelect.addEventListener('change', () => {
    localStorage.setItem(`server_version_${getServerPlatform()}`, getServerMinecraftVersion());
    refreshServerStatus();
    notifySelection();
  });
  document.getElementById('game-dir-input')?.addEventListener('change', () => refreshServerStatus());
  document.getElementById('server-open-folder')?.addEventListener('click', openServerFolder);
  installButton.addEventListener('click', installServer);
  startButton.addEventListener('click', startServer);
  stopButton.addEventListener('click', stopServer);
  // The window never navigates away; the link goes through the checked opener.
  document.querySelector('#server-eula-wrap .server-eula-link')?.addEventListener('click', (event) => {
    event.preventDefault();
    bridge.invoke('open_url_cmd', { url: event.currentTarget.href }).catch((error) => console.error('open_url_cmd', error));
  });
  listen('server-log', onServerLog);
  listen('server-exit', onServerExit);
  limitMemoryChoices();
  loadVersions();
}
