# Sourced by the scripts that run tests or benchmarks in a network namespace of their own.
# own_namespace NAME: makes the namespace NAME with loopback up, sets $ns to it, and deletes it
# (with what still runs inside) when the script exits.
own_namespace() {
  ns="$1"
  trap 'ip netns del "$ns" 2>/dev/null || true' EXIT
  ip netns add "$ns"
  ip -n "$ns" link set lo up
}
