// Skin dialog of the active account and the sidebar skin badge.
import { getActiveAccount, loadAccounts, refreshActiveAccountAvatar } from './accounts.js';
import { toast } from './toast.js';

const ACCOUNT_KINDS = { microsoft: 'Microsoft', offline: 'Offline', elyby: 'Ely.by' };
const MODEL_TOASTS = {
  classic: 'Выбрана классическая модель Steve (4px)',
  slim: 'Выбрана тонкая модель Alex (3px)',
};

// The front view is 16 x 32 units; skin rectangles are in 64-wide skin pixels.
const MODEL_UNITS_WIDE = 16;
const SKIN_BASE_WIDTH = 64;

const bridge = window.quorvane;
const modal = document.getElementById('modal-skin');
const canvas = document.getElementById('skin-preview-canvas');
const loadingOverlay = document.getElementById('skin-preview-loading');
const sidebarBadge = document.getElementById('sidebar-skin-badge');
const exportButton = document.getElementById('btn-skin-export');
const resetButton = document.getElementById('btn-skin-reset');

let currentSkinData = null;
let currentModel = 'classic';
let cachedImageObj = null;
let skinRequestGeneration = 0;

function armWidth(model) {
  return model === 'slim' ? 3 : 4;
}

// Each part: target in units, first layer source, second layer source (null when none).
function frontParts(model, oldFormat) {
  const w = armWidth(model);
  return [
    { target: [4, 0, 8, 8], first: [8, 8, 8, 8], second: [40, 8, 8, 8] },
    { target: [4, 8, 8, 12], first: [20, 20, 8, 12], second: oldFormat ? null : [20, 36, 8, 12] },
    { target: [4 - w, 8, w, 12], first: [44, 20, w, 12], second: oldFormat ? null : [44, 36, w, 12] },
    oldFormat
      ? { target: [12, 8, w, 12], first: [44, 20, w, 12], mirrored: true, second: null }
      : { target: [12, 8, w, 12], first: [36, 52, w, 12], second: [52, 52, w, 12] },
    { target: [4, 20, 4, 12], first: [4, 20, 4, 12], second: oldFormat ? null : [4, 36, 4, 12] },
    oldFormat
      ? { target: [8, 20, 4, 12], first: [4, 20, 4, 12], mirrored: true, second: null }
      : { target: [8, 20, 4, 12], first: [20, 52, 4, 12], second: [4, 52, 4, 12] },
  ];
}

function drawRegion(context, image, source, target, uv, unit, mirrored) {
  const [sx, sy, sw, sh] = source.map((value) => value * uv);
  const [tx, ty, tw, th] = target.map((value) => value * unit);
  if (!mirrored) {
    context.drawImage(image, sx, sy, sw, sh, tx, ty, tw, th);
    return;
  }
  context.save();
  context.translate(tx + tw, ty);
  context.scale(-1, 1);
  context.drawImage(image, sx, sy, sw, sh, 0, 0, tw, th);
  context.restore();
}

export function drawSkinFront(context, image, model, width, height) {
  context.clearRect(0, 0, width, height);
  context.imageSmoothingEnabled = false;
  const unit = width / MODEL_UNITS_WIDE;
  const uv = image.width / SKIN_BASE_WIDTH;
  const oldFormat = image.height === 32;
  const parts = frontParts(model, oldFormat);
  for (const part of parts) drawRegion(context, image, part.first, part.target, uv, unit, part.mirrored);
  for (const part of parts) {
    if (part.second) drawRegion(context, image, part.second, part.target, uv, unit, false);
  }
}

function fillUnits(context, unit, colour, x, y, w, h) {
  context.fillStyle = colour;
  context.fillRect(x * unit, y * unit, w * unit, h * unit);
}

function drawDefaultFigure(context, model, width, height) {
  context.clearRect(0, 0, width, height);
  const unit = width / MODEL_UNITS_WIDE;
  const w = armWidth(model);
  const fill = (colour, x, y, fw, fh) => fillUnits(context, unit, colour, x, y, fw, fh);
  // Head, hair and face, relative to the head at (4, 0).
  fill('#b87b5c', 4, 0, 8, 8);
  fill('#271b11', 4, 0, 8, 2);
  fill('#271b11', 4, 2, 1, 4);
  fill('#271b11', 11, 2, 1, 4);
  fill('#ffffff', 5, 4, 2, 1);
  fill('#ffffff', 9, 4, 2, 1);
  fill('#2c3770', 6, 4, 1, 1);
  fill('#2c3770', 9, 4, 1, 1);
  fill('#9b6348', 7, 5, 2, 1);
  fill('#59301f', 6, 6, 4, 1);
  fill('#59301f', 7, 7, 2, 1);
  // Body with the neck patch.
  fill('#00a8a8', 4, 8, 8, 12);
  fill('#b87b5c', 7, 8, 2, 2);
  // Arms: a sleeve over bare skin.
  for (const x of [4 - w, 12]) {
    fill('#00a8a8', x, 8, w, 3);
    fill('#b87b5c', x, 11, w, 9);
  }
  // Legs and shoes.
  fill('#2c3577', 4, 20, 4, 10);
  fill('#4c4c4c', 4, 30, 4, 2);
  fill('#27306e', 8, 20, 4, 10);
  fill('#444444', 8, 30, 4, 2);
}

function renderPreview() {
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  if (cachedImageObj) {
    drawSkinFront(context, cachedImageObj, currentModel, canvas.width, canvas.height);
  } else {
    drawDefaultFigure(context, currentModel, canvas.width, canvas.height);
  }
}

function decodeImage(source) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('Не удалось прочитать изображение скина'));
    image.src = source;
  });
}

function setSidebarBadge(text, active) {
  sidebarBadge.textContent = text;
  sidebarBadge.className = `skin-badge ${active ? 'active' : 'default'}`;
}

// The badge of an account without its own skin follows where its skin comes from.
function setBadgeByKind(account) {
  if (account?.type === 'microsoft') setSidebarBadge('Mojang', true);
  else if (account?.type === 'elyby') setSidebarBadge('Ely.by', true);
  else setSidebarBadge('Steve', false);
}

function markModelButtons() {
  document.getElementById('skin-model-classic')?.classList.toggle('active', currentModel === 'classic');
  document.getElementById('skin-model-slim')?.classList.toggle('active', currentModel === 'slim');
}

function setStatus(text, active) {
  const status = document.getElementById('skin-status-text');
  status.textContent = text;
  status.className = `skin-status-badge ${active ? 'active' : 'default'}`;
}

function updateUI(custom) {
  const account = getActiveAccount();
  const type = String(account?.type ?? '');
  document.getElementById('skin-acc-name').textContent = account ? String(account.username ?? '') : '—';
  const badge = document.getElementById('skin-acc-badge');
  badge.textContent = account ? (ACCOUNT_KINDS[type] ?? type) : '—';
  badge.className = account ? `account-type type-${type}` : 'account-type';
  markModelButtons();
  if (custom) {
    const size = currentSkinData?.width && currentSkinData?.height
      ? `${currentSkinData.width}x${currentSkinData.height}`
      : '64x64';
    setStatus(`✓ Установлен собственный скин (${size})`, true);
  } else if (type === 'microsoft') {
    setStatus('Официальный скин Microsoft / Mojang', true);
  } else if (type === 'elyby') {
    setStatus('Официальный скин Ely.by', true);
  } else {
    setStatus('Оригинальный скин (Steve)', false);
  }
  exportButton.disabled = !custom;
  resetButton.disabled = !custom;
}

function forgetSkin() {
  currentSkinData = null;
  cachedImageObj = null;
}

export async function loadActiveAccountSkin() {
  const generation = ++skinRequestGeneration;
  const account = getActiveAccount();
  if (!account) {
    setSidebarBadge('Steve', false);
    return;
  }
  try {
    const skin = await bridge.invoke('get_account_skin', { uuid: account.uuid });
    if (generation !== skinRequestGeneration) return;
    if (skin?.data_url) {
      const custom = skin.has_custom_skin === true;
      let image;
      try {
        image = await decodeImage(skin.data_url);
      } catch (error) {
        // A skin that does not decode leaves the previous picture in place.
        console.error('skin image', error);
        return;
      }
      if (generation !== skinRequestGeneration) return;
      currentSkinData = skin;
      currentModel = skin.skin_model || 'classic';
      cachedImageObj = image;
      renderPreview();
      updateUI(custom);
      if (custom) setSidebarBadge('Свой', true);
      else setSidebarBadge(skin.skin_source === 'elyby' ? 'Ely.by' : 'Mojang', true);
      return;
    }
    forgetSkin();
    currentModel = account.skin_model || 'classic';
    renderPreview();
    updateUI(false);
    setBadgeByKind(account);
  } catch (error) {
    if (generation !== skinRequestGeneration) return;
    console.error('get_account_skin', error);
    forgetSkin();
    renderPreview();
    updateUI(false);
  }
}

export function openSkinModal() {
  if (!getActiveAccount()) {
    toast('Сначала выберите или создайте аккаунт', 'error');
    return;
  }
  modal.classList.remove('hidden');
  loadActiveAccountSkin();
}

export function closeSkinModal() {
  modal.classList.add('hidden');
}

async function chooseModel(model) {
  currentModel = model;
  markModelButtons();
  renderPreview();
  const account = getActiveAccount();
  if (!account) return;
  try {
    await bridge.invoke('set_account_skin_model', { uuid: account.uuid, model });
  } catch (error) {
    console.error('set_account_skin_model', error);
    return;
  }
  if (currentSkinData) currentSkinData.skin_model = model;
  account.skin_model = model;
  await loadAccounts();
  toast(MODEL_TOASTS[model], 'info');
}

async function uploadSkin() {
  const account = getActiveAccount();
  if (!account) {
    toast('Аккаунт не выбран', 'error');
    return;
  }
  let answer;
  try {
    const path = await bridge.invoke('select_skin_file');
    if (!path) return;
    loadingOverlay.classList.remove('hidden');
    answer = await bridge.invoke('save_account_skin', { uuid: account.uuid, skinPath: path, model: currentModel });
  } catch (error) {
    toast(`Ошибка загрузки скина: ${error}`, 'error');
    return;
  } finally {
    loadingOverlay.classList.add('hidden');
  }
  const generation = ++skinRequestGeneration;
  currentSkinData = answer;
  currentModel = answer?.skin_model || currentModel;
  let image;
  try {
    image = await decodeImage(answer?.data_url);
  } catch (error) {
    console.error('skin image', error);
    return;
  }
  if (generation !== skinRequestGeneration) return;
  cachedImageObj = image;
  renderPreview();
  updateUI(true);
  setSidebarBadge('Свой', true);
  await loadAccounts();
  await refreshActiveAccountAvatar();
  toast('Скин успешно установлен!', 'success');
}

async function exportSkin() {
  const account = getActiveAccount();
  if (!account) return;
  try {
    const path = await bridge.invoke('export_account_skin', { uuid: account.uuid });
    if (path) toast(`Скин экспортирован в: ${path}`, 'success');
  } catch (error) {
    toast(`Ошибка экспорта: ${error}`, 'error');
  }
}

async function resetSkin() {
  const account = getActiveAccount();
  if (!account) return;
  try {
    await bridge.invoke('delete_account_skin', { uuid: account.uuid });
  } catch (error) {
    toast(`Ошибка сброса скина: ${error}`, 'error');
    return;
  }
  skinRequestGeneration += 1;
  forgetSkin();
  renderPreview();
  updateUI(false);
  setBadgeByKind(account);
  await loadAccounts();
  await refreshActiveAccountAvatar();
  toast('Скин сброшен на стандартный', 'info');
}

export function initSkinManager() {
  document.getElementById('btn-skin-manager')?.addEventListener('click', openSkinModal);
  const avatar = document.getElementById('active-avatar');
  avatar?.addEventListener('click', openSkinModal);
  avatar?.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      event.stopPropagation();
      openSkinModal();
    }
  });
  modal?.querySelector('.modal-close')?.addEventListener('click', closeSkinModal);
  document.getElementById('skin-model-classic')?.addEventListener('click', () => chooseModel('classic'));
  document.getElementById('skin-model-slim')?.addEventListener('click', () => chooseModel('slim'));
  document.getElementById('btn-skin-upload')?.addEventListener('click', uploadSkin);
  exportButton?.addEventListener('click', exportSkin);
  resetButton?.addEventListener('click', resetSkin);
  window.addEventListener('account-changed', () => loadActiveAccountSkin());
  renderPreview();
}
