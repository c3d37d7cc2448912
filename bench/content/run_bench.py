#!/usr/bin/env python3
"""A modpack of 200 files (64 KiB to 4 MiB) installed through qv-invoke from nginx over
HTTPS and HTTP/2 on loopback, against curl fetching the same files and sha512sum over them.

Usage: run_bench.py QV_INVOKE [--before QV_INVOKE] [--keep] [--repeat N]

Prints, from one run:
  install / (curl --parallel --parallel-max 8, then sha512sum)      the goal: at most 1.2
  install / (curl one file after another, then sha512sum)            the install's own order
The install fetches the pack's files one after another, as the modpack install does; the
second line shows what that order costs on its own. With --before, a second qv-invoke (an
earlier build) installs the same pack in the same run, the two taking turns, and both
ratios are printed side by side. With --repeat N every measure is taken N times and the
best kept, for a busy machine.
"""
import hashlib
import io
import json
import math
import os
import random
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from local_https import (clear_proxy_environment, make_certificates, make_work_dir, remove_work_dir,  # noqa: E402
                         run_qv_invoke, start_nginx, stop_nginx)

FILES = 200
SMALLEST = 64 * 1024
LARGEST = 4 * 1024 * 1024
HOST = "cdn.modrinth.com"


def log_uniform(rng, low, high):
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


def make_pack(www):
    """Writes the pack's files and the .mrpack; returns the pack's URL and every URL the install fetches."""
    rng = random.Random(8)
    folder = os.path.join(www, HOST, "data", "bench")
    os.makedirs(folder)
    files, urls = [], []
    for i in range(FILES):
        data = rng.randbytes(log_uniform(rng, SMALLEST, LARGEST))
        with open(os.path.join(folder, "mod%d.jar" % i), "wb") as out:
            out.write(data)
        url = "https://%s/data/bench/mod%d.jar" % (HOST, i)
        urls.append(url)
        files.append({"path": "mods/mod%d.jar" % i, "downloads": [url], "fileSize": len(data),
                      "hashes": {"sha1": hashlib.sha1(data).hexdigest(), "sha512": hashlib.sha512(data).hexdigest()},
                      "env": {"client": "required", "server": "required"}})
    index = {"formatVersion": 1, "game": "minecraft", "versionId": "bench-1", "name": "Bench pack",
             "files": files, "dependencies": {"minecraft": "1.20.1", "fabric-loader": "0.15.0"}}
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as pack:
        pack.writestr("modrinth.index.json", json.dumps(index))
        for i in range(10):
            pack.writestr("overrides/config/bench%d.properties" % i, "setting=%d\n" % i * 50)
    with open(os.path.join(folder, "bench.mrpack"), "wb") as out:
        out.write(archive.getvalue())
    pack_url = "https://%s/data/bench/bench.mrpack" % HOST
    return pack_url, [pack_url] + urls


def install(qv_invoke, port, ca, pack_url, game_dir):
    args = json.dumps({"operationId": "bench", "gameDir": game_dir, "url": pack_url, "filename": "bench.mrpack",
                       "subfolder": "Bench pack", "contentType": "modpack"})
    elapsed, lines = run_qv_invoke(qv_invoke, port, ca, "download_mod_file", args)
    events = sum(1 for line in lines if '"event"' in line)
    return elapsed, events


def curl_and_hash(port, ca, urls, out_dir, parallel):
    config = out_dir + ".curlrc"
    with open(config, "w") as out:
        for i, url in enumerate(urls):
            out.write('url = "%s"\noutput = "%s/%d"\n' % (url, out_dir, i))
    os.makedirs(out_dir)
    command = ["curl", "--silent", "--no-progress-meter", "--fail", "--http2", "--connect-to",
               "::127.0.0.1:%d" % port, "--cacert", ca, "-K", config]
    if parallel:
        command[1:1] = ["--parallel", "--parallel-max", "8"]
    start = time.monotonic()
    subprocess.run(command, check=True)
    listing = "\0".join(os.path.join(out_dir, str(i)) for i in range(len(urls)))
    subprocess.run(["xargs", "-0", "sha512sum"], input=listing.encode(), stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - start


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    qv_invoke = os.path.abspath(sys.argv[1])
    keep = "--keep" in sys.argv
    repeat = int(sys.argv[sys.argv.index("--repeat") + 1]) if "--repeat" in sys.argv else 1
    before = os.path.abspath(sys.argv[sys.argv.index("--before") + 1]) if "--before" in sys.argv else None
    builds = [("before", before), ("after", qv_invoke)] if before else [("install", qv_invoke)]
    clear_proxy_environment()
    work = make_work_dir("qv-bench-content-")
    nginx = None
    try:
        www = os.path.join(work, "www")
        ca, pem, key = make_certificates(work, [HOST])
        pack_url, urls = make_pack(www)
        nginx, port = start_nginx(work, www, pem, key)
        total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(www) for f in fs)
        print("serving a pack of %d files and its archive, %.1f MiB, on 127.0.0.1:%d (HTTP/2)"
              % (FILES, total / 2**20, port))

        installed = {name: math.inf for name, _ in builds}
        events = {}
        parallel = serial = math.inf
        for run in range(repeat):
            # The builds take turns, each going first every other run.
            for name, program in (builds if run % 2 == 0 else builds[::-1]):
                elapsed, events[name] = install(program, port, ca, pack_url,
                                                os.path.join(work, "game-%s-%d" % (name, run)))
                installed[name] = min(installed[name], elapsed)
            parallel = min(parallel, curl_and_hash(port, ca, urls, os.path.join(work, "par%d" % run), True))
            serial = min(serial, curl_and_hash(port, ca, urls, os.path.join(work, "ser%d" % run), False))

        for name, _ in builds:
            print("modpack install (%-7s)          %7.3f s (%d events)" % (name, installed[name], events[name]))
        print("curl --parallel-max 8 + sha512sum  %7.3f s" % parallel)
        print("curl one at a time + sha512sum     %7.3f s" % serial)
        for name, _ in builds:
            print("%-7s install / parallel curl = %.2f (goal <= 1.2)" % (name, installed[name] / parallel))
            print("%-7s install / serial curl   = %.2f" % (name, installed[name] / serial))
        if before:
            print("after / before install time       = %.3f" % (installed["after"] / installed["before"]))
    finally:
        if nginx:
            stop_nginx(nginx)
        remove_work_dir(work, keep)


if __name__ == "__main__":
    main()
