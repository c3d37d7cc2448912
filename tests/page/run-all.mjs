// Runs every page test file, two at a time, each in its own `node --test` with a
// time limit, so one stuck browser fails its file instead of stalling the run.
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const files = readdirSync(here).filter((name) => name.endsWith('.test.mjs')).sort();
const parallel = Number(process.env.QV_PAGE_TEST_JOBS || 2);
const limitMs = 5 * 60 * 1000;

function runFile(name) {
  return new Promise((resolve) => {
    const started = Date.now();
    const child = spawn(process.execPath, ['--test', join(here, name)], { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (chunk) => { output += chunk; });
    child.stderr.on('data', (chunk) => { output += chunk; });
    const timer = setTimeout(() => {
      output += `\n# ${name}: no result after ${limitMs / 1000} s, stopped\n`;
      child.kill('SIGKILL');
    }, limitMs);
    child.on('close', (code) => {
      clearTimeout(timer);
      const seconds = ((Date.now() - started) / 1000).toFixed(1);
      process.stdout.write(`${output}\n# ${name}: ${code === 0 ? 'passed' : 'FAILED'} in ${seconds} s\n`);
      resolve(code === 0);
    });
  });
}

const queue = [...files];
const results = [];
await Promise.all(Array.from({ length: parallel }, async () => {
  while (queue.length) {
    const name = queue.shift();
    results.push({ name, ok: await runFile(name) });
  }
}));
const failed = results.filter((r) => !r.ok).map((r) => r.name);
console.log(`page test files: ${results.length - failed.length} passed, ${failed.length} failed${failed.length ? ': ' + failed.join(', ') : ''}`);
process.exit(failed.length ? 1 : 0);
