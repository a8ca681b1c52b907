#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace tessivo {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

// `text` read by curl's URL parser, the one the requests are sent with, so that a check made on
// the parsed URL and the request agree on where it goes. Null when curl cannot read it; `flags`
// as for curl_url_set.
CurlUrlPtr parse_url(const std::string& text, unsigned int flags = 0);

// One part of a parsed URL, empty when it has none; `flags` as for curl_url_get.
std::string url_part(CURLU* url, CURLUPart which, unsigned int flags = 0);

}  // namespace tessivo
