#pragma once

#include <string>

namespace tessivo {

// A status code with its standard reason phrase, such as "429 Too Many Requests". A code with no
// registered phrase is shown as the number alone.
std::string describe_http_status(long status);

}  // namespace tessivo
