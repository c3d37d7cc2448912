#!/bin/sh
# Extracts every entry of a large JAR to stdout with our reader and with
# `unzip -p`, best of five runs each, and prints the time ratio.
# usage: extract_vs_unzip.sh BUILD_DIR [JAR]
set -e
build=${1:?usage: $0 BUILD_DIR [JAR]}
tool=$(find "$build" -name qv_bench_zip_extract -type f | head -1)
[ -x "$tool" ] || { echo "build qv_bench_zip_extract first" >&2; exit 2; }
jar=$2
if [ -z "$jar" ]; then
  jar=$(find /usr/lib/jvm /usr/share/java /usr/lib -name '*.jar' -size +2M 2>/dev/null | xargs -r ls -S | head -1)
fi
[ -f "$jar" ] || { echo "no JAR given or found" >&2; exit 2; }

best() {
  best_time=
  for run in 1 2 3 4 5; do
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    best_time=$(echo "$start $end $best_time" | awk '{t = $2 - $1; if ($3 == "" || t < $3) print t; else print $3}')
  done
  echo "$best_time"
}

ours_bytes=$("$tool" "$jar" | wc -c)
unzip_bytes=$(unzip -p "$jar" | wc -c)
[ "$ours_bytes" = "$unzip_bytes" ] || { echo "output differs: $ours_bytes vs $unzip_bytes bytes" >&2; exit 1; }

ours=$(best "$tool" "$jar")
theirs=$(best unzip -p "$jar")
echo "archive: $jar ($(stat -c %s "$jar") bytes, $ours_bytes bytes extracted)"
echo "ours: ${ours}s  unzip -p: ${theirs}s"
echo "$ours $theirs" | awk '{printf "ratio ours/unzip: %.2f\n", $1 / $2}'
