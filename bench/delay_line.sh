#!/usr/bin/env bash
# A delayed link for the slow-line bench: the server end in a network
# namespace of its own, joined to this machine through two tap devices, a
# VDE hub and a wirefilter that holds every frame DELAY ms in each direction
# (the kernel here has no netem). Addresses come from the benchmark range
# 198.18.0.0/15, so nothing outside the machine is ever reached.
#
#   bash bench/delay_line.sh up DIR [ONE_WAY_MS [JITTER_MS]]
#   bash bench/delay_line.sh down DIR
#
# "up" writes DIR/line.env (NS, CLIENT_ADDR, SERVER_ADDR) and exits 0, or
# exits 3 with the reason on stderr when the link cannot be made here (not
# root, no /dev/net/tun, no namespaces); the bench then runs on loopback
# without the delay. "down" stops what "up" started, by the PIDs it wrote,
# removes the namespace and the taps, and may be run any number of times.
set -uo pipefail
cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 up|down DIR [ONE_WAY_MS [JITTER_MS]]" >&2; exit 2; }

down() {
    [ -f "$dir/line.env" ] || return 0
    # shellcheck disable=SC1091
    . "$dir/line.env"
    local f pid
    for f in "$dir/wirefilter.pid" "$dir/switch.pid"; do
        [ -f "$f" ] || continue
        pid=$(cat "$f")
        if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -9 "$pid" 2>/dev/null || true
        fi
        rm -f "$f"
    done
    [ -n "${NS:-}" ] && ip netns del "$NS" 2>/dev/null
    [ -n "${TAP_CLIENT:-}" ] && ip link del "$TAP_CLIENT" 2>/dev/null
    rm -f "$dir/line.env"
    return 0
}

fail() { echo "delayed link: $*" >&2; down; exit 3; }

case "$cmd" in
down) down; exit 0 ;;
up) ;;
*) echo "unknown command $cmd" >&2; exit 2 ;;
esac

delay=${3:-25}
jitter=${4:-1}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
down

[ "$(id -u)" = 0 ] || fail "needs root (network namespace, tap devices)"
[ -c /dev/net/tun ] || fail "no /dev/net/tun"
command -v ip >/dev/null || fail "no ip command (iproute2; make setup installs it)"
command -v vde_switch >/dev/null && command -v wirefilter >/dev/null \
    || fail "no vde_switch or wirefilter (vde2; make setup installs it)"

# Names and a /30 of their own, so that two runs never meet.
tag=$$
net="198.$(( 18 + RANDOM % 2 )).$(( RANDOM % 256 )).$(( (RANDOM % 64) * 4 ))"
base=${net%.*}
last=${net##*.}
client="$base.$(( last + 1 ))"
server="$base.$(( last + 2 ))"
ns="vbench$tag"
tapc="vbc$tag"
taps="vbs$tag"
# Written first, so that "down" finds whatever part of the link exists.
cat > "$dir/line.env" <<EOF
NS=$ns
TAP_CLIENT=$tapc
TAP_SERVER=$taps
CLIENT_ADDR=$client
SERVER_ADDR=$server
ONE_WAY_MS=$delay
JITTER_MS=$jitter
EOF

ip netns add "$ns" || fail "cannot create a network namespace"
ip tuntap add dev "$tapc" mode tap || fail "cannot create a tap device"
ip addr add "$client/30" dev "$tapc" && ip link set "$tapc" up || fail "cannot configure $tapc"
ip netns exec "$ns" ip link set lo up || fail "cannot configure the namespace"
ip netns exec "$ns" ip tuntap add dev "$taps" mode tap || fail "cannot create a tap device in the namespace"
ip netns exec "$ns" ip addr add "$server/30" dev "$taps" && ip netns exec "$ns" ip link set "$taps" up \
    || fail "cannot configure $taps"

vde_switch --daemon --hub --tap "$tapc" --sock "$dir/switch" --pidfile "$dir/switch.pid" \
    </dev/null >"$dir/switch.log" 2>&1 || fail "vde_switch did not start: $(cat "$dir/switch.log")"
for _ in $(seq 50); do [ -S "$dir/switch/ctl" ] && break; sleep 0.1; done
# The wirefilter runs in the namespace, where its tap is; the switch's socket
# is a file, reached from there as from here. Both directions are delayed.
ip netns exec "$ns" wirefilter --daemon --pidfile "$dir/wirefilter.pid" -v "$dir/switch:tap://$taps" \
    -d "$delay+$jitter" </dev/null >"$dir/wirefilter.log" 2>&1 \
    || fail "wirefilter did not start: $(cat "$dir/wirefilter.log")"
for _ in $(seq 50); do [ -s "$dir/wirefilter.pid" ] && break; sleep 0.1; done
[ -s "$dir/wirefilter.pid" ] || fail "wirefilter wrote no PID"
# The first frames wait for address resolution; the link is up once a ping
# of the kernel's own (a refused connection) comes back.
for _ in $(seq 100); do
    out=$(timeout 2 bash -c "exec 3<>/dev/tcp/$server/9" 2>&1)
    case "$out" in *[Rr]efused*) exit 0 ;; esac
    sleep 0.1
done
fail "no answer from $server through the link"
