// Styled dropdowns that mirror native select elements; the select keeps the value and options.
import { setVersionSearchQuery } from './versions.js';

const CUSTOMIZED_SELECTS = ['version-select', 'loader-select', 'server-platform', 'server-version', 'server-ram'];
const SEARCH_PLACEHOLDERS = {
  'version-select': 'Поиск версии (1.20, 1.16, 24w...)',
  'server-version': 'Поиск версии...',
};
const MENU_HEIGHT_WITH_SEARCH = 330;
const MENU_HEIGHT_PLAIN = 290;
const MENU_MIN_HEIGHT = 110;
const EDGE_GAP = 8;
const SELECTED_ITEM_OFFSET = 36;
const SEARCH_FOCUS_DELAY_MS = 50;
const OPEN_Z_INDEX = '9999';
const CHECK_MARK = '✓';

const openDropdowns = new Set();
const nativeValue = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value');
const nativeSelectedIndex = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'selectedIndex');

document.addEventListener('click', (event) => {
  for (const dropdown of [...openDropdowns]) {
    if (!dropdown.wrapper.contains(event.target)) dropdown.close();
  }
});

function headingText(text) {
  return text.replace(/^[─\s-]+|[─\s-]+$/g, '');
}

function splitCheckMark(text) {
  if (!text.includes(CHECK_MARK)) return { label: text, installed: false };
  return { label: text.replace(/✓\s*/g, '').trim(), installed: true };
}

function fillLabel(target, text) {
  const { label, installed } = splitCheckMark(text);
  target.replaceChildren();
  if (installed) {
    const badge = document.createElement('span');
    badge.className = 'custom-select-check';
    badge.textContent = CHECK_MARK;
    target.appendChild(badge);
  }
  const labelElement = document.createElement('span');
  labelElement.className = 'custom-select-label';
  labelElement.textContent = label;
  // A long version folder name is cut to the dropdown's width; the tooltip reads it whole.
  labelElement.title = label;
  target.appendChild(labelElement);
}

function shownOption(select) {
  const options = [...select.options];
  const value = nativeValue.get.call(select);
  const byValue = options.find((option) => !option.disabled && option.value === value);
  if (byValue) return byValue;
  const atIndex = options[nativeSelectedIndex.get.call(select)];
  if (atIndex && !atIndex.disabled) return atIndex;
  return options.find((option) => !option.disabled) ?? null;
}

export function setupCustomSelect(select) {
  if (!select || select.dataset.customized === 'true' || !select.parentElement) return;
  const wrapper = select.parentElement;
  const hasSearch = select.id in SEARCH_PLACEHOLDERS;

  select.dataset.customized = 'true';
  select.classList.add('custom-select-native');
  wrapper.classList.add('custom-select');
  wrapper.querySelector('.select-arrow')?.remove();

  const trigger = document.createElement('div');
  trigger.className = 'custom-select-trigger select-styled';
  trigger.setAttribute('role', 'button');
  trigger.setAttribute('tabindex', '0');
  trigger.setAttribute('aria-haspopup', 'listbox');
  trigger.setAttribute('aria-expanded', 'false');
  const valueArea = document.createElement('span');
  valueArea.className = 'custom-select-value';
  const arrow = document.createElement('span');
  arrow.className = 'custom-select-arrow';
  arrow.setAttribute('aria-hidden', 'true');
  arrow.textContent = '▾';
  trigger.append(valueArea, arrow);

  const menu = document.createElement('div');
  menu.className = 'custom-select-menu hidden';
  const list = document.createElement('div');
  list.className = 'custom-select-list';
  list.setAttribute('role', 'listbox');

  let searchInput = null;
  let clearButton = null;
  if (hasSearch) {
    menu.classList.add('has-search');
    const row = document.createElement('div');
    row.className = 'custom-select-search';
    const magnifier = document.createElement('span');
    magnifier.className = 'mini-sticker glyph-catalog';
    magnifier.setAttribute('aria-hidden', 'true');
    searchInput = document.createElement('input');
    searchInput.type = 'text';
    searchInput.className = 'custom-select-search-input';
    searchInput.placeholder = SEARCH_PLACEHOLDERS[select.id];
    // The field is as narrow as the sidebar; the tooltip reads the hint whole.
    searchInput.title = searchInput.placeholder;
    searchInput.spellcheck = false;
    searchInput.autocomplete = 'off';
    clearButton = document.createElement('button');
    clearButton.type = 'button';
    clearButton.className = 'custom-select-clear hidden';
    clearButton.title = 'Очистить';
    clearButton.textContent = '✕';
    row.append(magnifier, searchInput, clearButton);
    row.addEventListener('click', (event) => event.stopPropagation());
    menu.appendChild(row);
  }
  menu.appendChild(list);
  wrapper.append(trigger, menu);

  const isOpen = () => !menu.classList.contains('hidden');

  function updateTrigger() {
    const option = shownOption(select);
    if (option) fillLabel(valueArea, option.text);
    else valueArea.textContent = '—';
  }

  function applyFilter() {
    if (!searchInput || select.id !== 'server-version') return;
    const query = searchInput.value.trim().toLowerCase();
    for (const item of list.querySelectorAll('.custom-select-item')) {
      const hidden = query !== '' && !item.textContent.toLowerCase().includes(query);
      item.classList.toggle('hidden', hidden);
    }
  }

  function resetSearch() {
    if (select.id === 'version-select') setVersionSearchQuery('');
    else applyFilter();
  }

  function onSearchInput() {
    clearButton.classList.toggle('hidden', searchInput.value === '');
    if (select.id === 'version-select') setVersionSearchQuery(searchInput.value);
    else applyFilter();
  }

  function addHeading(text) {
    const heading = document.createElement('div');
    heading.className = 'custom-select-group';
    heading.textContent = text;
    list.appendChild(heading);
  }

  function addItem(option) {
    const item = document.createElement('div');
    item.className = 'custom-select-item';
    item.setAttribute('role', 'option');
    item.dataset.value = option.value;
    const selected = option.value === nativeValue.get.call(select);
    item.classList.toggle('selected', selected);
    item.setAttribute('aria-selected', String(selected));
    fillLabel(item, option.text);
    item.addEventListener('click', (event) => {
      event.stopPropagation();
      select.value = option.value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
      close();
    });
    list.appendChild(item);
  }

  function render() {
    list.replaceChildren();
    for (const child of select.children) {
      if (child.localName === 'optgroup') {
        addHeading(child.label);
        for (const option of child.children) addItem(option);
      } else if (child.localName === 'option') {
        if (child.disabled) addHeading(headingText(child.text));
        else addItem(child);
      }
    }
    applyFilter();
  }

  function placeMenu() {
    const bounds = wrapper.closest('.modal-box')?.getBoundingClientRect()
      ?? { top: 0, bottom: window.innerHeight };
    const rect = trigger.getBoundingClientRect();
    const roomBelow = bounds.bottom - rect.bottom - EDGE_GAP;
    const roomAbove = rect.top - bounds.top - EDGE_GAP;
    const wanted = hasSearch ? MENU_HEIGHT_WITH_SEARCH : MENU_HEIGHT_PLAIN;
    const upwards = roomBelow < wanted && roomAbove > roomBelow;
    const room = upwards ? roomAbove : roomBelow;
    menu.classList.toggle('open-up', upwards);
    menu.style.maxHeight = `${Math.max(MENU_MIN_HEIGHT, Math.min(wanted, room))}px`;
  }

  function open() {
    for (const other of [...openDropdowns]) other.close();
    render();
    placeMenu();
    menu.classList.remove('hidden');
    trigger.classList.add('open');
    trigger.setAttribute('aria-expanded', 'true');
    wrapper.style.zIndex = OPEN_Z_INDEX;
    openDropdowns.add(dropdown);
    if (searchInput) {
      setTimeout(() => {
        if (!isOpen()) return;
        searchInput.focus();
        searchInput.select();
      }, SEARCH_FOCUS_DELAY_MS);
    }
    const selected = list.querySelector('.custom-select-item.selected');
    list.scrollTop = selected ? Math.max(0, selected.offsetTop - list.offsetTop - SELECTED_ITEM_OFFSET) : 0;
  }

  function close() {
    menu.classList.add('hidden');
    trigger.classList.remove('open');
    trigger.setAttribute('aria-expanded', 'false');
    wrapper.style.zIndex = '';
    openDropdowns.delete(dropdown);
    if (searchInput && searchInput.value !== '') {
      searchInput.value = '';
      clearButton.classList.add('hidden');
      resetSearch();
    }
  }

  const dropdown = { wrapper, close };

  trigger.addEventListener('click', (event) => {
    event.stopPropagation();
    if (isOpen()) close();
    else open();
  });
  trigger.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      if (isOpen()) close();
      else open();
    } else if (event.key === 'Escape' && isOpen()) {
      // Marked as handled so the dialog around the dropdown stays open.
      event.preventDefault();
      close();
      trigger.focus();
    }
  });

  if (searchInput) {
    searchInput.addEventListener('input', onSearchInput);
    searchInput.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key === 'Escape') {
        event.preventDefault();
        close();
        trigger.focus();
      } else if (event.key === 'Enter') {
        event.preventDefault();
        list.querySelector('.custom-select-item:not(.hidden)')?.click();
      }
    });
    clearButton.addEventListener('click', (event) => {
      event.stopPropagation();
      searchInput.value = '';
      clearButton.classList.add('hidden');
      resetSearch();
      searchInput.focus();
    });
  }

  // Values assigned from code show on the trigger without a change event.
  Object.defineProperty(select, 'value', {
    configurable: true,
    get() { return nativeValue.get.call(this); },
    set(value) { nativeValue.set.call(this, value); updateTrigger(); },
  });
  Object.defineProperty(select, 'selectedIndex', {
    configurable: true,
    get() { return nativeSelectedIndex.get.call(this); },
    set(index) { nativeSelectedIndex.set.call(this, index); updateTrigger(); },
  });
  new MutationObserver(() => {
    updateTrigger();
    if (isOpen()) render();
  }).observe(select, { childList: true, subtree: true, attributes: true, characterData: true });
  select.addEventListener('change', updateTrigger);

  updateTrigger();
}

export function initCustomSelects() {
  for (const id of CUSTOMIZED_SELECTS) setupCustomSelect(document.getElementById(id));
}
