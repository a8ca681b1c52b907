# Helpers of scripts/headless-session for the provider sandbox. Sourced, not run.
#
# The session re-executes itself in new mount and network namespaces. There, the loopback
# interface is the only network; /etc/hosts (bind-mounted) sends every provider host to
# 127.0.0.1; the system CA bundle (bind-mounted) also trusts a CA made for this session alone;
# and the loopback provider answers HTTPS on 127.0.0.1:443 with a certificate from that CA. The
# program under test keeps its real URLs and its ordinary certificate checks. Each session has
# its own port 443, so sandboxes run side by side, and nothing can leave the machine.

readonly SANDBOX_SYSTEM_BUNDLE=/etc/ssl/certs/ca-certificates.crt

sandbox_provider_binary() {
  echo "${TESSIVO_BUILD_DIR:-$here/build}/tests/sandbox/tessivo_loopback_provider"
}

sandbox_network_namespace() {
  readlink "/proc/$$/ns/net"
}

# Checks, before any namespace exists, what the sandbox needs, so a missing piece is named
# plainly instead of failing half-way.
sandbox_require_tools() {
  local tool
  if [[ $(id -u) != 0 ]]; then
    session_say "--provider-sandbox needs root (it creates namespaces and bind mounts)"
    return 1
  fi
  for tool in unshare ip mount openssl; do
    command -v "$tool" >/dev/null || { session_say "--provider-sandbox needs $tool"; return 1; }
  done
  if [[ ! -x $(sandbox_provider_binary) ]]; then
    session_say "the loopback provider is not built: $(sandbox_provider_binary)" \
      "(run scripts/build, or set TESSIVO_BUILD_DIR to the build directory)"
    return 1
  fi
  if [[ ! -f $SANDBOX_SYSTEM_BUNDLE ]]; then
    session_say "no system CA bundle at $SANDBOX_SYSTEM_BUNDLE"
    return 1
  fi
}

# True when this shell runs in a network namespace other than OUTSIDE_NAMESPACE (the one the
# session was started in) and in a mount namespace other than PID 1's.
sandbox_in_own_namespaces() {
  local outside=$1
  [[ -n $outside && $(sandbox_network_namespace) != "$outside" &&
    $(readlink "/proc/$$/ns/mnt") != $(readlink /proc/1/ns/mnt) ]]
}

# Runs a command whose output matters only when it fails.
sandbox_quietly() {
  local output
  if ! output=$("$@" 2>&1); then
    session_say "failed: $*"
    [[ -n $output ]] && printf '    %s\n' "$output" >&2
    return 1
  fi
}

# Makes the session's test CA and the loopback provider's certificate for HOSTS.
sandbox_make_certificates() {
  local tls=$1
  shift
  local san=() host serial
  for host in "$@"; do san+=("DNS:$host"); done
  san+=(DNS:localhost IP:127.0.0.1)

  cat >"$tls/ca.cnf" <<EOF
[req]
distinguished_name = name
x509_extensions = ca
prompt = no
[name]
CN = Tessivo sandbox test CA
O = Tessivo tests
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
EOF
  cat >"$tls/server.cnf" <<EOF
[req]
distinguished_name = name
prompt = no
[name]
CN = $1
O = Tessivo tests
EOF
  (
    IFS=,
    printf '%s\n' "basicConstraints = critical,CA:FALSE" "keyUsage = critical,digitalSignature" \
      "extendedKeyUsage = serverAuth" "subjectKeyIdentifier = hash" \
      "authorityKeyIdentifier = keyid" "subjectAltName = ${san[*]}"
  ) >"$tls/server.ext"
  serial=0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')

  sandbox_quietly openssl req -x509 -config "$tls/ca.cnf" -newkey ec \
    -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -days 2 \
    -keyout "$tls/ca.key" -out "$tls/ca.crt" &&
    sandbox_quietly openssl req -new -config "$tls/server.cnf" -newkey ec \
      -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 \
      -keyout "$tls/server.key" -out "$tls/server.csr" &&
    sandbox_quietly openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" \
      -CAkey "$tls/ca.key" -set_serial "$serial" -days 2 -sha256 \
      -extfile "$tls/server.ext" -out "$tls/server.crt"
}

# Sets up the namespaces' network, names and trust, then starts the loopback provider.
# Exports TESSIVO_SANDBOX_DIR.
sandbox_start() {
  local dir=$1 box=$1/sandbox tls=$1/tls provider hosts_text hosts host
  provider=$(sandbox_provider_binary)
  mkdir -p "$box" "$tls" && chmod 700 "$tls" || return 1
  export TESSIVO_SANDBOX_DIR=$box

  sandbox_quietly ip link set lo up || return 1
  # Nothing mounted here may show in the namespace we came from.
  sandbox_quietly mount --make-rprivate / || return 1

  hosts_text=$("$provider" --list-hosts "$here/config/provider-hosts.json") || return 1
  mapfile -t hosts <<<"$hosts_text"
  sandbox_make_certificates "$tls" "${hosts[@]}" || return 1
  cp "$tls/ca.crt" "$box/ca.crt"

  {
    printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n'
    for host in "${hosts[@]}"; do printf '127.0.0.1\t%s\n' "$host"; done
  } >"$dir/hosts"
  cat "$SANDBOX_SYSTEM_BUNDLE" "$tls/ca.crt" >"$dir/ca-certificates.crt"
  chmod 644 "$dir/hosts" "$dir/ca-certificates.crt"
  sandbox_quietly mount --bind "$dir/hosts" /etc/hosts || return 1
  sandbox_quietly mount --bind "$dir/ca-certificates.crt" "$SANDBOX_SYSTEM_BUNDLE" || return 1

  local log=$dir/logs/provider.log
  setsid "$provider" --cert "$tls/server.crt" --key "$tls/server.key" --dir "$box" \
    --port 443 --plain-port 8080 --ready "$tls/provider-ready" </dev/null >"$log" 2>&1 &
  started_pids+=($!)
  session_wait_until "the loopback provider" $DESKTOP_READY_TIMEOUT_MS $! \
    test -s "$tls/provider-ready" || { desktop_show_log "$log"; return 1; }
}
