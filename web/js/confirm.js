// In-page yes/no dialog. The message may carry line breaks and bold text, nothing else.

let pendingAnswer = null;

// Escapes text that a caller puts inside a confirmation message.
export function escapeMarkup(text) {
  return String(text)
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;')
    .replaceAll("'", '&#39;');
}

function rebuildNode(node) {
  if (node.nodeType === Node.TEXT_NODE) return document.createTextNode(node.textContent);
  if (node.nodeType !== Node.ELEMENT_NODE) return null;
  const tag = node.localName;
  if (tag === 'br') return document.createElement('br');
  const children = rebuildChildren(node.childNodes);
  if (tag === 'b' || tag === 'strong') {
    const bold = document.createElement(tag);
    bold.appendChild(children);
    return bold;
  }
  return children;
}

function rebuildChildren(nodes) {
  const fragment = document.createDocumentFragment();
  for (const child of nodes) {
    const rebuilt = rebuildNode(child);
    if (rebuilt) fragment.appendChild(rebuilt);
  }
  return fragment;
}

// A template's content is inert: nothing in it loads or runs while it is read.
export function renderLimitedMarkup(markup) {
  const template = document.createElement('template');
  template.innerHTML = String(markup);
  return rebuildChildren(template.content.childNodes);
}

export function showConfirm({
  title = 'Подтверждение',
  message = 'Вы уверены?',
  confirmText = 'Подтвердить',
  cancelText = 'Отмена',
  danger = false,
} = {}) {
  const modal = document.getElementById('modal-confirm');
  const okButton = document.getElementById('btn-confirm-ok');
  const cancelButton = document.getElementById('btn-confirm-cancel');
  if (!modal || !okButton || !cancelButton) {
    return Promise.resolve(window.confirm(message));
  }

  // A new question replaces one still open; the old one counts as declined.
  if (pendingAnswer) pendingAnswer(false);

  const titleElement = document.getElementById('confirm-title');
  if (titleElement) titleElement.textContent = title;
  const messageElement = document.getElementById('confirm-message');
  if (messageElement) messageElement.replaceChildren(renderLimitedMarkup(message));

  okButton.textContent = confirmText;
  cancelButton.textContent = cancelText;
  okButton.classList.toggle('btn-modal-danger', danger);
  okButton.classList.toggle('btn-modal-primary', !danger);
  const icon = document.getElementById('confirm-icon');
  if (icon) icon.className = danger ? 'confirm-icon is-danger' : 'confirm-icon';

  return new Promise((resolve) => {
    const onOk = () => finish(true);
    const onCancel = () => finish(false);
    const onBackdrop = (event) => { if (event.target === modal) finish(false); };
    function finish(answer) {
      okButton.removeEventListener('click', onOk);
      cancelButton.removeEventListener('click', onCancel);
      modal.removeEventListener('click', onBackdrop);
      modal.classList.add('hidden');
      pendingAnswer = null;
      resolve(answer);
    }
    okButton.addEventListener('click', onOk);
    cancelButton.addEventListener('click', onCancel);
    modal.addEventListener('click', onBackdrop);
    pendingAnswer = finish;
    modal.classList.remove('hidden');
    okButton.focus();
  });
}
