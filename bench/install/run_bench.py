#!/usr/bin/env python3
"""Cold and warm install of a synthetic version served by nginx over HTTPS and HTTP/2
on loopback, against curl and sha1sum over the same files.

Usage: run_bench.py QV_INVOKE [--keep] [--repeat N]

Prints, from one run:
  cold install / (curl --parallel --parallel-max 8, then sync -d of each file on 8 workers)
  cold install / (the same curl without flushing)
  warm install / sha1sum over the same files
With --repeat N every measure is taken N times and the best kept, for a busy machine.
The start of qv-invoke itself (a command that does nothing) is printed for reference;
it is part of both install times.
"""
import hashlib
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

ASSETS = 4000
LIBRARIES = 80
CLIENT_BYTES = 25 * 1024 * 1024
VERSION_ID = "1.20.1"
HOSTS = ["piston-meta.mojang.com", "piston-data.mojang.com", "libraries.minecraft.net",
         "resources.download.minecraft.net"]


def log_uniform(rng, low, high):
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


def write(root, host, path, data):
    target = os.path.join(root, host, path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as out:
        out.write(data)
    return "https://%s/%s" % (host, path)


def make_certificates(work):
    ca_key, ca_pem = os.path.join(work, "ca.key"), os.path.join(work, "ca.pem")
    key, csr, pem = (os.path.join(work, name) for name in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(work, "san.ext")
    with open(ext, "w") as out:
        out.write("subjectAltName=" + ",".join("DNS:" + host for host in HOSTS) + "\n")
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=bench CA", "-keyout", ca_key, "-out", ca_pem], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=bench", "-keyout", key,
                    "-out", csr], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
                    "-days", "2", "-extfile", ext, "-out", pem], **quiet)
    return ca_pem, pem, key


def make_version(www):
    """Writes the synthetic files; returns the metadata URL and every file's URL."""
    rng = random.Random(8)
    urls = []

    def entry(host, path, data):
        url = write(www, host, path, data)
        urls.append(url)
        return {"url": url, "sha1": hashlib.sha1(data).hexdigest(), "size": len(data)}

    objects = {}
    for i in range(ASSETS):
        data = rng.randbytes(log_uniform(rng, 200, 64 * 1024))
        digest = hashlib.sha1(data).hexdigest()
        url = write(www, HOSTS[3], "%s/%s" % (digest[:2], digest), data)
        urls.append(url)
        objects["minecraft/bench/%d.ogg" % i] = {"hash": digest, "size": len(data)}
    index = json.dumps({"objects": objects}).encode()
    index_entry = entry(HOSTS[0], "v1/packages/index/5.json", index)

    libraries = []
    for i in range(LIBRARIES):
        path = "bench/lib%d/1.0/lib%d-1.0.jar" % (i, i)
        artifact = entry(HOSTS[2], path, rng.randbytes(log_uniform(rng, 10 * 1024, 2 * 1024 * 1024)))
        artifact["path"] = path
        libraries.append({"name": "bench:lib%d:1.0" % i, "downloads": {"artifact": artifact}})

    client = entry(HOSTS[1], "v1/objects/client/client.jar", rng.randbytes(CLIENT_BYTES))
    metadata = {
        "id": VERSION_ID,
        "assetIndex": dict(index_entry, id="5"),
        "downloads": {"client": client},
        "libraries": libraries,
        "mainClass": "net.minecraft.client.main.Main",
    }
    metadata_url = write(www, HOSTS[0], "v1/packages/meta/%s.json" % VERSION_ID, json.dumps(metadata).encode())
    urls.append(metadata_url)
    return metadata_url, urls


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


def timed(command, check=True, **kwargs):
    start = time.monotonic()
    subprocess.run(command, check=check, **kwargs)
    return time.monotonic() - start


def install(qv_invoke, port, ca, metadata_url, game_dir):
    args = json.dumps({"versionId": VERSION_ID, "versionUrl": metadata_url, "gameDir": game_dir})
    start = time.monotonic()
    run = subprocess.run([qv_invoke, "--connect-to", "127.0.0.1:%d" % port, "--ca-file", ca, "download_version",
                          args], stdout=subprocess.PIPE)
    elapsed = time.monotonic() - start
    if run.returncode != 0:
        sys.exit("install failed: " + run.stdout.decode().splitlines()[-1])
    return elapsed


def curl_all(port, ca, urls, out_dir, flush):
    config = os.path.join(out_dir + ".curlrc")
    with open(config, "w") as out:
        for i, url in enumerate(urls):
            out.write('url = "%s"\noutput = "%s/%d"\n' % (url, out_dir, i))
    os.makedirs(out_dir)
    start = time.monotonic()
    subprocess.run(["curl", "--silent", "--no-progress-meter", "--fail", "--http2", "--parallel", "--parallel-max", "8",
                    "--connect-to", "::127.0.0.1:%d" % port, "--cacert", ca, "-K", config], check=True)
    if flush:
        listing = "\0".join(os.path.join(out_dir, str(i)) for i in range(len(urls)))
        subprocess.run(["xargs", "-0", "-P", "8", "-n", "1", "sync", "-d"], input=listing.encode(), check=True)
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
    work = tempfile.mkdtemp(prefix="qv-bench-install-")
    os.chmod(work, 0o755)  # nginx workers read the files as an unprivileged user
    nginx = None
    try:
        www = os.path.join(work, "www")
        ca, pem, key = make_certificates(work)
        metadata_url, urls = make_version(www)
        nginx, port = start_nginx(work, www, pem, key)
        total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(www) for f in fs)
        print("serving %d files, %.1f MiB, on 127.0.0.1:%d (HTTP/2)" % (len(urls), total / 2**20, port))

        cold = curl_flushed = curl_plain = warm = sha1sum = start = math.inf
        for run in range(repeat):
            game_dir = os.path.join(work, "game%d" % run)
            cold = min(cold, install(qv_invoke, port, ca, metadata_url, game_dir))
            flushed_dir, plain_dir = (os.path.join(work, "curl-%s%d" % (kind, run)) for kind in ("flushed", "plain"))
            curl_flushed = min(curl_flushed, curl_all(port, ca, urls, flushed_dir, flush=True))
            curl_plain = min(curl_plain, curl_all(port, ca, urls, plain_dir, flush=False))
            warm = min(warm, install(qv_invoke, port, ca, metadata_url, game_dir))
            installed = [os.path.join(d, f) for d, _, fs in os.walk(game_dir) for f in fs]
            sha1sum = min(sha1sum, timed(["xargs", "-0", "sha1sum"], input="\0".join(installed).encode(),
                                         stdout=subprocess.DEVNULL))
            start = min(start, timed([qv_invoke, "no_such_command", "{}"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, check=False))

        print("qv-invoke start         %7.3f s" % start)
        print("cold install            %7.3f s" % cold)
        print("curl + sync -d          %7.3f s" % curl_flushed)
        print("curl                    %7.3f s" % curl_plain)
        print("warm install            %7.3f s" % warm)
        print("sha1sum                 %7.3f s" % sha1sum)
        print("cold / curl+sync  = %.2f (goal <= 1.0)" % (cold / curl_flushed))
        print("cold / curl       = %.2f" % (cold / curl_plain))
        print("warm / sha1sum    = %.2f (goal <= 0.5)" % (warm / sha1sum))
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
