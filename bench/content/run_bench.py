#!/usr/bin/env python3
"""A modpack of 200 files (64 KiB to 4 MiB) installed through qv-invoke from nginx over
HTTPS and HTTP/2 on loopback, against curl fetching the same files and sha512sum over them.

Usage: run_bench.py QV_INVOKE [--keep] [--repeat N]

Prints, from one run:
  install / (curl --parallel --parallel-max 8, then sha512sum)      the goal: at most 1.2
  install / (curl one file after another, then sha512sum)            the install's own order
The install fetches the pack's files one after another, as the modpack install does; the
second line shows what that order costs on its own. With --repeat N every measure is taken
N times and the best kept, for a busy machine.
"""
import hashlib
import io
import json
import math
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zipfile

FILES = 200
SMALLEST = 64 * 1024
LARGEST = 4 * 1024 * 1024
HOST = "cdn.modrinth.com"


def log_uniform(rng, low, high):
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


def make_certificates(work):
    ca_key, ca_pem = os.path.join(work, "ca.key"), os.path.join(work, "ca.pem")
    key, csr, pem = (os.path.join(work, name) for name in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(work, "san.ext")
    with open(ext, "w") as out:
        out.write("subjectAltName=DNS:%s\n" % HOST)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=bench CA", "-keyout", ca_key, "-out", ca_pem], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=bench", "-keyout", key,
                    "-out", csr], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
                    "-days", "2", "-extfile", ext, "-out", pem], **quiet)
    return ca_pem, pem, key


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


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_nginx(work, www, pem, key):
    port = free_port()
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as out:
        out.write(f"""daemon off;
worker_processes 2;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 256; }}
http {{
  access_log off;
  client_body_temp_path {work}/body; proxy_temp_path {work}/proxy; fastcgi_temp_path {work}/fastcgi;
  uwsgi_temp_path {work}/uwsgi; scgi_temp_path {work}/scgi;
  keepalive_requests 100000;
  http2_max_requests 100000;
  sendfile on;
  server {{
    listen 127.0.0.1:{port} ssl http2;
    ssl_certificate {pem};
    ssl_certificate_key {key};
    root {www}/$host;
  }}
}}
""")
    process = subprocess.Popen(["/usr/sbin/nginx", "-p", work, "-c", conf, "-e", work + "/error.log"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return process, port
        except OSError:
            time.sleep(0.02)
    process.kill()
    sys.exit("nginx did not start (see %s/error.log)" % work)


def install(qv_invoke, port, ca, pack_url, game_dir):
    args = json.dumps({"operationId": "bench", "gameDir": game_dir, "url": pack_url, "filename": "bench.mrpack",
                       "subfolder": "Bench pack", "contentType": "modpack"})
    start = time.monotonic()
    run = subprocess.run([qv_invoke, "--connect-to", "127.0.0.1:%d" % port, "--ca-file", ca, "download_mod_file",
                          args], stdout=subprocess.PIPE)
    elapsed = time.monotonic() - start
    if run.returncode != 0:
        sys.exit("install failed: " + run.stdout.decode().splitlines()[-1])
    events = sum(1 for line in run.stdout.decode().splitlines() if '"event"' in line)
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
    for name in ("http_proxy", "https_proxy", "all_proxy", "no_proxy"):
        os.environ.pop(name, None)
        os.environ.pop(name.upper(), None)
    work = tempfile.mkdtemp(prefix="qv-bench-content-")
    os.chmod(work, 0o755)  # nginx workers read the files as an unprivileged user
    nginx = None
    try:
        www = os.path.join(work, "www")
        ca, pem, key = make_certificates(work)
        pack_url, urls = make_pack(www)
        nginx, port = start_nginx(work, www, pem, key)
        total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(www) for f in fs)
        print("serving a pack of %d files and its archive, %.1f MiB, on 127.0.0.1:%d (HTTP/2)"
              % (FILES, total / 2**20, port))

        installed = parallel = serial = math.inf
        events = 0
        for run in range(repeat):
            elapsed, events = install(qv_invoke, port, ca, pack_url, os.path.join(work, "game%d" % run))
            installed = min(installed, elapsed)
            parallel = min(parallel, curl_and_hash(port, ca, urls, os.path.join(work, "par%d" % run), True))
            serial = min(serial, curl_and_hash(port, ca, urls, os.path.join(work, "ser%d" % run), False))

        print("modpack install                    %7.3f s (%d events)" % (installed, events))
        print("curl --parallel-max 8 + sha512sum  %7.3f s" % parallel)
        print("curl one at a time + sha512sum     %7.3f s" % serial)
        print("install / parallel curl  = %.2f (goal <= 1.2)" % (installed / parallel))
        print("install / serial curl    = %.2f" % (installed / serial))
    finally:
        if nginx:
            nginx.terminate()
            nginx.wait()
        if keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
