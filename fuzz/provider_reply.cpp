// A provider's complete response: the first byte picks the protocol and the status, the rest is
// the body. Whatever arrives, the answer is a rewrite or one error text of bounded length.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "provider/polish.h"

namespace {

constexpr long kStatuses[] = {200, 201, 204, 299, 301, 400, 401, 403, 404, 429, 500, 502, 503, 599, 0, 999};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view protocol = (data[0] & 1) ? "anthropic-messages" : "openai-chat";
  const long status = kStatuses[(data[0] >> 1) % std::size(kStatuses)];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto reply = tessivo::read_polish_reply(protocol, status, body);
  // An error text carries at most a compacted detail, never the body itself.
  if (!reply.ok() && reply.error().size() > 8192) std::abort();
  if (reply.ok() && reply.value().empty()) std::abort();
  return 0;
}
