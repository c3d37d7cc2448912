// Content manager: catalogue, installed lists and the content counts.
import {
  initServerPanel, getSelectedServerId, getServerMinecraftVersion, getServerPlatform, isServerInstalled,
} from './servers.js';
import { getSelectedVersion, isVersionListLoading, whenVersionListLoaded } from './versions.js';
import { showConfirm, escapeMarkup } from './confirm.js';
import { toast } from './toast.js';

// Setting of the build: the catalogue API the page searches itself.
const CATALOGUE_API_BASE = 'https://api.modrinth.com';
const FALLBACK_ICON = 'assets/logo.png';
const SEARCH_LIMIT = 24;
const SEARCH_DELAY_MS = 350;

const CATEGORIES = ['mods', 'shaders', 'resourcepacks', 'maps', 'modpacks', 'plugins'];
const MODDED_CATEGORIES = ['mods', 'modpacks'];
const SUPPORTED_LOADERS = ['fabric', 'forge', 'neoforge'];
const LOADER_NAMES = { vanilla: 'Vanilla', fabric: 'Fabric', forge: 'Forge', neoforge: 'NeoForge', optifine: 'OptiFine' };
const ROW_LOADER_TAGS = { neoforge: 'NeoForge', fabric: 'Fabric', forge: 'Forge' };
const PLUGIN_LOADERS = {
  paper: ['paper', 'spigot', 'bukkit'],
  purpur: ['purpur', 'paper', 'spigot', 'bukkit'],
  spigot: ['spigot', 'bukkit'],
  craftbukkit: ['bukkit'],
};
const FALLBACK_CATEGORIES = ['shaders', 'resourcepacks', 'maps'];
const SIZE_UNITS = ['Б', 'КБ', 'МБ', 'ГБ'];

const CATEGORY_INFO = {
  mods: {
    projectType: 'mod', label: 'Мод', plural: 'Моды', folder: 'Папка Mods', icon: 'content-mods',
    placeholder: 'Поиск модов на Modrinth (Sodium, Iris, JEI, JourneyMap)...',
    notFound: 'Моды не найдены. Попробуйте изменить поисковый запрос или фильтры.',
    empty: 'Папка модов пуста. Перейдите во вкладку «Каталог Modrinth» для установки или скопируйте файлы .jar вручную!',
  },
  shaders: {
    projectType: 'shader', label: 'Шейдер', plural: 'Шейдеры', folder: 'Папка Shaders', icon: 'content-shaders',
    placeholder: 'Поиск шейдеров на Modrinth (Complementary, BSL, Bliss, AstraLex)...',
    notFound: 'Шейдеры не найдены. Попробуйте изменить поисковый запрос.',
    empty: 'Папка шейдеров пуста. Выберите шейдеры в каталоге Modrinth или скопируйте файлы в shaderpacks!',
  },
  resourcepacks: {
    projectType: 'resourcepack', label: 'Текстур-пак', plural: 'Текстур-паки', folder: 'Папка Resourcepacks', icon: 'content-resourcepacks',
    placeholder: 'Поиск текстур-паков на Modrinth (Bare Bones, Faithful, Fresh Animations)...',
    notFound: 'Текстур-паки не найдены. Попробуйте изменить поисковый запрос.',
    empty: 'Папка текстур-паков пуста. Выберите текстуры в каталоге Modrinth или скопируйте файлы в resourcepacks!',
  },
  maps: {
    projectType: 'modpack', label: 'Карта', plural: 'Карты', folder: 'Папка Saves', icon: 'content-maps',
    placeholder: 'Поиск карт и миров на Modrinth (Parkour, Adventure, Survival, Escape, FNAF)...',
    notFound: 'Карты не найдены. Попробуйте изменить поисковый запрос.',
    empty: 'Папка миров (saves) пуста. Установите карты из каталога Modrinth или добавьте папки в saves!',
  },
  modpacks: {
    projectType: 'modpack', label: 'Модпак', plural: 'Модпаки', folder: 'Папка Modpacks', icon: 'content-modpacks',
    placeholder: 'Поиск модпаков на Modrinth (Fabulously Optimized, Cobblemon, Better MC)...',
    notFound: 'Модпаки не найдены. Попробуйте изменить поисковый запрос.',
    empty: 'Папка модпаков пуста. Установите готовую сборку из каталога Modrinth или поместите файл .mrpack в папку modpacks!',
  },
  plugins: {
    projectType: 'plugin', label: 'Плагин', plural: 'Плагины', folder: 'Папка Plugins', icon: 'content-mods',
    placeholder: 'Поиск плагинов на Modrinth (EssentialsX, LuckPerms, WorldEdit)...',
    notFound: 'Для этой версии сервера плагины не найдены.',
    empty: 'Папка plugins пуста. Выбери плагин в каталоге или добавь JAR вручную.',
  },
};

const bridge = window.quorvane;
const modal = document.getElementById('modal-mods');
const searchInput = document.getElementById('mods-search-input');
const catalogGrid = document.getElementById('mods-catalog-grid');
const catalogEmpty = document.getElementById('mods-catalog-empty');
const catalogLoading = document.getElementById('mods-catalog-loading');
const installedList = document.getElementById('installed-mods-list');
const installedEmpty = document.getElementById('installed-mods-empty');
const toggleAllButton = document.getElementById('btn-toggle-all-category');
const disableAllButton = document.getElementById('btn-disable-all-global');

let currentCategory = 'mods';
let currentTab = 'catalog';
let searchTimer = null;
let installedContentCache = [];
let installedCacheCategory = null;
let catalogRequestGeneration = 0;
let installedRefreshGeneration = 0;
let contentCountGeneration = 0;
const activeContentInstalls = new Map();
const activeContentInstallByProject = new Map();

// ---- Selection helpers ----

function readGameDir() {
  return document.getElementById('game-dir-input')?.value.trim() || localStorage.getItem('game_dir') || '';
}

export function isModIsolationEnabled() {
  return localStorage.getItem('isolate_mods') !== 'false';
}

export function getModsSubfolder() {
  const version = getSelectedVersion();
  return isModIsolationEnabled() && version?.id ? version.id : null;
}

export function getActiveLoader() {
  return document.getElementById('loader-select')?.value ?? 'vanilla';
}

function subfolderOf(category) {
  if (category === 'mods') return getModsSubfolder();
  if (category === 'plugins') return getSelectedServerId();
  return null;
}

export function getActiveSubfolder() {
  return subfolderOf(currentCategory);
}

function isModded(category) {
  return MODDED_CATEGORIES.includes(category);
}

function hasSupportedLoader() {
  return SUPPORTED_LOADERS.includes(getActiveLoader());
}

function unsupportedLoaderText(category) {
  const what = category === 'modpacks' ? 'Модпаки' : 'Моды';
  const loader = getActiveLoader() === 'optifine' ? 'OptiFine' : 'Vanilla';
  return `${what} нельзя установить для ${loader}. Выберите Fabric, Forge или NeoForge в поле «Тип» слева.`;
}

function gameVersionFor(category) {
  if (category === 'plugins') return getServerMinecraftVersion() || null;
  return getSelectedVersion()?.id ?? null;
}

// The catalogue filters by the sidebar's game version, and isolated mods live in that version's folder.
function catalogNeedsVersionList(category) {
  return category !== 'maps' && category !== 'plugins';
}

function installedNeedsVersionList(category) {
  return category === 'mods' && isModIsolationEnabled();
}

const VERSION_LIST_WAIT = 'Загрузка списка версий...';

function contentArgs(category, extra) {
  return { gameDir: readGameDir(), ...extra, subfolder: subfolderOf(category), contentType: category };
}

function show(element, visible) {
  element.classList.toggle('hidden', !visible);
}

// Restarts the fade-and-slide of a freshly drawn region.
function replay(element) {
  element.style.animation = 'none';
  void element.offsetWidth;
  element.style.animation = '';
}

function formatSize(bytes) {
  const size = Number(bytes);
  if (!Number.isFinite(size) || size <= 0) return '0 КБ';
  const index = Math.min(Math.floor(Math.log(size) / Math.log(1024)), SIZE_UNITS.length - 1);
  const value = Math.round((size / 1024 ** index) * 10) / 10;
  return `${String(value)} ${SIZE_UNITS[index]}`;
}

function formatDownloads(count) {
  const value = Number(count) || 0;
  if (value > 999999) return `${(value / 1000000).toFixed(1)}M`;
  if (value > 999) return `${Math.round(value / 1000)}K`;
  return String(value);
}

// ---- Category view ----

function updateCatalogInfoBadge() {
  const badge = document.getElementById('mods-catalog-info');
  const version = getSelectedVersion()?.id ?? 'Все версии';
  const loaderName = LOADER_NAMES[getActiveLoader()] ?? getActiveLoader();
  switch (currentCategory) {
    case 'plugins':
      badge.textContent = `Плагины • ${getServerPlatform()} ${getServerMinecraftVersion() || '—'}`;
      break;
    case 'mods':
    case 'modpacks':
      badge.textContent = `${CATEGORY_INFO[currentCategory].plural} • Версия: ${version} • Загрузчик: ${loaderName}`;
      break;
    case 'shaders':
      badge.textContent = `Версия: ${version} • Шейдеры (OptiFine / Iris)`;
      break;
    case 'resourcepacks':
      badge.textContent = `Версия: ${version} • Текстуры`;
      break;
    default:
      badge.textContent = 'Карты и сохранения миров';
  }
}

function updateCategoryUI() {
  const info = CATEGORY_INFO[currentCategory];
  show(document.getElementById('server-panel'), currentCategory === 'plugins');
  document.getElementById('mods-open-folder-label').textContent = info.folder;
  document.getElementById('btn-mods-open-folder').title = `Открыть папку ${info.plural.toLowerCase()} в Проводнике`;
  searchInput.placeholder = info.placeholder;
  searchInput.disabled = isModded(currentCategory) && !hasSupportedLoader();
  updateCatalogInfoBadge();
  document.getElementById('installed-mods-count').textContent =
    document.getElementById(`chip-count-${currentCategory}`).textContent;
}

// ---- Catalogue ----

async function searchModrinth(category, query) {
  const gameVersion = gameVersionFor(category);
  const facets = [[`project_type:${CATEGORY_INFO[category].projectType}`]];
  if (gameVersion && category !== 'maps') facets.push([`versions:${gameVersion}`]);
  if (isModded(category) && hasSupportedLoader()) facets.push([`categories:${getActiveLoader()}`]);
  let text = String(query ?? '').trim();
  if (category === 'maps' && !text) text = 'map';
  const index = !String(query ?? '').trim() || category === 'modpacks' || category === 'maps' ? 'downloads' : 'relevance';
  const url = `${CATALOGUE_API_BASE}/v2/search?query=${encodeURIComponent(text)}`
    + `&facets=${encodeURIComponent(JSON.stringify(facets))}&limit=${SEARCH_LIMIT}&index=${index}`;
  const response = await fetch(url);
  if (!response.ok) throw new Error(`Modrinth API status: ${response.status}`);
  const answer = await response.json();
  return Array.isArray(answer?.hits) ? answer.hits : [];
}

function slugPattern(text) {
  const escaped = text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return new RegExp(`(^|[^a-z0-9])${escaped}($|[^a-z0-9])`);
}

// Matches a catalogue hit against the installed list of the category shown.
function isItemInstalled(hit) {
  if (installedCacheCategory !== currentCategory || installedContentCache.length === 0) return false;
  const slug = String(hit?.slug ?? '').toLowerCase().trim();
  const title = String(hit?.title ?? '').toLowerCase();
  const titleClean = title.replace(/[^a-z0-9]/g, '');
  const titleSlug = title.replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
  const patterns = [];
  if (slug) patterns.push(slugPattern(slug));
  if (titleSlug && titleSlug !== slug) patterns.push(slugPattern(titleSlug));
  return installedContentCache.some((row) => {
    const fileName = String(row.filename ?? '').toLowerCase();
    const name = String(row.name ?? '').toLowerCase();
    if (patterns.some((pattern) => pattern.test(fileName) || pattern.test(name))) return true;
    if (titleClean.length <= 2) return false;
    const base = name.split(/[-_+](?=v?\d)/)[0].replace(/[^a-z0-9]/g, '');
    return base === titleClean;
  });
}

function operationKey(category, serverId, projectId) {
  return `${category}:${category === 'plugins' ? serverId ?? '' : ''}:${projectId}`;
}

function setButtonIdle(button) {
  button.disabled = false;
  button.removeAttribute('aria-busy');
  button.classList.remove('installing', 'is-installed');
  button.style.removeProperty('--install-progress');
  button.textContent = 'Установить';
  button.title = '';
}

function setButtonInstalled(button) {
  button.disabled = true;
  button.removeAttribute('aria-busy');
  button.classList.remove('installing');
  button.classList.add('is-installed');
  button.style.removeProperty('--install-progress');
  button.textContent = '✓ Установлен';
  button.title = '';
}

function setButtonProgress(button, operation) {
  button.disabled = true;
  button.setAttribute('aria-busy', 'true');
  button.classList.add('installing');
  button.classList.remove('is-installed');
  button.style.setProperty('--install-progress', `${operation.percent}%`);
  button.textContent = operation.label;
  button.title = operation.currentFile ? `${operation.message}: ${operation.currentFile}` : operation.message;
}

function buttonsOf(operation) {
  return [...catalogGrid.querySelectorAll('button.mod-install-btn')].filter((button) => (
    button.dataset.projectId === operation.projectId
    && button.dataset.category === operation.category
    && (operation.category !== 'plugins' || button.dataset.serverId === operation.serverId)
  ));
}

function updateOperationButtons(operation, state = 'progress') {
  for (const button of buttonsOf(operation)) {
    if (state === 'installed') setButtonInstalled(button);
    else if (state === 'idle') setButtonIdle(button);
    else setButtonProgress(button, operation);
  }
}

function textElement(tag, className, text) {
  const element = document.createElement(tag);
  element.className = className;
  element.textContent = text;
  return element;
}

function catalogCard(hit, category, serverId) {
  const projectId = String(hit.project_id || hit.slug || '');
  const title = hit.title ? String(hit.title) : 'Без названия';
  const card = document.createElement('article');
  card.className = 'mod-card';

  const icon = document.createElement('img');
  icon.className = 'mod-card-icon';
  icon.alt = '';
  icon.loading = 'lazy';
  icon.src = typeof hit.icon_url === 'string' && hit.icon_url ? hit.icon_url : FALLBACK_ICON;
  icon.addEventListener('error', () => {
    if (!icon.src.endsWith(FALLBACK_ICON)) icon.src = FALLBACK_ICON;
  });

  const body = document.createElement('div');
  body.className = 'mod-card-body';
  const titleElement = textElement('div', 'mod-card-title', title);
  titleElement.title = title;
  const author = textElement('div', 'mod-card-author', `автор: ${hit.author ? String(hit.author) : 'Неизвестен'}`);
  const description = textElement('p', 'mod-card-desc', hit.description ? String(hit.description) : 'Описание отсутствует.');
  // Long catalogue texts are cut to the card; the tooltip reads them whole.
  author.title = author.textContent;
  description.title = description.textContent;

  const meta = document.createElement('div');
  meta.className = 'mod-card-meta';
  const downloads = textElement('span', 'mod-card-downloads', formatDownloads(hit.downloads));
  downloads.title = 'Скачиваний';
  const firstCategory = Array.isArray(hit.categories) && hit.categories.length > 0
    ? String(hit.categories[0])
    : CATEGORY_INFO[category].projectType;
  const categoryTag = textElement('span', 'mod-card-category', firstCategory);
  categoryTag.title = 'Категория';

  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'btn btn-primary mod-install-btn';
  button.dataset.projectId = projectId;
  button.dataset.category = category;
  if (category === 'plugins') button.dataset.serverId = serverId ?? '';
  const running = activeContentInstallByProject.get(operationKey(category, serverId, projectId));
  if (running) setButtonProgress(button, running);
  else if (isItemInstalled(hit)) setButtonInstalled(button);
  else setButtonIdle(button);
  button.addEventListener('click', () => installContent(hit, button));

  meta.append(downloads, categoryTag, button);
  body.append(titleElement, author, description);
  card.append(icon, body, meta);
  return card;
}

function showCatalogEmpty(text) {
  catalogGrid.replaceChildren();
  show(catalogLoading, false);
  catalogEmpty.textContent = text;
  show(catalogEmpty, true);
}

export async function loadCatalog(query) {
  const generation = ++catalogRequestGeneration;
  const category = currentCategory;
  const serverId = getSelectedServerId();
  if (category === 'plugins' && !serverId) {
    showCatalogEmpty('Выбери версию сервера, чтобы увидеть плагины.');
    return;
  }
  if (isModded(category) && !hasSupportedLoader()) {
    showCatalogEmpty(unsupportedLoaderText(category));
    return;
  }
  if (catalogNeedsVersionList(category) && isVersionListLoading()) {
    showCatalogEmpty(VERSION_LIST_WAIT);
    await whenVersionListLoaded();
    if (generation !== catalogRequestGeneration || category !== currentCategory) return;
    updateCatalogInfoBadge();
  }
  catalogGrid.replaceChildren();
  show(catalogEmpty, false);
  show(catalogLoading, true);
  let hits;
  try {
    hits = await searchModrinth(category, query);
  } catch (error) {
    if (generation !== catalogRequestGeneration || category !== currentCategory) return;
    showCatalogEmpty(`Ошибка поиска: ${error instanceof Error ? error.message : error}`);
    return;
  }
  if (generation !== catalogRequestGeneration || category !== currentCategory) return;
  show(catalogLoading, false);
  if (hits.length === 0) {
    showCatalogEmpty(CATEGORY_INFO[category].notFound);
    return;
  }
  catalogGrid.replaceChildren(...hits.slice(0, SEARCH_LIMIT).map((hit) => catalogCard(hit, category, serverId)));
  replay(catalogGrid);
}

// ---- Installs ----

async function fetchVersions(projectId, filters) {
  const query = Object.entries(filters)
    .map(([key, values]) => `${key}=${encodeURIComponent(JSON.stringify(values))}`)
    .join('&');
  const url = `${CATALOGUE_API_BASE}/v2/project/${encodeURIComponent(projectId)}/version${query ? `?${query}` : ''}`;
  try {
    const response = await fetch(url);
    if (!response.ok) return [];
    const answer = await response.json();
    return Array.isArray(answer) ? answer : [];
  } catch (error) {
    console.error('project versions', error);
    return [];
  }
}

async function getProjectLatestFile(projectId, context) {
  const { category, gameVersion, loader, platform } = context;
  const filters = {};
  if (category === 'plugins') filters.loaders = PLUGIN_LOADERS[platform] ?? ['paper'];
  else if (isModded(category) && SUPPORTED_LOADERS.includes(loader)) filters.loaders = [loader];
  if (gameVersion && category !== 'maps') filters.game_versions = [gameVersion];

  let versions = await fetchVersions(projectId, filters);
  // A file for another game version is fine for looks and worlds, never for code.
  if (versions.length === 0 && FALLBACK_CATEGORIES.includes(category)) versions = await fetchVersions(projectId, {});
  if (versions.length === 0) {
    throw new Error(`Подходящий файл для версии ${gameVersion || 'игры'} не найден на Modrinth`);
  }
  const [latest] = versions;
  let files = Array.isArray(latest?.files) ? latest.files : [];
  if (files.length === 0) throw new Error('Файлы сборщика отсутствуют на Modrinth');
  if (category === 'plugins') files = files.filter((file) => /\.jar$/i.test(String(file?.filename ?? '')));
  const file = files.find((candidate) => candidate?.primary) ?? files[0];
  if (!file) throw new Error('Для этой версии нет плагина в формате JAR');
  return { versionNumber: latest.version_number, filename: file.filename, url: file.url, size: file.size };
}

function newOperationId() {
  if (typeof crypto?.randomUUID === 'function') return crypto.randomUUID();
  const random = Array.from({ length: 12 }, () => Math.floor(Math.random() * 16).toString(16)).join('');
  return `${Date.now()}-${random}`;
}

function failureText(error) {
  return error instanceof Error ? error.message : String(error);
}

async function installContent(hit, button) {
  const category = button.dataset.category;
  const serverId = category === 'plugins' ? button.dataset.serverId || null : null;
  const serverVersion = category === 'plugins' ? getServerMinecraftVersion() : null;
  const platform = category === 'plugins' ? getServerPlatform() : null;
  const projectId = button.dataset.projectId;
  const key = operationKey(category, serverId, projectId);
  const info = CATEGORY_INFO[category];
  const title = hit.title ? String(hit.title) : 'Без названия';

  if (activeContentInstallByProject.has(key)) {
    toast('Эта установка уже выполняется', 'info');
    return;
  }
  const gameDir = readGameDir();
  if (!gameDir) {
    toast('Папка игры не настроена', 'error');
    return;
  }
  if (category === 'plugins' && (!serverId || !isServerInstalled() || serverId !== getSelectedServerId())) {
    toast('Сначала установи сервер выбранной версии', 'warning');
    return;
  }
  if (isModded(category) && !hasSupportedLoader()) {
    toast(unsupportedLoaderText(category), 'warning');
    return;
  }

  const loader = getActiveLoader();
  const gameVersion = category === 'plugins' ? serverVersion : gameVersionFor(category);
  const subfolder = category === 'plugins' ? serverId : subfolderOf(category);
  const operation = {
    id: newOperationId(), projectId, category, serverId, title,
    percent: 2, label: 'Поиск файла...', message: 'Поиск подходящего файла', currentFile: null,
  };
  activeContentInstalls.set(operation.id, operation);
  activeContentInstallByProject.set(key, operation);
  updateOperationButtons(operation);

  try {
    const file = await getProjectLatestFile(projectId, { category, gameVersion, loader, platform });
    if (isModded(category) && (getActiveLoader() !== loader || gameVersionFor(category) !== gameVersion)) {
      throw new Error('Версия или тип игры изменились. Выберите мод или модпак ещё раз.');
    }
    Object.assign(operation, { currentFile: file.filename, label: 'Подготовка...', message: 'Подготовка загрузки' });
    updateOperationButtons(operation);
    const targetFolder = category === 'modpacks' ? (hit.title || hit.name || '') : subfolder;
    await bridge.invoke('download_mod_file', {
      operationId: operation.id,
      gameDir,
      url: file.url,
      filename: file.filename,
      subfolder: targetFolder,
      contentType: category,
    });
    toast(`${info.label} «${title}» успешно установлен!`, 'success');
    Object.assign(operation, { percent: 100, label: '✓ Установлен', message: 'Установка завершена' });
    updateOperationButtons(operation, 'installed');
    if (category === currentCategory) refreshInstalledMods();
    else updateAllContentCounts();
  } catch (error) {
    toast(`Ошибка установки: ${failureText(error)}`, 'error');
    updateOperationButtons(operation, 'idle');
  } finally {
    activeContentInstalls.delete(operation.id);
    activeContentInstallByProject.delete(key);
  }
}

function progressRatio(payload) {
  const total = Number(payload.totalBytes);
  if (!(total > 0)) return 0;
  return Math.min(1, Math.max(0, Number(payload.downloadedBytes) / total || 0));
}

function onInstallProgress(event) {
  const payload = event?.payload ?? {};
  const operation = activeContentInstalls.get(payload.operationId);
  if (!operation) return;
  const ratio = progressRatio(payload);
  const modpack = payload.category === 'modpacks';
  const message = typeof payload.message === 'string' && payload.message ? payload.message : null;
  const previous = operation.percent;
  let percent = previous;
  let label;
  switch (payload.phase) {
    case 'prepare':
      percent = Math.max(previous, 2);
      label = message ?? 'Подготовка...';
      break;
    case 'download':
      percent = Math.max(previous, Math.round(5 + ratio * (modpack ? 25 : 70)));
      label = ratio > 0 ? `Скачивание ${Math.round(ratio * 100)}%` : 'Скачивание...';
      break;
    case 'extract':
      percent = Math.max(previous, modpack ? 30 : 80);
      label = message ?? 'Распаковка...';
      break;
    case 'files': {
      const done = Number(payload.filesDone) || 0;
      const total = Number(payload.filesTotal) || 0;
      percent = Math.max(previous, Math.round(30 + ((done + ratio) / Math.max(1, total)) * 55));
      label = total > 0 ? `Файлы ${Math.min(done + 1, total)}/${total}` : 'Файлы модпака...';
      break;
    }
    case 'install':
      percent = Math.max(previous, 92);
      label = message ?? 'Установка...';
      break;
    case 'done':
      percent = 100;
      label = 'Установлен';
      break;
    default:
      label = previous >= 100 ? 'Установлен' : message ?? 'Установка...';
  }
  operation.percent = percent;
  operation.label = label;
  operation.message = message ?? label;
  operation.currentFile = typeof payload.currentFile === 'string' && payload.currentFile ? payload.currentFile : null;
  updateOperationButtons(operation);
}

// ---- Installed list and counts ----

export async function updateAllContentCounts() {
  const gameDir = readGameDir();
  if (!gameDir) return;
  const generation = ++contentCountGeneration;
  if (installedNeedsVersionList('mods') && isVersionListLoading()) {
    await whenVersionListLoaded();
    if (generation !== contentCountGeneration || gameDir !== readGameDir()) return;
  }
  const serverId = getSelectedServerId();
  const listOf = (category, subfolder) => bridge.invoke('list_mods', { gameDir, subfolder, contentType: category })
    .then((answer) => (Array.isArray(answer) ? answer.length : 0), () => 0);
  const counts = await Promise.all(CATEGORIES.map((category) => {
    if (category === 'plugins') return serverId ? listOf(category, serverId) : 0;
    return listOf(category, category === 'mods' ? getModsSubfolder() : null);
  }));
  if (generation !== contentCountGeneration || gameDir !== readGameDir()) return;
  const byCategory = Object.fromEntries(CATEGORIES.map((category, index) => [category, counts[index]]));
  const sum = counts.reduce((total, count) => total + count, 0);
  document.getElementById('sidebar-mods-count').textContent = String(sum);
  document.getElementById('btn-mods-manager').title = `Контент: всего ${sum} (Моды: ${byCategory.mods}, `
    + `Шейдеры: ${byCategory.shaders}, Текстуры: ${byCategory.resourcepacks}, Карты: ${byCategory.maps}, `
    + `Модпаки: ${byCategory.modpacks})`;
  for (const category of CATEGORIES) {
    document.getElementById(`chip-count-${category}`).textContent = String(byCategory[category]);
  }
  document.getElementById('installed-mods-count').textContent = String(byCategory[currentCategory]);
}

function setInstalledCount(count) {
  document.getElementById('installed-mods-count').textContent = String(count);
  document.getElementById('installed-toolbar-count').textContent = `Установлено: ${count}`;
}

function showInstalledEmpty(text) {
  installedList.replaceChildren();
  installedEmpty.textContent = text;
  show(installedEmpty, true);
}

function updateToggleAllButton(rows) {
  const anyEnabled = rows.some((row) => row.enabled);
  const text = document.getElementById('btn-toggle-all-category-text');
  const icon = document.getElementById('btn-toggle-all-category-icon');
  toggleAllButton.disabled = rows.length === 0;
  if (anyEnabled) {
    text.textContent = 'Отключить все';
    icon.classList.remove('is-enable');
    toggleAllButton.title = `Отключить все элементы (${rows.length})`;
  } else {
    text.textContent = 'Включить все';
    icon.classList.add('is-enable');
    toggleAllButton.title = `Включить все элементы (${rows.length})`;
  }
}

function installedRow(item, category) {
  const info = CATEGORY_INFO[category];
  const label = info.label.toLowerCase();
  const name = String(item.name ?? item.filename ?? '');
  const row = document.createElement('div');
  row.className = 'installed-mod-item';
  if (!item.enabled) row.classList.add('disabled');

  const icon = document.createElement('span');
  icon.className = `installed-mod-icon ${info.icon}`;
  icon.setAttribute('aria-hidden', 'true');

  const body = document.createElement('div');
  body.className = 'installed-mod-info';
  const title = document.createElement('div');
  title.className = 'installed-mod-name';
  const nameText = textElement('span', 'installed-mod-title', name);
  nameText.title = String(item.filename ?? '');
  title.appendChild(nameText);
  if (isModded(category) && Object.hasOwn(ROW_LOADER_TAGS, item.loader)) {
    title.appendChild(textElement('span', `mod-loader-tag mod-loader-${item.loader}`, ROW_LOADER_TAGS[item.loader]));
  }
  const modified = Number(item.modified) || 0;
  const details = formatSize(item.size) + (modified !== 0 ? ` • ${new Date(modified * 1000).toLocaleDateString()}` : '');
  body.append(title, textElement('div', 'installed-mod-meta', details));

  const toggle = document.createElement('input');
  toggle.type = 'checkbox';
  toggle.className = 'switch';
  toggle.checked = item.enabled === true;
  toggle.title = `${item.enabled ? 'Отключить' : 'Включить'} ${label}`;
  toggle.addEventListener('change', () => toggleItem(item, category, toggle));

  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'btn btn-icon btn-danger installed-mod-delete';
  remove.title = `Удалить ${label}`;
  remove.setAttribute('aria-label', remove.title);
  const trash = document.createElement('span');
  trash.className = 'action-sticker glyph-trash';
  trash.setAttribute('aria-hidden', 'true');
  remove.appendChild(trash);
  remove.addEventListener('click', () => deleteItem(item, category));

  row.append(icon, body, toggle, remove);
  return row;
}

export async function refreshInstalledMods() {
  const generation = ++installedRefreshGeneration;
  const category = currentCategory;
  const gameDir = readGameDir();
  if (!gameDir) return;
  if (installedNeedsVersionList(category) && isVersionListLoading()) {
    showInstalledEmpty(VERSION_LIST_WAIT);
    await whenVersionListLoaded();
    if (generation !== installedRefreshGeneration || category !== currentCategory || gameDir !== readGameDir()) return;
  }
  const subfolder = subfolderOf(category);
  if (category === 'plugins' && !subfolder) {
    installedContentCache = [];
    installedCacheCategory = category;
    setInstalledCount(0);
    updateToggleAllButton([]);
    showInstalledEmpty('Выбери версию сервера.');
    return;
  }
  let answer;
  try {
    answer = await bridge.invoke('list_mods', { gameDir, subfolder, contentType: category });
  } catch (error) {
    if (generation !== installedRefreshGeneration || category !== currentCategory || gameDir !== readGameDir()) return;
    showInstalledEmpty(`Ошибка загрузки списка: ${error}`);
    return;
  }
  if (generation !== installedRefreshGeneration || category !== currentCategory || gameDir !== readGameDir()) return;
  const seen = new Set();
  const rows = (Array.isArray(answer) ? answer : []).filter((row) => {
    if (!row || typeof row !== 'object') return false;
    const name = String(row.name ?? '').toLowerCase();
    if (seen.has(name)) return false;
    seen.add(name);
    return true;
  });
  installedContentCache = rows;
  installedCacheCategory = category;
  setInstalledCount(rows.length);
  updateToggleAllButton(rows);
  updateAllContentCounts();
  updateCatalogInfoBadge();
  if (rows.length === 0) {
    showInstalledEmpty(CATEGORY_INFO[category].empty);
    return;
  }
  show(installedEmpty, false);
  installedList.replaceChildren(...rows.map((row) => installedRow(row, category)));
  replay(installedList);
}

async function toggleItem(item, category, toggle) {
  const info = CATEGORY_INFO[category];
  try {
    const enabled = await bridge.invoke('toggle_mod', contentArgs(category, { filename: item.filename }));
    toast(`${info.label} «${item.name ?? item.filename}» ${enabled ? 'включен' : 'отключен'}`, 'info');
    refreshInstalledMods();
  } catch (error) {
    toast(`Ошибка изменения статуса: ${error}`, 'error');
    toggle.checked = item.enabled === true;
  }
}

async function deleteItem(item, category) {
  const info = CATEGORY_INFO[category];
  const name = String(item.name ?? item.filename ?? '');
  const confirmed = await showConfirm({
    title: `Удаление: ${info.label}`,
    message: `Вы действительно хотите удалить ${info.label.toLowerCase()} <b>${escapeMarkup(name)}</b> (${formatSize(item.size)})?`,
    confirmText: 'Удалить',
    cancelText: 'Отмена',
    danger: true,
  });
  if (!confirmed) return;
  try {
    await bridge.invoke('delete_mod', contentArgs(category, { filename: item.filename }));
    toast(`${info.label} «${name}» удален`, 'success');
    await refreshInstalledMods();
    if (currentTab === 'catalog') loadCatalog(searchInput.value);
  } catch (error) {
    toast(`Ошибка при удалении: ${error}`, 'error');
  }
}

async function toggleAllInCategory() {
  const gameDir = readGameDir();
  if (!gameDir || installedContentCache.length === 0) return;
  const category = currentCategory;
  const enable = !installedContentCache.some((row) => row.enabled);
  toggleAllButton.disabled = true;
  try {
    await bridge.invoke('toggle_all_mods', { gameDir, contentType: category, subfolder: subfolderOf(category), enable });
    toast(`${CATEGORY_INFO[category].plural} ${enable ? 'включены' : 'отключены'}!`, 'success');
    await refreshInstalledMods();
  } catch (error) {
    toast(`Ошибка переключения: ${error}`, 'error');
  } finally {
    toggleAllButton.disabled = false;
  }
}

async function disableEverything() {
  const confirmed = await showConfirm({
    title: 'Отключить весь контент',
    message: 'Вы действительно хотите отключить <b>все установленные моды, шейдеры, текстуры, карты и модпаки</b> сразу?',
    confirmText: 'Отключить всё',
    cancelText: 'Отмена',
    danger: true,
  });
  const gameDir = readGameDir();
  if (!confirmed || !gameDir) return;
  disableAllButton.disabled = true;
  try {
    const changed = await bridge.invoke('toggle_all_mods', {
      gameDir, contentType: 'all', subfolder: getModsSubfolder(), enable: false,
    });
    toast(`Весь контент успешно отключен (${changed} элементов)!`, 'info');
    await refreshInstalledMods();
    await updateAllContentCounts();
  } catch (error) {
    toast(`Ошибка при отключении: ${error}`, 'error');
  } finally {
    disableAllButton.disabled = false;
  }
}

async function openCategoryFolder() {
  const gameDir = readGameDir();
  if (!gameDir) return;
  try {
    await bridge.invoke('open_mods_folder', { gameDir, subfolder: getActiveSubfolder(), contentType: currentCategory });
  } catch (error) {
    toast(`Ошибка открытия папки: ${error}`, 'error');
  }
}

// ---- Navigation ----

function isOpen() {
  return !modal.classList.contains('hidden');
}

// The installed list decides which cards read as installed, so it comes first.
async function refreshListThenCatalog(query) {
  if (currentTab === 'catalog' && catalogNeedsVersionList(currentCategory) && isVersionListLoading()) {
    showCatalogEmpty(VERSION_LIST_WAIT);
  }
  await refreshInstalledMods();
  if (currentTab === 'catalog') await loadCatalog(query);
}

function selectTab(tab) {
  currentTab = tab;
  document.getElementById('tab-mods-catalog').classList.toggle('active', tab === 'catalog');
  document.getElementById('tab-mods-installed').classList.toggle('active', tab === 'installed');
  const catalogPanel = document.getElementById('panel-mods-catalog');
  const installedPanel = document.getElementById('panel-mods-installed');
  catalogPanel.classList.toggle('active', tab === 'catalog');
  installedPanel.classList.toggle('active', tab === 'installed');
  replay(tab === 'catalog' ? catalogPanel : installedPanel);
  if (tab === 'catalog') loadCatalog(searchInput.value);
  else refreshInstalledMods();
}

function selectCategory(category) {
  for (const other of CATEGORIES) {
    document.getElementById(`chip-type-${other}`).classList.toggle('active', other === category);
  }
  currentCategory = category;
  clearTimeout(searchTimer);
  searchTimer = null;
  searchInput.value = '';
  installedContentCache = [];
  updateCategoryUI();
  refreshListThenCatalog('');
}

function openModsManager() {
  modal.classList.remove('hidden');
  updateCategoryUI();
  refreshListThenCatalog(searchInput.value);
}

function closeModsManager() {
  modal.classList.add('hidden');
}

function onSelectionChange() {
  updateCategoryUI();
  catalogRequestGeneration += 1;
  updateAllContentCounts();
  if (isOpen()) refreshListThenCatalog(searchInput.value);
}

function onServerSelectionChange() {
  if (currentCategory !== 'plugins') return;
  updateCategoryUI();
  updateAllContentCounts();
  refreshListThenCatalog(searchInput.value);
}

export function initModsManager() {
  initServerPanel();
  window.addEventListener('server-selection-change', onServerSelectionChange);
  bridge.listen('content-install-progress', onInstallProgress).catch((error) => {
    console.error('Не удалось подписаться на content-install-progress:', error);
  });
  document.getElementById('btn-mods-manager')?.addEventListener('click', openModsManager);
  modal?.querySelector('.modal-close')?.addEventListener('click', closeModsManager);
  for (const category of CATEGORIES) {
    document.getElementById(`chip-type-${category}`)?.addEventListener('click', () => selectCategory(category));
  }
  document.getElementById('tab-mods-catalog')?.addEventListener('click', () => selectTab('catalog'));
  document.getElementById('tab-mods-installed')?.addEventListener('click', () => selectTab('installed'));
  searchInput?.addEventListener('input', () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => {
      searchTimer = null;
      loadCatalog(searchInput.value);
    }, SEARCH_DELAY_MS);
  });
  toggleAllButton?.addEventListener('click', toggleAllInCategory);
  disableAllButton?.addEventListener('click', disableEverything);
  document.getElementById('btn-mods-open-folder')?.addEventListener('click', openCategoryFolder);
  for (const id of ['version-select', 'loader-select', 'game-dir-input']) {
    document.getElementById(id)?.addEventListener('change', onSelectionChange);
  }
  updateCategoryUI();
  updateAllContentCounts().catch((error) => console.error('content counts', error));
}
