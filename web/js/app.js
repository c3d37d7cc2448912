// Page entry: title bar, modal rules, game folder, memory, running games and the boot sequence.
import { initAccounts, getActiveAccount } from './accounts.js';
import {
  initVersions, refreshInstalledVersions, isCurrentCombinationInstalled, getSelectedVersion, getInstalledMap,
  getSelectedFabricLoader, getSelectedForgeVersion, getSelectedNeoForgeVersion, waitForLoaderVersions,
} from './versions.js';
import { initDownload, hideProgressArea } from './download.js';
import { initSettings, maxAcceptedMemoryMb } from './settings.js';
import { initLogs, onGameLaunchStarted } from './logs.js';
import { initThemes } from './themes.js';
import { initModsManager, updateAllContentCounts } from './mods.js';
import { initSkinManager, loadActiveAccountSkin } from './skins.js';
import { initCustomSelects } from './custom-select.js';
import { toast } from './toast.js';
import { showConfirm } from './confirm.js';

const RAM_MIN_MB = 512;
const RAM_STEP_MB = 256;
const RAM_CAP_MB = 32768;
const RAM_RECOMMENDED_CAP_MB = 4096;
const PROGRESS_HIDE_DELAY_MS = 2000;
const GAME_DIR_TOOLTIP = 'Папка, в которой хранятся файлы Minecraft';
const GAME_DIR_REQUIRED = 'Укажите папку с игрой';

const bridge = window.quorvane;

const gameDirInput = document.getElementById('game-dir-input');
const ramSlider = document.getElementById('ram-slider');
const ramValue = document.getElementById('ram-value');
const playButton = document.getElementById('btn-play');
const playLabel = document.getElementById('play-label');
const loaderSelect = document.getElementById('loader-select');

let isLaunching = false;
let isConfirmingPlay = false;
let launchStage = 'idle';
let runningGameCount = 0;
let progressHideTimer = null;

function listen(event, handler) {
  return bridge.listen(event, handler).catch((error) => {
    console.error(`Не удалось подписаться на ${event}:`, error);
  });
}

// ---- Title bar ----

function initTitleBar() {
  const windowButtons = {
    'btn-minimize': 'win_minimize',
    'btn-maximize': 'win_maximize',
    'btn-close': 'win_close',
  };
  for (const [id, command] of Object.entries(windowButtons)) {
    document.getElementById(id)?.addEventListener('click', () => {
      bridge.invoke(command).catch((error) => console.error(command, error));
    });
  }
  document.getElementById('titlebar')?.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('.titlebar-btn')) return;
    bridge.invoke('win_drag').catch((error) => console.error('win_drag', error));
  });
}

// ---- Banner motion ----

// The banner's motion rests while the window is hidden or minimised.
function initMotionPause() {
  const update = () => document.documentElement.classList.toggle('motion-paused', document.hidden);
  document.addEventListener('visibilitychange', update);
  update();
}

// ---- Modal rules shared by every dialog ----

function closeControlOf(overlay) {
  if (overlay.id === 'modal-confirm') return document.getElementById('btn-confirm-cancel');
  return overlay.querySelector('.modal-close');
}

function initModalRules() {
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.repeat || event.defaultPrevented) return;
    const shown = document.querySelectorAll('.modal-overlay:not(.hidden)');
    const topmost = shown[shown.length - 1];
    if (!topmost) return;
    event.preventDefault();
    closeControlOf(topmost)?.click();
  });
  // The confirmation dialog answers its own backdrop clicks.
  for (const overlay of document.querySelectorAll('.modal-overlay:not(#modal-confirm)')) {
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay) closeControlOf(overlay)?.click();
    });
  }
}

// ---- Game folder ----

export function readGameDir() {
  return gameDirInput?.value.trim() || localStorage.getItem('game_dir') || '';
}

export function validateGameDirectory(withMessage = false) {
  if (!gameDirInput) return false;
  const valid = gameDirInput.value.trim() !== '';
  gameDirInput.classList.toggle('input-error', !valid);
  gameDirInput.setAttribute('aria-invalid', String(!valid));
  gameDirInput.title = valid ? GAME_DIR_TOOLTIP : GAME_DIR_REQUIRED;
  if (!valid && withMessage) {
    toast(GAME_DIR_REQUIRED, 'error');
    gameDirInput.focus();
  }
  return valid;
}

function storeGameDirFromField(withMessage) {
  if (!validateGameDirectory(withMessage)) return;
  localStorage.setItem('game_dir', gameDirInput.value.trim());
  refreshInstalledVersions();
}

async function initGameDir() {
  const stored = localStorage.getItem('game_dir');
  let exists = false;
  if (stored) {
    exists = await bridge.invoke('check_folder_exists', { path: stored }).then((answer) => answer === true, () => false);
  }
  if (exists) {
    gameDirInput.value = stored;
  } else {
    try {
      const folder = await bridge.invoke('get_game_dir');
      gameDirInput.value = folder;
      localStorage.setItem('game_dir', folder);
    } catch (error) {
      console.error('get_game_dir', error);
    }
  }
  validateGameDirectory(false);
}

async function browseGameDir() {
  const current = gameDirInput.value.trim();
  try {
    const chosen = await bridge.invoke('pick_folder', current ? { defaultPath: current } : {});
    if (!chosen) return;
    gameDirInput.value = chosen;
    localStorage.setItem('game_dir', chosen);
    validateGameDirectory(false);
    refreshInstalledVersions();
    toast('Папка игры обновлена', 'info');
    // Modules that follow the field's commit react to the chosen folder too.
    gameDirInput.dispatchEvent(new Event('change', { bubbles: true }));
  } catch (error) {
    console.error('pick_folder', error);
    toast('Ошибка выбора папки', 'error');
  }
}

async function openGameDir() {
  if (!validateGameDirectory(true)) return;
  try {
    await bridge.invoke('open_game_folder', { gameDir: gameDirInput.value.trim() });
  } catch (error) {
    toast(`Ошибка открытия папки: ${error}`, 'error');
  }
}

function initGameDirHandlers() {
  gameDirInput?.addEventListener('input', () => storeGameDirFromField(false));
  gameDirInput?.addEventListener('change', (event) => {
    // A folder chosen in the picker was stored already.
    if (event.isTrusted) storeGameDirFromField(true);
  });
  gameDirInput?.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') gameDirInput.blur();
  });
  document.getElementById('btn-browse-dir')?.addEventListener('click', browseGameDir);
  document.getElementById('btn-open-dir')?.addEventListener('click', openGameDir);
}

// ---- Memory ----

// The slider clamps and snaps the value itself; what it holds is what is shown and stored.
function setRam(megabytes, store) {
  ramSlider.value = String(megabytes);
  ramValue.textContent = ramSlider.value;
  if (store) localStorage.setItem('ram_mb', ramSlider.value);
}

function initRamHandlers() {
  const stored = localStorage.getItem('ram_mb');
  if (stored) setRam(stored, false);
  ramSlider?.addEventListener('input', () => setRam(ramSlider.value, true));
  for (const preset of document.querySelectorAll('.ram-preset')) {
    preset.addEventListener('click', () => setRam(preset.dataset.value, true));
  }
}

async function initRamMax() {
  let total;
  try {
    total = Number(await bridge.invoke('get_system_ram_mb'));
  } catch (error) {
    console.error('get_system_ram_mb', error);
    return;
  }
  if (!Number.isFinite(total) || total <= 0) return;
  // Only amounts the back end accepts are offered.
  ramSlider.max = String(Math.max(RAM_MIN_MB, Math.min(maxAcceptedMemoryMb(total), RAM_CAP_MB)));
  const recommended = Math.floor(Math.min(total * 0.25, RAM_RECOMMENDED_CAP_MB) / RAM_STEP_MB) * RAM_STEP_MB;
  const stored = localStorage.getItem('ram_mb');
  setRam(stored ?? Math.max(RAM_MIN_MB, recommended), false);
}

// ---- Play button ----

export function updatePlayButtonDisplay() {
  if (isLaunching) return;
  if (runningGameCount > 0) {
    playButton.classList.add('is-running');
    playLabel.textContent = runningGameCount === 1 ? 'В ИГРЕ' : `В ИГРЕ (${runningGameCount})`;
    playButton.title = 'Minecraft запущен. Нажмите, если хотите запустить ещё одну сессию.';
    return;
  }
  playButton.classList.remove('is-running');
  playButton.title = '';
  playLabel.textContent = isCurrentCombinationInstalled() ? 'ИГРАТЬ' : 'СКАЧАТЬ И ИГРАТЬ';
}

function onGameStarted(event) {
  const count = event?.payload?.running_count;
  runningGameCount = typeof count === 'number' ? count : runningGameCount + 1;
  updatePlayButtonDisplay();
}

function onGameExit(event) {
  const payload = event?.payload ?? {};
  runningGameCount = typeof payload.remaining_count === 'number'
    ? payload.remaining_count
    : Math.max(0, runningGameCount - 1);
  if (runningGameCount === 0 && payload.success !== false) toast('Сессия Minecraft завершена', 'info');
  updatePlayButtonDisplay();
}

function setLaunchLabel(text, tooltip = '') {
  playLabel.textContent = text;
  playButton.title = tooltip;
}

async function confirmSecondGame() {
  try {
    const count = await bridge.invoke('get_running_game_count');
    if (typeof count === 'number') runningGameCount = count;
  } catch (error) {
    console.error('get_running_game_count', error);
  }
  if (runningGameCount <= 0) return true;
  return showConfirm({
    title: 'Minecraft уже запущен',
    message: 'Сессия Minecraft уже активна в данный момент.<br><br>'
      + 'Запуск нескольких копий игры может сильно нагрузить систему и оперативную память (ОЗУ).<br><br>'
      + '<b>Вы уверены, что хотите запустить ещё одну копию игры?</b>',
    confirmText: 'Запустить ещё одну',
    cancelText: 'Отмена',
    danger: false,
  });
}

function launchSettings() {
  const server = (localStorage.getItem('quick_server') ?? '').trim();
  return {
    extraJvmArgs: localStorage.getItem('extra_jvm_args') ?? '',
    server: server === '' ? null : server,
    isolateMods: localStorage.getItem('isolate_mods') !== 'false',
  };
}

async function installMissing(version, loader, loaderVersions, gameDir) {
  const vanillaInstalled = getInstalledMap()[version.id]?.vanilla === true;
  if (!(loader === 'optifine' && vanillaInstalled)) {
    await bridge.invoke('download_version', {
      versionId: version.id,
      versionUrl: version.url || '',
      gameDir,
      ...loaderVersions,
    });
  }
  if (loader === 'optifine') {
    launchStage = 'optifine-download';
    setLaunchLabel('СКАЧИВАНИЕ OPTIFINE...');
    await bridge.invoke('install_optifine', { gameDir, versionId: version.id });
  }
  await refreshInstalledVersions();
}

// Install what the chosen version and loader still lack, then start the game.
async function onPlayClick() {
  if (isLaunching || isConfirmingPlay) return;
  if (!getActiveAccount()) {
    toast('Выберите аккаунт для игры', 'error');
    document.getElementById('btn-switch-account')?.click();
    return;
  }
  const chosen = getSelectedVersion();
  if (!chosen) {
    toast('Выберите версию Minecraft', 'error');
    return;
  }
  if (!validateGameDirectory(true)) return;
  // A second click while the running-game question is open must not start a second flow.
  isConfirmingPlay = true;
  const confirmed = await confirmSecondGame().finally(() => { isConfirmingPlay = false; });
  if (!confirmed) return;

  const chosenLoader = loaderSelect.value;
  isLaunching = true;
  launchStage = 'preparing';
  clearTimeout(progressHideTimer);
  setLaunchLabel('ЗАГРУЗКА...');
  playButton.disabled = true;
  try {
    // The loader version may still be on its way; installing without it would install the wrong thing.
    await waitForLoaderVersions();
    const version = getSelectedVersion();
    const loader = loaderSelect.value;
    // The answer changed the choice (for example back to Vanilla, with a notice): let the player look first.
    if (version?.id !== chosen.id || loader !== chosenLoader) return;

    const gameDir = gameDirInput.value.trim();
    const ramMb = Math.trunc(Number(ramSlider.value));
    const loaderVersions = {
      fabricLoader: loader === 'fabric' ? getSelectedFabricLoader() : null,
      forgeVersion: loader === 'forge' ? getSelectedForgeVersion() : null,
      neoforgeVersion: loader === 'neoforge' ? getSelectedNeoForgeVersion() : null,
    };
    if (!isCurrentCombinationInstalled()) await installMissing(version, loader, loaderVersions, gameDir);

    launchStage = 'game';
    setLaunchLabel('ЗАПУСК...');
    hideProgressArea();
    onGameLaunchStarted(version.id, loader);
    await bridge.invoke('launch_game', {
      versionId: version.id,
      gameDir,
      account: getActiveAccount(),
      ramMb,
      loader,
      ...launchSettings(),
    });
    toast(`Minecraft ${version.id} запущен!`, 'success');
  } catch (error) {
    toast(`Ошибка: ${error}`, 'error');
  } finally {
    isLaunching = false;
    launchStage = 'idle';
    playButton.disabled = false;
    updatePlayButtonDisplay();
    progressHideTimer = setTimeout(hideProgressArea, PROGRESS_HIDE_DELAY_MS);
  }
}

function onJavaRuntimeProgress(event) {
  if (!isLaunching || launchStage === 'optifine-patch') return;
  const payload = event?.payload ?? {};
  const percent = Number.isFinite(payload.percent) ? payload.percent : 0;
  const label = Number(payload.total) > 0 ? `JAVA ${percent}%` : 'ПОДГОТОВКА JAVA...';
  setLaunchLabel(label, payload.file ? `Подготовка Java: ${payload.file}` : 'Подготовка Java');
}

function onOptiFineStage(event) {
  if (!isLaunching || launchStage !== 'optifine-download') return;
  if (event?.payload?.stage !== 'patching') return;
  launchStage = 'optifine-patch';
  setLaunchLabel('УСТАНОВКА OPTIFINE...', 'Подготовка OptiFine');
}

function initPlayHandlers() {
  playButton?.addEventListener('click', onPlayClick);
  listen('game-started', onGameStarted);
  listen('game-exit', onGameExit);
  listen('java-runtime-progress', onJavaRuntimeProgress);
  listen('optifine-stage', onOptiFineStage);
  bridge.invoke('get_running_game_count').then((count) => {
    runningGameCount = typeof count === 'number' ? count : 0;
    updatePlayButtonDisplay();
  }, () => {});
}

// ---- Boot ----

async function boot() {
  initThemes();
  await initGameDir();
  await initRamMax();
  initDownload();
  initSettings();
  await initLogs();
  await initAccounts();
  initSkinManager();
  // The skin and the version list may wait on the network; the panels answer clicks meanwhile,
  // and those that need the version list wait for it themselves.
  const activeSkin = loadActiveAccountSkin();
  const versionList = initVersions();
  initModsManager();
  initCustomSelects();
  await activeSkin;
  await versionList;
  await updateAllContentCounts();
  document.documentElement.dataset.started = 'true';
}

initTitleBar();
initMotionPause();
initRamHandlers();
initGameDirHandlers();
initModalRules();
initPlayHandlers();
boot().catch((error) => console.error('Запуск прерван:', error));
