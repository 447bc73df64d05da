# Sourced by the scripts that run tests or benchmarks in a network namespace of their own.
# own_namespace NAME: makes the namespace NAME with loopback up, sets $ns to it, and deletes it
# (with what still runs inside) when the script exits.
own_namespace() {
  ns="$1"
  trap 'ip netns del "$ns" 2>/dev/null || true' EXIT
  ip netns add "$ns"
  ip -n "$ns" link set lo up
}

# home_namespace NAME: as own_namespace, and the namespace stands in for a home network: one
# interface besides loopback (both ends of a veth pair lie inside) with the address 192.168.77.1
# and the default route. The window then counts itself online and the SMB proxy announces a
# local-network address; nothing reaches any other network.
home_namespace() {
  own_namespace "$1"
  ip -n "$ns" link add home0 type veth peer name peer0
  ip -n "$ns" link set peer0 up
  ip -n "$ns" addr add 192.168.77.1/24 dev home0
  ip -n "$ns" link set home0 up
  ip -n "$ns" route add default dev home0
}
