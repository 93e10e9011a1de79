# Sourced by the scripts that start the real server. A port the kernel hands out for port 0 lies in the ephemeral
# range, where a client connection of any test running beside this one may take it before the server binds it;
# a port below that range is taken only by a listener that chose it. Arguments: ports already chosen.
free_port() {
  python3 - "$@" <<'PY'
import random, socket, sys
try:
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        low = int(f.read().split()[0])
except OSError:
    low = 32768
taken = set(int(port) for port in sys.argv[1:])
for _ in range(200):
    port = random.randrange(10000, max(low, 10001))
    if port in taken:
        continue
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
    print(port)
    sys.exit(0)
sys.exit("no free port below the ephemeral range")
PY
}
