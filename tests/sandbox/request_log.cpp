/*
 * Turns a request into one line of JSON and appends it to a log file. request_line does the
 * formatting and append_line the writing, so the two are called in that order.
 */
#include "request_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

namespace tessivo::sandbox {

std::string request_line(const RequestRecord& record) {
  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  for (const auto& [name, value] : record.headers) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Names are lowercased first, so "Accept: a" and "accept: b" merge into "accept": "a, b"
    // instead of the later one replacing the earlier.
    if (headers.contains(key)) {
      headers[key] = headers[key].get<std::string>() + ", " + value;
    } else {
      headers[key] = value;
    }
  }
  nlohmann::ordered_json line = {{"host", record.host},
                                 {"method", record.method},
                                 {"path", record.path},
                                 {"headers", std::move(headers)},
                                 {"body", record.body}};
  // Line breaks in the body are escaped, which keeps one record on one line; invalid UTF-8 is
  // replaced instead of throwing.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status append_line(const std::string& file, const std::string& line) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return make_error("cannot open " + file + ": " + std::strerror(errno));
  const std::string data = line + "\n";
  const ssize_t written = ::write(fd, data.data(), data.size());
  // Saved before close, which may overwrite errno.
  const int write_errno = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(data.size())) {
    return make_error("cannot append to " + file + ": " +
                      (written < 0 ? std::strerror(write_errno) : "short write"));
  }
  return {};
}

}  // namespace tessivo::sandbox
