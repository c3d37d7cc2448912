// Settings dialog: launch settings kept in web storage and the versions installed on disk.
import { getInstalledMap, refreshInstalledVersions, renderVersionOptions, resolveGameDir } from './versions.js';
import { showConfirm, escapeMarkup } from './confirm.js';
import { toast } from './toast.js';

const SIZE_UNITS = ['Б', 'КБ', 'МБ', 'ГБ'];
const LOADER_TAGS = [
  ['vanilla', 'Vanilla'],
  ['fabric', 'Fabric'],
  ['forge', 'Forge'],
  ['neoforge', 'NeoForge'],
  ['optifine', 'OptiFine'],
];

const bridge = window.quorvane;
const modal = document.getElementById('modal-settings');
const jvmArgsInput = document.getElementById('extra-jvm-args');
const serverInput = document.getElementById('quick-server-input');
const snapshotsToggle = document.getElementById('toggle-snapshots');
const isolationToggle = document.getElementById('toggle-mod-isolation');
const versionsList = document.getElementById('installed-versions-list');
const totalSize = document.getElementById('installed-total-size');

let cardGeneration = 0;

// The back end refuses more memory for a game or a server than the machine's total minus this reserve.
const MEMORY_RESERVE_MB = 512;

export function maxAcceptedMemoryMb(totalMb) {
  return totalMb - MEMORY_RESERVE_MB;
}

export function formatBytes(size) {
  const bytes = Number(size);
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 МБ';
  let unit = 0;
  while (unit < SIZE_UNITS.length - 1 && bytes >= 1024 ** (unit + 1)) unit += 1;
  const value = Math.round((bytes / 1024 ** unit) * 10) / 10;
  return `${value} ${SIZE_UNITS[unit]}`;
}

function sizeOf(sizes, id) {
  const size = Number(sizes?.[id]);
  return Number.isFinite(size) && size > 0 ? size : 0;
}

function messageLine(text) {
  const line = document.createElement('div');
  line.className = 'installed-versions-empty';
  line.textContent = text;
  return line;
}

function versionRow(id, flags, size, gameDir) {
  const row = document.createElement('div');
  row.className = 'installed-version-item';

  const info = document.createElement('div');
  info.className = 'installed-version-info';
  const name = document.createElement('span');
  name.className = 'installed-version-id';
  name.textContent = id;
  const tags = document.createElement('span');
  tags.className = 'installed-version-tags';
  for (const [loader, label] of LOADER_TAGS) {
    if (flags?.[loader] !== true) continue;
    const tag = document.createElement('span');
    tag.className = `version-tag tag-${loader}`;
    tag.textContent = label;
    tags.appendChild(tag);
  }
  info.append(name, tags);

  const sizeText = document.createElement('span');
  sizeText.className = 'installed-version-size';
  sizeText.textContent = formatBytes(size);

  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'btn btn-danger installed-version-delete';
  remove.title = `Удалить версию ${id}`;
  remove.textContent = 'Удалить';
  remove.addEventListener('click', () => deleteVersion(id, size, gameDir, remove));

  row.append(info, sizeText, remove);
  return row;
}

async function deleteVersion(id, size, gameDir, button) {
  const confirmed = await showConfirm({
    title: 'Удаление версии',
    message: `Удалить версию <b>${escapeMarkup(id)}</b> и освободить <b>${formatBytes(size)}</b> места на диске?`,
    confirmText: 'Удалить',
    cancelText: 'Отмена',
    danger: true,
  });
  if (!confirmed) return;
  button.disabled = true;
  button.textContent = 'Удаление...';
  try {
    await bridge.invoke('delete_installed_version', { gameDir, versionId: id });
  } catch (error) {
    toast(`Ошибка при удалении версии: ${error}`, 'error');
    button.disabled = false;
    button.textContent = 'Удалить';
    return;
  }
  toast(`Версия ${id} успешно удалена`, 'success');
  await refreshInstalledVersions();
  await loadInstalledVersionsManager();
}

export async function loadInstalledVersionsManager() {
  const generation = ++cardGeneration;
  try {
    const gameDir = await resolveGameDir();
    const installedMap = getInstalledMap();
    const ids = Object.keys(installedMap).filter((id) => installedMap[id]?.installed === true);
    let sizes = {};
    try {
      sizes = (await bridge.invoke('get_installed_version_sizes', { gameDir })) ?? {};
    } catch (error) {
      console.error('get_installed_version_sizes', error);
    }
    // A newer drawing (another opening or a deletion) owns the card.
    if (generation !== cardGeneration) return;
    if (ids.length === 0) {
      versionsList.replaceChildren(messageLine('Нет установленных версий на диске'));
      totalSize.textContent = '0 МБ';
      return;
    }
    const total = ids.reduce((sum, id) => sum + sizeOf(sizes, id), 0);
    totalSize.textContent = formatBytes(total);
    versionsList.replaceChildren(...ids.map((id) => versionRow(id, installedMap[id], sizeOf(sizes, id), gameDir)));
  } catch (error) {
    if (generation !== cardGeneration) return;
    versionsList.replaceChildren(messageLine(`Ошибка загрузки: ${error}`));
  }
}

async function openSettings() {
  modal.classList.remove('hidden');
  await refreshInstalledVersions();
  await loadInstalledVersionsManager();
}

function closeSettings() {
  modal.classList.add('hidden');
}

function saveSettings() {
  localStorage.setItem('extra_jvm_args', jvmArgsInput.value.trim());
  localStorage.setItem('quick_server', serverInput.value.trim());
  toast('Настройки сохранены', 'success');
  closeSettings();
}

export function initSettings() {
  jvmArgsInput.value = localStorage.getItem('extra_jvm_args') ?? '';
  serverInput.value = localStorage.getItem('quick_server') ?? '';
  snapshotsToggle.checked = localStorage.getItem('show_snapshots') === 'true';
  isolationToggle.checked = localStorage.getItem('isolate_mods') !== 'false';

  snapshotsToggle.addEventListener('change', () => {
    localStorage.setItem('show_snapshots', String(snapshotsToggle.checked));
    renderVersionOptions();
  });
  isolationToggle.addEventListener('change', () => {
    localStorage.setItem('isolate_mods', String(isolationToggle.checked));
  });
  document.getElementById('btn-settings')?.addEventListener('click', openSettings);
  document.getElementById('btn-settings-save')?.addEventListener('click', saveSettings);
  modal?.querySelector('.modal-close')?.addEventListener('click', closeSettings);
}
