#!/bin/sh
# Runs the ZIP reader fuzz target for a bounded time from a small seed corpus.
# usage: run_fuzz.sh FUZZER WORKDIR SECONDS
set -e
fuzzer=$1 work=$2 seconds=$3
rm -rf "$work" && mkdir -p "$work/corpus"
python3 - "$work/corpus" <<'PY'
import io, sys, zipfile
for name, method in [("stored", zipfile.ZIP_STORED), ("deflate", zipfile.ZIP_DEFLATED),
                     ("bzip2", zipfile.ZIP_BZIP2), ("lzma", zipfile.ZIP_LZMA)]:
    with zipfile.ZipFile(f"{sys.argv[1]}/{name}.zip", "w", method) as z:
        z.writestr("a/b.txt", "hello hello hello hello")
        z.writestr("../x", b"\x00\x01\x02" * 20)
PY
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -use_value_profile=1 -rss_limit_mb=2048 -timeout=10 \
  -print_final_stats=1 corpus
