// Short notices stacked in the lower right corner.
const TOAST_TYPES = new Set(['success', 'error', 'warning', 'info']);
const FADE_MS = 300;

export function toast(message, type = 'info', duration = 4000) {
  const container = document.getElementById('toast-container');
  if (!container) return;
  const kind = TOAST_TYPES.has(type) ? type : 'info';

  const element = document.createElement('div');
  element.className = `toast ${kind}`;
  element.setAttribute('role', kind === 'error' ? 'alert' : 'status');

  const icon = document.createElement('span');
  icon.className = `toast-icon toast-icon-${kind}`;
  icon.setAttribute('aria-hidden', 'true');

  const text = document.createElement('span');
  text.className = 'toast-message';
  text.textContent = String(message);

  element.append(icon, text);
  container.appendChild(element);

  setTimeout(() => {
    element.classList.add('toast-leaving');
    setTimeout(() => element.remove(), FADE_MS);
  }, duration);
}
