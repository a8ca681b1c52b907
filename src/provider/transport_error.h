#pragma once

#include <string>
#include <vector>

namespace tessivo {

// A request that failed before any response arrived, as the HTTP client describes it.
struct TransportError {
  // The client's own sentence for the failure.
  std::string description;
  // The underlying causes, outermost first; the last one is the root cause.
  std::vector<std::string> causes;
  // The connect or total time-out ran out.
  bool timed_out = false;
  // The connection could not be established: name resolution, TCP connect, proxy or TLS
  // handshake, certificate verification.
  bool connect_failed = false;
};

}  // namespace tessivo
