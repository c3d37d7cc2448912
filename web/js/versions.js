// Version and loader picker: the sidebar lists, the selection and the launch badge.
import { toast } from './toast.js';

const LOADER_NAMES = {
  vanilla: 'Vanilla',
  fabric: 'Fabric',
  forge: 'Forge',
  neoforge: 'NeoForge',
  optifine: 'OptiFine',
};
const LOADER_COMMANDS = {
  fabric: 'fetch_fabric_versions',
  forge: 'fetch_forge_versions',
  neoforge: 'fetch_neoforge_versions',
};
const FABRIC_LOADER_PATTERN = /^[A-Za-z0-9._+-]{1,128}$/;
const PLAY_LABELS = ['ИГРАТЬ', 'СКАЧАТЬ И ИГРАТЬ'];

const bridge = window.quorvane;
const versionSelect = document.getElementById('version-select');
const loaderSelect = document.getElementById('loader-select');
const fabricLoaderSelect = document.getElementById('fabric-loader-select');
const versionBadge = document.getElementById('version-badge');
const installStatus = document.getElementById('install-status');
const playButton = document.getElementById('btn-play');
const playLabel = document.getElementById('play-label');

const idCollator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

let versions = [];
let selectedVersion = null;
let installedMap = {};
const loaderVersions = { fabric: null, forge: null, neoforge: null };
let loaderRequestGeneration = 0;
let installedReadGeneration = 0;
let pendingLoaderRequest = null;
let versionSearchQuery = '';
// The first version list takes up to the catalogue's time-out; panels that need it wait for it, nothing else does.
let versionListLoading = true;
let markVersionListLoaded;
const versionListLoaded = new Promise((resolve) => { markVersionListLoaded = resolve; });

export function getSelectedVersion() { return selectedVersion; }
export function getSelectedFabricLoader() { return loaderVersions.fabric; }
export function getSelectedForgeVersion() { return loaderVersions.forge; }
export function getSelectedNeoForgeVersion() { return loaderVersions.neoforge; }
export function getInstalledMap() { return installedMap; }
export function isVersionListLoading() { return versionListLoading; }
// Settles once the first version list has loaded or failed, with the selection applied.
export function whenVersionListLoaded() { return versionListLoaded; }

export function isCurrentCombinationInstalled() {
  if (!selectedVersion) return false;
  const entry = installedMap[selectedVersion.id];
  if (!entry) return false;
  return entry[loaderSelect.value] === true;
}

// Settles once no loader-version answer is outstanding, however many the player started meanwhile.
export async function waitForLoaderVersions() {
  while (pendingLoaderRequest) {
    const pending = pendingLoaderRequest;
    await pending;
    if (pendingLoaderRequest === pending) pendingLoaderRequest = null;
  }
}

// The game folder as the field, the stored setting or the back end's default names it.
export async function resolveGameDir() {
  const field = document.getElementById('game-dir-input')?.value.trim();
  if (field) return field;
  const stored = localStorage.getItem('game_dir');
  if (stored) return stored;
  return bridge.invoke('get_game_dir');
}

// Newest first: by release time when both have a distinct one, else by id with numbers compared as numbers.
export function compareVersionsDesc(a, b) {
  const timeA = a.releaseTime ? Date.parse(a.releaseTime) : NaN;
  const timeB = b.releaseTime ? Date.parse(b.releaseTime) : NaN;
  if (!Number.isNaN(timeA) && !Number.isNaN(timeB) && timeA !== timeB) return timeB - timeA;
  return idCollator.compare(String(b.id), String(a.id));
}

function isInstalled(id) {
  return installedMap[id]?.installed === true;
}

function installedIds() {
  return Object.keys(installedMap).filter(isInstalled);
}

function entryOf(id) {
  return versions.find((entry) => entry.id === id) ?? { id, type: 'release', url: '' };
}

function sorted(entries) {
  return [...entries].sort(compareVersionsDesc);
}

// Installed ids first (any type), then releases, then the other types when snapshots are shown.
function groupVersions(matches) {
  const showSnapshots = localStorage.getItem('show_snapshots') === 'true';
  const installed = sorted(installedIds().filter((id) => matches(id)).map(entryOf));
  const notInstalled = versions.filter((entry) => !isInstalled(entry.id) && matches(entry.id));
  const releases = sorted(notInstalled.filter((entry) => entry.type === 'release'));
  const snapshots = showSnapshots ? sorted(notInstalled.filter((entry) => entry.type !== 'release')) : [];
  return [
    { title: 'Скачанные версии', entries: installed },
    { title: 'Релизы', entries: releases },
    { title: 'Снапшоты', entries: snapshots },
  ];
}

function headingOption(text) {
  const option = document.createElement('option');
  option.disabled = true;
  option.className = 'select-group-header';
  option.textContent = `── ${text} ──`;
  return option;
}

function versionOption(entry) {
  const option = document.createElement('option');
  option.value = entry.id;
  option.textContent = isInstalled(entry.id) ? `✓ ${entry.id}` : entry.id;
  option.dataset.url = entry.url ?? '';
  return option;
}

function placeholderOption(text, disabled = false) {
  const option = document.createElement('option');
  option.value = '';
  option.textContent = text;
  option.disabled = disabled;
  return option;
}

function hasOption(id) {
  return [...versionSelect.options].some((option) => !option.disabled && option.value === id);
}

function currentVersionId() {
  return selectedVersion?.id || versionSelect.value || localStorage.getItem('selected_version') || '';
}

function drawGroups(groups, withCounts) {
  const options = [];
  for (const { title, entries } of groups) {
    if (entries.length === 0) continue;
    options.push(headingOption(withCounts ? `${title} (${entries.length})` : title));
    for (const entry of entries) options.push(versionOption(entry));
  }
  versionSelect.replaceChildren(...options);
  return groups.flatMap((group) => group.entries.map((entry) => entry.id));
}

export function renderVersionOptions(query = versionSearchQuery) {
  versionSearchQuery = String(query ?? '').trim();
  if (!versionSelect || versions.length === 0) return;
  const currentId = currentVersionId();

  if (versionSearchQuery) {
    const needle = versionSearchQuery.toLowerCase();
    const shown = drawGroups(groupVersions((id) => id.toLowerCase().includes(needle)), true);
    if (shown.length === 0) {
      versionSelect.replaceChildren(placeholderOption('Версии не найдены', true));
      return;
    }
    // Showing matches never changes the selection; picking one does.
    versionSelect.value = shown.includes(currentId) ? currentId : shown[0];
    return;
  }

  const shown = drawGroups(groupVersions(() => true), false);
  if (shown.length === 0) return;
  versionSelect.value = shown.includes(currentId) ? currentId : shown[0];
  if (!selectedVersion) return;
  const option = versionSelect.selectedOptions[0];
  if (option?.value === selectedVersion.id) {
    selectedVersion = { id: option.value, url: option.dataset.url ?? '' };
  } else {
    // The previous choice is no longer listed (for example a snapshot after hiding snapshots).
    onVersionChange();
  }
}

export function setVersionSearchQuery(text) {
  renderVersionOptions(String(text ?? '').trim());
}

function updateLoaderTexts() {
  const entry = selectedVersion ? installedMap[selectedVersion.id] : null;
  for (const option of loaderSelect.options) {
    const name = LOADER_NAMES[option.value] ?? option.value;
    option.textContent = entry?.[option.value] === true ? `${name}  ✓` : name;
  }
}

function updatePlayLabel(installed) {
  if (playButton.classList.contains('is-running')) return;
  if (!playButton.disabled || PLAY_LABELS.includes(playLabel.textContent)) {
    playLabel.textContent = installed ? PLAY_LABELS[0] : PLAY_LABELS[1];
  }
}

export function updateVersionBadge() {
  if (!selectedVersion) {
    versionBadge.textContent = '—';
    versionBadge.className = 'version-badge';
    installStatus.classList.add('hidden');
    updatePlayLabel(false);
    return;
  }
  const loader = Object.hasOwn(LOADER_NAMES, loaderSelect.value) ? loaderSelect.value : 'vanilla';
  versionBadge.textContent = loader === 'vanilla'
    ? selectedVersion.id
    : `${selectedVersion.id} · ${LOADER_NAMES[loader]}`;
  versionBadge.className = `version-badge is-${loader}`;
  const installed = isCurrentCombinationInstalled();
  installStatus.textContent = installed ? 'Установлено' : 'Не установлено';
  installStatus.className = `install-status ${installed ? 'is-installed' : 'not-installed'}`;
  updatePlayLabel(installed);
}

function fallBackToVanilla() {
  loaderSelect.value = 'vanilla';
  updateLoaderTexts();
  updateVersionBadge();
}

function isCurrentLoaderRequest(generation, versionId, loader) {
  return generation === loaderRequestGeneration
    && selectedVersion?.id === versionId
    && loaderSelect.value === loader;
}

function fabricLoaderVersion(entry) {
  const candidate = entry?.loader?.version ?? entry?.version;
  return typeof candidate === 'string' && FABRIC_LOADER_PATTERN.test(candidate) ? candidate : null;
}

function showFabricLoader(version) {
  if (!fabricLoaderSelect) return;
  if (version === null) {
    fabricLoaderSelect.replaceChildren();
    return;
  }
  const option = document.createElement('option');
  option.value = version;
  option.textContent = version;
  fabricLoaderSelect.replaceChildren(option);
}

async function loadLoaderVersions(loader, versionId, generation) {
  const name = LOADER_NAMES[loader];
  loaderVersions[loader] = null;
  let list;
  try {
    list = await bridge.invoke(LOADER_COMMANDS[loader], { mcVersion: versionId });
  } catch (error) {
    if (!isCurrentLoaderRequest(generation, versionId, loader)) return;
    console.error(LOADER_COMMANDS[loader], error);
    if (installedMap[versionId]?.[loader] === true) {
      // An installed combination stays playable without the network.
      toast(`Оффлайн: используется установленный ${name}`, 'info');
      updateVersionBadge();
    } else {
      toast(`Не удалось загрузить версии ${name}`, 'error');
      fallBackToVanilla();
    }
    return;
  }
  if (!isCurrentLoaderRequest(generation, versionId, loader)) return;
  if (!Array.isArray(list) || list.length === 0) {
    toast(`${name} недоступен для MC ${versionId}. Сброшено на Vanilla.`, 'warning');
    fallBackToVanilla();
    return;
  }
  if (loader === 'fabric') {
    loaderVersions.fabric = fabricLoaderVersion(list[0]);
    showFabricLoader(loaderVersions.fabric);
  } else {
    loaderVersions[loader] = typeof list[0] === 'string' ? list[0] : null;
  }
  updateVersionBadge();
}

function requestLoaderVersions() {
  const generation = ++loaderRequestGeneration;
  const loader = loaderSelect.value;
  if (!selectedVersion || !Object.hasOwn(LOADER_COMMANDS, loader)) {
    updateVersionBadge();
    return;
  }
  const request = loadLoaderVersions(loader, selectedVersion.id, generation);
  pendingLoaderRequest = request;
  request.finally(() => {
    if (pendingLoaderRequest === request) pendingLoaderRequest = null;
  });
}

function onVersionChange() {
  const option = versionSelect.selectedOptions[0];
  if (!option || !option.value || option.disabled) {
    selectedVersion = null;
    updateVersionBadge();
    return;
  }
  selectedVersion = { id: option.value, url: option.dataset.url ?? '' };
  localStorage.setItem('selected_version', selectedVersion.id);
  updateLoaderTexts();
  requestLoaderVersions();
}

function onLoaderChange() {
  loaderVersions.fabric = null;
  loaderVersions.forge = null;
  loaderVersions.neoforge = null;
  updateLoaderTexts();
  requestLoaderVersions();
}

// Answers false when a newer read started meanwhile (for example while the folder is being typed).
async function readInstalledMap() {
  const generation = ++installedReadGeneration;
  const gameDir = await resolveGameDir();
  const answer = await bridge.invoke('get_installed_versions', { gameDir });
  if (generation !== installedReadGeneration) return false;
  installedMap = answer && typeof answer === 'object' && !Array.isArray(answer) ? answer : {};
  return true;
}

export async function refreshInstalledVersions() {
  try {
    if (!(await readInstalledMap())) return;
  } catch (error) {
    console.error('get_installed_versions', error);
    return;
  }
  renderVersionOptions();
  updateLoaderTexts();
  updateVersionBadge();
}

function selectStored() {
  const stored = localStorage.getItem('selected_version');
  if (stored && hasOption(stored)) versionSelect.value = stored;
  onVersionChange();
}

export async function initVersions() {
  try {
    await loadVersionList();
  } finally {
    versionListLoading = false;
    markVersionListLoaded();
  }
}

async function loadVersionList() {
  versionSelect.replaceChildren(placeholderOption('Загрузка...'));
  try {
    await readInstalledMap();
  } catch (error) {
    installedMap = {};
    console.error('get_installed_versions', error);
  }
  let manifest;
  try {
    manifest = await bridge.invoke('fetch_version_manifest');
  } catch (error) {
    const ids = installedIds();
    if (ids.length === 0) {
      versionSelect.replaceChildren(placeholderOption('Нет сети и установленных версий'));
      toast(`Не удалось загрузить версии: ${error}`, 'error');
      selectedVersion = null;
      updateVersionBadge();
      return;
    }
    versions = ids.map((id) => ({ id, type: 'release', url: '' }));
    renderVersionOptions('');
    selectStored();
    toast('Оффлайн режим: загружены установленные версии', 'info');
    return;
  }
  versions = Array.isArray(manifest?.versions)
    ? manifest.versions.filter((entry) => entry && typeof entry.id === 'string' && entry.id !== '')
    : [];
  renderVersionOptions('');
  selectStored();
}

versionSelect?.addEventListener('change', onVersionChange);
loaderSelect?.addEventListener('change', onLoaderChange);
