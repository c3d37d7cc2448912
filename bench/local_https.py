"""Loopback HTTPS for the benchmarks: a throw-away CA and server certificate for the real
host names, and nginx serving a folder of files over HTTP/2 (root www/HOST)."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def clear_proxy_environment():
    """The benchmarks reach only 127.0.0.1: a proxy setting would route them elsewhere."""
    for name in ("http_proxy", "https_proxy", "all_proxy", "no_proxy"):
        os.environ.pop(name, None)
        os.environ.pop(name.upper(), None)


def make_work_dir(prefix):
    work = tempfile.mkdtemp(prefix=prefix)
    os.chmod(work, 0o755)  # nginx workers read the files as an unprivileged user
    return work


def remove_work_dir(work, keep):
    if keep:
        print("kept", work)
    else:
        shutil.rmtree(work, ignore_errors=True)


def make_certificates(work, hosts):
    """Returns the CA file a client trusts and the server's certificate and key for HOSTS."""
    ca_key, ca_pem = os.path.join(work, "ca.key"), os.path.join(work, "ca.pem")
    key, csr, pem = (os.path.join(work, name) for name in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(work, "san.ext")
    with open(ext, "w") as out:
        out.write("subjectAltName=" + ",".join("DNS:" + host for host in hosts) + "\n")
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=bench CA", "-keyout", ca_key, "-out", ca_pem], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=bench", "-keyout", key,
                    "-out", csr], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
                    "-days", "2", "-extfile", ext, "-out", pem], **quiet)
    return ca_pem, pem, key


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_nginx(work, www, pem, key, access_log=None):
    """Starts nginx on a free loopback port; with ACCESS_LOG, every request's host and path go there,
    one a line. Returns the process and the port."""
    port = free_port()
    if access_log:
        logging = f"log_format fetched '$host$request_uri';\n  access_log {access_log} fetched;"
    else:
        logging = "access_log off;"
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as out:
        out.write(f"""daemon off;
worker_processes 2;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 256; }}
http {{
  {logging}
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


def stop_nginx(process):
    process.terminate()
    process.wait()


def run_qv_invoke(qv_invoke, port, ca, command, args, wrapper=()):
    """Runs one qv-invoke command against the local server; returns the seconds it took and its
    output lines, or ends the benchmark with its last line when it fails."""
    start = time.monotonic()
    run = subprocess.run([*wrapper, qv_invoke, "--connect-to", "127.0.0.1:%d" % port, "--ca-file", ca, command,
                          args], stdout=subprocess.PIPE)
    elapsed = time.monotonic() - start
    lines = run.stdout.decode().splitlines()
    if run.returncode != 0:
        sys.exit("install failed: " + lines[-1])
    return elapsed, lines
