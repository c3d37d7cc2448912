// Game console: output lines, their colours and the crash diagnosis.
import { toast } from './toast.js';

export const maxLogLines = 2000;
export const maxBufferedLogLines = 6000;
const MAX_LINE_CHARS = 8192;
const ANALYSED_LINES = 2000;

// Tested in this order on the lower-cased tail of the output; the first match names the cause.
// `[^\n]*` keeps both parts on one line, `[\s\S]*` lets the second part follow on a later line.
const CRASH_SIGNATURES = [
  {
    patterns: [/unsupportedclassversionerror/, /class file version [^\n]*only recognizes/],
    diagnosis: 'Выбрана несовместимая Java. Переустановите версию игры, чтобы лаунчер заново подготовил среду запуска.',
  },
  {
    patterns: [/outofmemoryerror/, /could not reserve enough space/, /insufficient memory/],
    diagnosis: 'Minecraft не хватило памяти. Уменьшите выделенную ОЗУ или закройте тяжёлые программы.',
  },
  {
    patterns: [/glfw error 65542/, /does not support opengl/, /pixel format not accelerated/, /opengl[^\n]*not supported/],
    diagnosis: 'Видеодрайвер не предоставляет нужную версию OpenGL. Обновите драйвер видеокарты и проверьте поддержку Minecraft вашим GPU.',
  },
  {
    patterns: [/exception_access_violation/, /problematic frame:[\s\S]*\.(?:dll|so|dylib)/],
    diagnosis: 'Сбой произошёл в нативной библиотеке или видеодрайвере. Обновите драйвер и временно отключите графические моды.',
  },
  {
    patterns: [/mixin[^\n]*(?:failed|error)/, /modresolutionexception/, /incompatible mod set/, /requires version [^\n]* of/],
    diagnosis: 'Обнаружен конфликт или несовместимая версия мода. Проверьте последние установленные моды и их зависимости.',
  },
  {
    patterns: [/noclassdeffounderror/, /classnotfoundexception/],
    diagnosis: 'Не найдена Java-библиотека или зависимость мода. Переустановите версию игры и проверьте зависимости модов.',
  },
  {
    patterns: [/failed to load registries/, /errors in currently selected datapacks/, /failed to load datapacks/],
    diagnosis: 'Мир не загрузился из-за несовместимого мода или датапака. Проверьте набор модов и папку datapacks этого мира.',
  },
];

const modal = document.getElementById('modal-logs');
const output = document.getElementById('logs-output');
const statusPill = document.getElementById('logs-game-status');
const autoscroll = document.getElementById('logs-autoscroll');

let buffer = [];
let initialized = false;
let scrollQueued = false;

export function bufferedLogLineCount() {
  return buffer.length;
}

export function classifyLogLine(text) {
  if (text.includes('[ERROR]') || text.includes('[FATAL]')) return 'log-err';
  const lower = text.toLowerCase();
  if (lower.includes('exception') || lower.includes('crash') || lower.includes('error:')) return 'log-err';
  if (text.startsWith('\tat ') || text.startsWith('    at ') || text.startsWith('Caused by:')
    || (text.includes('... ') && text.includes('more'))) return 'log-err';
  if (text.includes('[WARN]') || text.includes('[WARNING]') || lower.includes('warning:')) return 'log-warn';
  if (text.includes('[INFO]')) return 'log-info';
  if (text.includes('[DEBUG]')) return 'log-debug';
  return '';
}

export function diagnoseCrash(lines, code) {
  const text = lines.slice(-ANALYSED_LINES).join('\n').toLowerCase();
  const match = CRASH_SIGNATURES.find(({ patterns }) => patterns.some((pattern) => pattern.test(text)));
  return match ? match.diagnosis : `Minecraft завершился с кодом ${code}. Подробности сохранены в консоли лаунчера.`;
}

function scrollToEnd() {
  output.scrollTop = output.scrollHeight;
}

// Fast output would otherwise force a layout per line.
function queueScroll() {
  if (scrollQueued) return;
  scrollQueued = true;
  requestAnimationFrame(() => {
    scrollQueued = false;
    if (autoscroll?.checked) scrollToEnd();
  });
}

function lineElement(text, className) {
  const line = document.createElement('div');
  line.className = className ? `log-line ${className}` : 'log-line';
  line.textContent = text;
  return line;
}

export function appendLogLine(text, forcedClass) {
  const line = String(text).slice(0, MAX_LINE_CHARS);
  buffer.push(line);
  if (buffer.length > maxBufferedLogLines) buffer.splice(0, buffer.length - maxBufferedLogLines);
  output.appendChild(lineElement(line, forcedClass ?? classifyLogLine(line)));
  while (output.childElementCount > maxLogLines) output.firstElementChild.remove();
  if (autoscroll?.checked) queueScroll();
}

function setStatus(state, text) {
  statusPill.className = `logs-status ${state}`;
  statusPill.textContent = text;
}

export function onGameLaunchStarted(versionId, loader) {
  setStatus('running', 'В игре');
  appendLogLine(`[Quorvane] Запуск Minecraft ${versionId} (${loader || 'vanilla'})...`, 'log-system');
}

function onGameLog(event) {
  const payload = event?.payload;
  if (payload === undefined || payload === null) return;
  const text = typeof payload.text === 'string' ? payload.text : String(payload.text ?? '');
  appendLogLine(text, payload.stream === 'stderr' ? 'log-err' : undefined);
}

function exitCode(payload, fallback) {
  return typeof payload.code === 'number' ? payload.code : fallback;
}

function onGameExit(event) {
  const payload = event?.payload ?? {};
  if (payload.success === true) {
    const code = exitCode(payload, 0);
    setStatus('finished', 'Завершена');
    appendLogLine(`[Quorvane] Процесс Minecraft успешно завершён (код ${code}).`, 'log-system');
    return;
  }
  const code = exitCode(payload, -1);
  setStatus('crashed', `Ошибка (${code})`);
  appendLogLine(`[Quorvane] ВНИМАНИЕ: Процесс Minecraft завершился с кодом ошибки ${code}.`, 'log-err');
  const diagnosis = diagnoseCrash(buffer, code);
  appendLogLine(`[Quorvane] Возможная причина: ${diagnosis}`, 'log-system');
  toast(diagnosis, 'error');
}

async function copyLogs() {
  try {
    await navigator.clipboard.writeText(output.innerText);
    toast('Логи скопированы в буфер обмена', 'success');
  } catch (error) {
    toast(`Не удалось скопировать: ${error?.message ?? error}`, 'error');
  }
}

function clearLogs() {
  buffer = [];
  output.replaceChildren(lineElement('[Quorvane] Консоль очищена.', 'log-system'));
}

export function openLogsModal() {
  modal.classList.remove('hidden');
  scrollToEnd();
}

function closeLogsModal() {
  modal.classList.add('hidden');
}

async function registerListener(event, handler) {
  try {
    await window.quorvane.listen(event, handler);
  } catch (error) {
    console.error(`Не удалось подписаться на ${event}:`, error);
  }
}

export async function initLogs() {
  if (initialized) return;
  initialized = true;
  document.getElementById('btn-open-logs')?.addEventListener('click', openLogsModal);
  modal?.querySelector('.modal-close')?.addEventListener('click', closeLogsModal);
  document.getElementById('btn-copy-logs')?.addEventListener('click', copyLogs);
  document.getElementById('btn-clear-logs')?.addEventListener('click', clearLogs);
  await Promise.all([registerListener('game-log', onGameLog), registerListener('game-exit', onGameExit)]);
}
