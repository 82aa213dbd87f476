#!/bin/bash
# Two installations of the program and a sync server on one desktop, as a user would have them
# on two machines: a text copied on the first appears in the second's store within 5 seconds.
# Run on a desktop (scripts/with-desktop). Arguments: the quillmar and quillmar-cloudd programs.
set -u
QUILLMAR=$1
CLOUDD=$2
R=$(mktemp -d "${TMPDIR:-/tmp}/qm-two.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$R"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; for s in a b; do echo "--- $s"; tail -20 "$R/$s.log"; done; exit 1; }

mkdir -p "$R/cloud"
PORT=$((20000 + RANDOM % 20000))
"$CLOUDD" account add alice --data "$R/cloud" > "$R/token.txt" 2> "$R/cloudd-add.log" || fail "no account"
TOKEN=$(tail -1 "$R/token.txt" | tr -d '[:space:]')
"$CLOUDD" serve --data "$R/cloud" --listen "127.0.0.1:$PORT" > "$R/cloudd.log" 2>&1 &
pids+=($!)
for i in $(seq 1 50); do (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break; sleep 0.1; done

for side in a b; do
  mkdir -p "$R/$side/config/Quillmar" "$R/$side/data" "$R/$side/cache" "$R/$side/run"
  chmod 700 "$R/$side/run"
  cat > "$R/$side/config/Quillmar/app.quillmar.Quillmar.json" <<J
{ "cloudServerAddress": {"type": "string", "value": "http://127.0.0.1:$PORT"},
  "cloudAccountToken": {"type": "string", "value": "$TOKEN"} }
J
done
# The second installation does not capture itself: what it gets comes through the server.
for f in "$R"/b/config/Quillmar; do
  cat > "$f/QM7T3AM.app.quillmar.Quillmar.json" <<J
{ "stopMonitorPasteboard": {"type": "bool", "value": true} }
J
done
start() {
  XDG_CONFIG_HOME="$R/$1/config" XDG_DATA_HOME="$R/$1/data" XDG_CACHE_HOME="$R/$1/cache" XDG_RUNTIME_DIR="$R/$1/run" \
    dbus-run-session -- "$QUILLMAR" > "$R/$1.log" 2>&1 &
  pids+=($!)
}
start a
start b
ready() { grep -q "Subscribe change succeed" "$R/$1.log" 2>/dev/null; }
for i in $(seq 1 150); do ready a && ready b && break; sleep 0.1; done
ready a && ready b || fail "the installations did not reach the server"
sleep 2 # the first syncs after the zone became ready

count() { sqlite3 "$R/$1/data/Quillmar/Quillmar.sqlite" "select count(*) from PasteItem where text = '$2'" 2>/dev/null || echo 0; }
TEXT="copied on the first machine $$"
start_ns=$(date +%s%N)
printf '%s' "$TEXT" | xclip -selection clipboard
for i in $(seq 1 100); do [ "$(count b "$TEXT")" = 1 ] && break; sleep 0.1; done
elapsed_ms=$(( ($(date +%s%N) - start_ns) / 1000000 ))
[ "$(count a "$TEXT")" = 1 ] || fail "the first installation did not store the copy"
[ "$(count b "$TEXT")" = 1 ] || fail "the copy did not reach the second installation within 10 s"
echo "the copy reached the second installation after ${elapsed_ms} ms"
[ "$elapsed_ms" -le 5000 ] || fail "the copy took ${elapsed_ms} ms"
alls=$(sqlite3 "$R/b/data/Quillmar/Quillmar.sqlite" "select count(*) from PasteList where listType = -1")
[ "$alls" = 1 ] || fail "the second installation has $alls All lists"
echo "ok"
