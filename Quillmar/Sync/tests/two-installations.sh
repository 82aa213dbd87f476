#!/bin/bash
# Two installations of the program and a sync server on one desktop, as a user would have them
# on two machines (each its own XDG folders and its own session bus), and one case of what must
# reach the other side:
#   copy        a text copied on the first appears in the second's store within 5 seconds
#   lists       a new list, an exclusion rule, an item's title and its list, the list renamed, the
#               item taken out of it
#   deletes     an item deleted in the first's panel, a list deleted on the second
#   concurrent  one item's title edited on both while neither could sync: both end with one title
#   offline     the server stopped: copies on both (one text captured by both), an edit; once the
#               server is back both have everything, once
# Every case ends with both stores holding the same items, lists, rules and statistics, one All
# list each and no content checksum twice.
# Copies are real copies (xclip) and the monitor is paused and resumed through the program's
# session-bus intents. Edits the headless desktop has no way to make in the windows (lists,
# rules, titles) are made by qm-store-edit through the program's own store code while that
# installation is not running, and the program is started again, as after a restart.
# Run on a desktop (scripts/with-desktop). Arguments: quillmar, quillmar-cloudd, qm-store-edit, the case.
set -u
QUILLMAR=$1
CLOUDD=$2
EDIT=$3
CASE=${4:-copy}
R=$(mktemp -d "${TMPDIR:-/tmp}/qm-two.XXXXXX")
server=""
declare -A app starts
cleanup() {
  for s in a b; do [ -n "${app[$s]:-}" ] && kill "${app[$s]}" 2>/dev/null; done
  [ -n "$server" ] && kill "$server" 2>/dev/null
  wait 2>/dev/null
  [ -n "${QM_KEEP:-}" ] && { echo "kept $R"; return; }
  rm -rf "$R"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
fail() {
  echo "FAILED ($CASE): $*"
  for s in a b; do
    echo "--- $s items"; q "$s" "select quote(checksum), quote(title), quote(text), removedFromAll, synced from PasteItem" | head -20
    echo "--- $s lists"; q "$s" "select listType, quote(name), synced from PasteList order by name" | head -20
    echo "--- $s log"; tail -25 "$R/$s.log"
  done
  echo "--- server"; tail -10 "$R/cloudd.log"
  exit 1
}
# Waits up to $1 tenths of a second for the command to succeed.
wait_for() {
  local n=$1; shift
  for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done
  "$@"
}

q() { sqlite3 -batch "$R/$1/data/Quillmar/Quillmar.sqlite" "$2" 2>/dev/null; }
sqlq() { printf "'%s'" "${1//\'/\'\'}"; }

mkdir -p "$R/cloud"
PORT=$((20000 + RANDOM % 20000))
"$CLOUDD" account add alice --data "$R/cloud" > "$R/token.txt" 2> "$R/cloudd-add.log" || fail "no account"
TOKEN=$(tail -1 "$R/token.txt" | tr -d '[:space:]')
server_up() { (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; }
start_server() {
  "$CLOUDD" serve --data "$R/cloud" --listen "127.0.0.1:$PORT" >> "$R/cloudd.log" 2>&1 &
  server=$!
  wait_for 100 server_up || fail "the server did not start"
}
stop_server() {
  kill "$server"; wait "$server" 2>/dev/null; server=""
}
start_server

for side in a b; do
  mkdir -p "$R/$side/config/Quillmar" "$R/$side/data" "$R/$side/cache" "$R/$side/run"
  chmod 700 "$R/$side/run"
  cat > "$R/$side/config/Quillmar/app.quillmar.Quillmar.json" <<J
{ "cloudServerAddress": {"type": "string", "value": "http://127.0.0.1:$PORT"},
  "cloudAccountToken": {"type": "string", "value": "$TOKEN"} }
J
done
# The second installation does not capture until told to: what it gets comes through the server
# (both watch one clipboard here, where two machines would have one each).
cat > "$R/b/config/Quillmar/QM7T3AM.app.quillmar.Quillmar.json" <<J
{ "stopMonitorPasteboard": {"type": "bool", "value": true} }
J
env_of() { echo XDG_CONFIG_HOME="$R/$1/config" XDG_DATA_HOME="$R/$1/data" XDG_CACHE_HOME="$R/$1/cache" XDG_RUNTIME_DIR="$R/$1/run"; }
start() {
  rm -f "$R/$1.bus"
  # Each installation on a session bus of its own; the address is kept for the intents.
  env $(env_of "$1") dbus-run-session -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" > "$0.bus"; exec "$1"' "$R/$1" "$QUILLMAR" \
    >> "$R/$1.log" 2>&1 &
  app[$1]=$!
  starts[$1]=$(( ${starts[$1]:-0} + 1 ))
}
stop() {
  # The program quits, as at a logout, and its bus with it.
  kill "${app[$1]}" 2>/dev/null; wait "${app[$1]}" 2>/dev/null; app[$1]=""
}
# The installation reached the server since its last start.
synced_up() { [ "$(grep -c "Subscribe change succeed" "$R/$1.log" 2>/dev/null)" -ge "${starts[$1]}" ]; }
intent() {
  DBUS_SESSION_BUS_ADDRESS=$(cat "$R/$1.bus") gdbus call --session --dest app.quillmar.Quillmar \
    --object-path /app/quillmar/Quillmar --method "app.quillmar.Quillmar.$2" > /dev/null || fail "intent $2 on $1"
}
edit() { env $(env_of "$1") "$EDIT" "${@:2}" >> "$R/edit.log" 2>&1 || fail "the store edit $* failed"; }
copy() { printf '%s' "$1" | xclip -selection clipboard; }
count() { q "$1" "select count(*) from PasteItem where text = $(sqlq "$2")"; }
item_list() { q "$1" "select ifnull((select name from PasteList l where l.Z_ID = i.list), '') from PasteItem i where text = $(sqlq "$2")"; }
lists_named() { q "$1" "select count(*) from PasteList where name = $(sqlq "$2")"; }
# is VALUE CMD...: the command prints VALUE (run anew on every try of wait_for).
is() { [ "$("${@:2}")" = "$1" ]; }

# What must be the same on both sides: items (content, title, list, hidden), lists, rules,
# applications, statistics.
state() {
  q "$1" "select 'item', checksum, quote(title), removedFromAll, quote((select name from PasteList l where l.Z_ID = i.list)) from PasteItem i order by checksum"
  q "$1" "select 'list', listType, quote(name) from PasteList order by listType, name"
  q "$1" "select 'rule', (select bundleID from Application a where a.Z_ID = r.app), enabled from ExcludeRule r order by 2"
  q "$1" "select 'app', bundleID from Application order by bundleID"
  q "$1" "select 'stats', count(*) from PasteStats"
}
same_state() { [ "$(state a)" = "$(state b)" ] && [ -n "$(state a)" ]; }
converged() {
  wait_for 200 same_state || fail "the two stores differ: $(diff <(state a) <(state b) | head -20 | tr '\n' ' ')"
  for s in a b; do
    [ "$(q $s "select count(*) from PasteList where listType = -1")" = 1 ] || fail "$s has not one All list"
    [ "$(q $s "select count(*) from PasteStats")" = 1 ] || fail "$s has not one statistics record"
    d=$(q $s "select count(*) from (select checksum from PasteItem group by checksum having count(*) > 1)")
    [ "$d" = 0 ] || fail "$s holds $d content checksums twice"
    d=$(q $s "select count(*) from (select name from PasteList group by listType, name having count(*) > 1)")
    [ "$d" = 0 ] || fail "$s holds $d lists twice"
  done
}

start a
start b
wait_for 150 synced_up a && wait_for 150 synced_up b || fail "the installations did not reach the server"
sleep 2 # the first syncs after the zone became ready

TEXT="copied on the first machine $$"
start_ns=$(date +%s%N)
copy "$TEXT"
wait_for 100 is 1 count b "$TEXT"
elapsed_ms=$(( ($(date +%s%N) - start_ns) / 1000000 ))
[ "$(count a "$TEXT")" = 1 ] || fail "the first installation did not store the copy"
[ "$(count b "$TEXT")" = 1 ] || fail "the copy did not reach the second installation within 10 s"
echo "the copy reached the second installation after ${elapsed_ms} ms"
[ "$elapsed_ms" -le 5000 ] || fail "the copy took ${elapsed_ms} ms"

case "$CASE" in
copy) converged ;;
lists)
  converged
  stop a
  edit a list-add "Work $$"
  edit a rule-add org.example.Secrets "Secrets"
  edit a item-title "$TEXT" "A title given on the first"
  edit a item-to-list "$TEXT" "Work $$"
  start a
  wait_for 150 synced_up a || fail "the first did not come back"
  wait_for 100 is 1 lists_named b "Work $$" || fail "the new list did not arrive"
  converged
  [ "$(q b "select title from PasteItem where text = $(sqlq "$TEXT")")" = "A title given on the first" ] || fail "the title did not arrive"
  [ "$(q b "select count(*) from ExcludeRule r join Application a on a.Z_ID = r.app where a.bundleID = 'org.example.Secrets'")" = 1 ] ||
    fail "the rule did not arrive"
  stop b
  edit b list-rename "Work $$" "Projects $$"
  start b
  wait_for 150 synced_up b || fail "the second did not come back"
  wait_for 100 is 1 lists_named a "Projects $$" || fail "the rename did not arrive"
  converged
  [ "$(q a "select count(*) from PasteList where name = $(sqlq "Work $$")")" = 0 ] || fail "the old name stayed"
  stop a
  edit a item-from-list "$TEXT"
  start a
  wait_for 150 synced_up a || fail "the first did not come back"
  wait_for 100 is "" item_list b "$TEXT" || fail "the item stayed in its list on the second"
  converged
  ;;
deletes)
  copy "a second copy $$"
  wait_for 100 is 1 count b "a second copy $$" || fail "the second copy did not arrive"
  stop b
  edit b list-add "Trash $$"
  edit b item-to-list "a second copy $$" "Trash $$"
  start b
  wait_for 150 synced_up b || fail "the second did not come back"
  converged
  stop a
  edit a item-delete "$TEXT"
  start a
  wait_for 150 synced_up a || fail "the first did not come back"
  wait_for 100 is 0 count b "$TEXT" || fail "the deleted item stayed on the second"
  converged
  stop b
  edit b list-delete "Trash $$"
  start b
  wait_for 150 synced_up b || fail "the second did not come back"
  wait_for 100 is 0 lists_named a "Trash $$" || fail "the deleted list stayed"
  converged
  [ "$(count a "a second copy $$")" = 1 ] || fail "the list's item went with it"
  ;;
concurrent)
  converged
  stop a
  stop b
  edit a item-title "$TEXT" "Edited on the first"
  edit b item-title "$TEXT" "Edited on the second"
  start a
  start b
  wait_for 150 synced_up a && wait_for 150 synced_up b || fail "the installations did not come back"
  converged
  t=$(q a "select title from PasteItem where text = $(sqlq "$TEXT")")
  [ "$t" = "Edited on the first" ] || [ "$t" = "Edited on the second" ] || fail "the title is '$t'"
  ;;
offline)
  converged
  stop_server
  copy "copied while offline $$"
  wait_for 50 is 1 count a "copied while offline $$" || fail "the first did not store the offline copy"
  intent b ResumeMonitoringClipboard
  sleep 1
  copy "copied on both $$"
  wait_for 50 is 1 count a "copied on both $$" && wait_for 50 is 1 count b "copied on both $$" ||
    fail "the copy was not stored on both"
  intent b StopMonitoringClipboard
  sleep 3
  start_server
  # The long poll retries with a growing pause (up to a minute): the first answer after the
  # server is back can take that long.
  wait_for 900 is 1 count b "copied while offline $$" || fail "the offline copy did not reach the second"
  converged
  ;;
*) fail "no case $CASE" ;;
esac
echo "ok"
