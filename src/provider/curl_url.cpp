/*
 * Gives libcurl's URL parser results as owned C++ values.
 */
#include "provider/curl_url.h"

namespace tessivo {

CurlUrlPtr parse_url(const std::string& text, unsigned int flags) {
  CurlUrlPtr url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return {};
  return url;
}

std::string url_part(CURLU* url, CURLUPart which, unsigned int flags) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, flags) != CURLUE_OK || value == nullptr) return {};
  // The text is curl's own allocation, so it is copied first and then released with curl_free.
  std::string copy(value);
  curl_free(value);
  return copy;
}

}  // namespace tessivo
