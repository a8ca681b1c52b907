#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tessivo::sandbox {

// One request as the loopback provider received it.
struct RequestRecord {
  std::string host;
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
};

// The record as one line of JSON (no newline): header names in lower case, repeated headers
// joined with ", ", bytes that are not UTF-8 replaced so the line always parses.
std::string request_line(const RequestRecord& record);

// Appends `line` and a newline to `file` with one write, so a reader never sees half a line and
// the line is there as soon as this returns.
Status append_line(const std::string& file, const std::string& line);

}  // namespace tessivo::sandbox
