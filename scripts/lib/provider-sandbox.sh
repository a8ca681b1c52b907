# Helpers of scripts/headless-session for the provider sandbox. Sourced, not run.

sandbox_require_tools() {
  session_say "--provider-sandbox is not available yet"
  return 1
}

sandbox_in_own_namespaces() {
  return 1
}

sandbox_start() {
  return 1
}
