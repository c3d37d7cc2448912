// Install progress above the play button, fed by the install events.

const area = document.getElementById('progress-area');
const statusText = document.getElementById('progress-status');
const countText = document.getElementById('progress-count');
const bar = document.getElementById('progress-bar');
const fileText = document.getElementById('progress-file');

function listen(event, handler) {
  return window.quorvane.listen(event, handler).catch((error) => {
    console.error(`Не удалось подписаться на ${event}:`, error);
  });
}

function count(value) {
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

function setDeterminate(percent) {
  bar.classList.remove('indeterminate');
  bar.style.width = `${percent}%`;
}

// One event per finished or verified file: progress counts files, not bytes.
function onProgress(event) {
  const payload = event?.payload ?? {};
  const done = count(payload.files_done);
  const total = count(payload.files_total);
  area.classList.remove('hidden');
  setDeterminate(total > 0 ? Math.round((done / total) * 100) : 0);
  countText.textContent = `${done} / ${total}`;
  fileText.textContent = String(payload.file ?? '');
}

function onStatus(event) {
  const status = String(event?.payload?.status ?? '');
  statusText.textContent = status;
  if (status.includes('OptiFine')) {
    area.classList.remove('hidden');
    bar.classList.add('indeterminate');
    bar.style.width = '';
    countText.textContent = '';
    fileText.textContent = '';
  } else if (status === 'Download complete!') {
    setDeterminate(100);
    fileText.textContent = '';
  }
}

export function hideProgressArea() {
  area.classList.add('hidden');
}

export function initDownload() {
  listen('download-progress', onProgress);
  listen('download-status', onStatus);
}
