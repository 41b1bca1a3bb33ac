# Sourced by the scripts that run the kit's ONC RPC servers, which register
# with the portmapper: portmapper_start starts rpcbind for the run when none
# answers on this host, and portmapper_stop stops only the one it started
# (one that was already running is left alone). The caller traps EXIT with
# portmapper_stop.
portmapper_pid=""
portmapper_sudo=""
[ "$(id -u)" -eq 0 ] || portmapper_sudo="sudo"

portmapper_answers() { rpcinfo -p localhost >/dev/null 2>&1; }

portmapper_start() {
  portmapper_answers && return 0
  $portmapper_sudo mkdir -p /run/rpcbind
  PATH=$PATH:/usr/sbin:/sbin $portmapper_sudo rpcbind -f -w &
  portmapper_pid=$!
  for _ in $(seq 50); do
    portmapper_answers && return 0
    sleep 0.1
  done
  echo "the portmapper (rpcbind) did not start" >&2
  return 1
}

portmapper_stop() {
  if [ -n "$portmapper_pid" ]; then
    $portmapper_sudo kill "$portmapper_pid" 2>/dev/null || true
    wait "$portmapper_pid" 2>/dev/null || true
    portmapper_pid=""
  fi
}
