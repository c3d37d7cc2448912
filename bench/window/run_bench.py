#!/usr/bin/env python3
"""Window benchmark: idle CPU and memory of the launcher beside a bare WebKitGTK window,
and the time from the start command to the window on screen.

    python3 bench/window/run_bench.py [--build build] [--seconds 30] [--rounds 3] [--starts 5]

Runs everything under its own Xvfb with the shared-memory renderer, as the window tests do.
CPU counts every process of a program's tree (from /proc), memory is their summed PSS. The two
programs take turns for --rounds rounds and each figure is the median of its rounds: PSS shares the
library pages with whatever else runs on the machine (other WebKit processes above all), so one run
alone can move by several MiB.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
TICKS = os.sysconf('SC_CLK_TCK')


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
                            pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = ':' + pipe.readline().strip()
    return xvfb, display


def children_of():
    parents = {}
    for name in os.listdir('/proc'):
        if name.isdigit():
            try:
                with open(f'/proc/{name}/stat') as f:
                    fields = f.read().rsplit(')', 1)[1].split()
                parents.setdefault(int(fields[1]), []).append(int(name))
            except OSError:
                pass
    return parents


def tree(pid):
    parents = children_of()
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(parents.get(current, []))
    return found


def cpu_ticks(pids):
    ticks = {}
    for pid in pids:
        try:
            with open(f'/proc/{pid}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            ticks[pid] = int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return ticks


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f'/proc/{pid}/smaps_rollup') as f:
                for line in f:
                    if line.startswith('Pss:'):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def cpu_percent(pid, seconds):
    """Share of one core used by the process tree over `seconds`."""
    before = cpu_ticks(tree(pid))
    time.sleep(seconds)
    after = cpu_ticks(tree(pid))
    used = sum(after[p] - before.get(p, 0) for p in after)
    return 100.0 * used / TICKS / seconds


def window_shown(env, title):
    listing = subprocess.run(['xwininfo', '-root', '-tree'], env=env, capture_output=True, text=True).stdout
    return any(f'"{title}"' in line and ' 1000x650+' in line for line in listing.splitlines())


def wait_for_window(env, title, process, limit=60.0):
    end = time.monotonic() + limit
    while not window_shown(env, title):
        if process.poll() is not None or time.monotonic() > end:
            process.stderr.seek(0)
            raise SystemExit(f'no window "{title}" from {process.args}:\n{process.stderr.read().decode()[-2000:]}')
        time.sleep(0.01)


def stop(process):
    pids = tree(process.pid)
    for pid in reversed(pids):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    process.wait(timeout=20)


def fresh_env(display, home):
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith('_proxy')}
    env.update(DISPLAY=display, HOME=home, XDG_DATA_HOME=f'{home}/data', XDG_CACHE_HOME=f'{home}/cache',
               XDG_CONFIG_HOME=f'{home}/config', WEBKIT_DISABLE_DMABUF_RENDERER='1')
    return env


def idle_figures(command, title, display, seconds):
    with tempfile.TemporaryDirectory() as home:
        env = fresh_env(display, home)
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=tempfile.TemporaryFile())
        try:
            wait_for_window(env, title, process)
            # Idle: the start-up work (boot commands, notices fading out) is over once three
            # seconds in a row pass with under 5 % of a core, or after 30 s.
            settle_end = time.monotonic() + 30
            quiet = 0
            while quiet < 3 and time.monotonic() < settle_end:
                quiet = quiet + 1 if cpu_percent(process.pid, 1.0) < 5 else 0
            cpu = cpu_percent(process.pid, seconds)
            pids = tree(process.pid)
            return cpu, pss_kib(pids), len(pids)
        finally:
            stop(process)


def start_time(command, display):
    with tempfile.TemporaryDirectory() as home:
        env = fresh_env(display, home)
        began = time.monotonic()
        process = subprocess.Popen(command, cwd=REPO, env=env, stdout=subprocess.DEVNULL, stderr=tempfile.TemporaryFile())
        try:
            wait_for_window(env, 'Quorvane', process)
            return time.monotonic() - began
        finally:
            stop(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(REPO, 'build'))
    parser.add_argument('--seconds', type=float, default=30)
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--starts', type=int, default=5)
    args = parser.parse_args()
    launcher = os.path.join(args.build, 'src', 'shell', 'quorvane')
    bare_window = os.path.join(args.build, 'bench', 'window', 'qv_bench_bare_window')

    with open('/proc/loadavg') as f:
        load_before = f.read().split()[:3]
    xvfb, display = start_xvfb()
    try:
        app, bare = [], []
        for _ in range(args.rounds):
            app.append(idle_figures([launcher], 'Quorvane', display, args.seconds))
            bare.append(idle_figures([bare_window], 'Bare WebKitGTK', display, args.seconds))
        direct, scripted = [], []
        for _ in range(args.starts):
            direct.append(start_time([launcher], display))
            scripted.append(start_time(['bash', './scripts/start.sh'], display))
    finally:
        xvfb.terminate()
        xvfb.wait()
    with open('/proc/loadavg') as f:
        load_after = f.read().split()[:3]

    print(f'machine: {os.cpu_count()} cores; load average {" ".join(load_before)} before, {" ".join(load_after)} after')
    app_cpu, bare_cpu = (statistics.median(r[0] for r in runs) for runs in (app, bare))
    app_pss, bare_pss = (statistics.median(r[1] for r in runs) for runs in (app, bare))
    print(f'idle CPU over {args.seconds:g} s, share of one core, median of {args.rounds}: launcher {app_cpu:.2f} % '
          f'({app[0][2]} processes), bare window {bare_cpu:.2f} % ({bare[0][2]} processes)')
    # Each round's two runs follow each other, so their ratio sees the most alike sharing.
    ratio = statistics.median(a[1] / b[1] for a, b in zip(app, bare))
    print(f'PSS, median of {args.rounds}: launcher {app_pss / 1024:.1f} MiB, bare window {bare_pss / 1024:.1f} MiB; '
          f'median of the rounds\' ratios {ratio:.2f}')
    for name, runs in (('launcher', app), ('bare window', bare)):
        print(f'  {name} runs: ' + ', '.join(f'{cpu:.2f} % {pss / 1024:.1f} MiB' for cpu, pss, _ in runs))
    print(f'window on screen, median of {args.starts}: program {statistics.median(direct):.3f} s, '
          f'scripts/start.sh {statistics.median(scripted):.3f} s, '
          f'difference {statistics.median(scripted) - statistics.median(direct):.3f} s')
    print(f'  program runs: {" ".join(f"{t:.3f}" for t in direct)}')
    print(f'  start.sh runs: {" ".join(f"{t:.3f}" for t in scripted)}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
