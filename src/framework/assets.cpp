/*
 * Turns the path of a page address into the path of a bundled file, and picks a Content-Type from
 * a file's extension. Both work on the text alone, so whether the file exists is for the caller's
 * lookup to find out.
 */
#include "framework/assets.h"

#include <glib.h>

#include <array>
#include <utility>

#include "common/handles.h"

namespace tessivo::framework {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kMimeTypes{{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".jpg", "image/jpeg"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain"},
    {".wasm", "application/wasm"},
}};

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

Result<std::string> asset_resource_path(std::string_view uri_path) {
  const auto refused = [&] { return make_error("no such page file: " + std::string(uri_path)); };
  if (uri_path.empty() || uri_path.front() != '/') return refused();
  // An encoded slash would let one segment hide another, so it is never decoded.
  GCharPtr decoded(g_uri_unescape_string(std::string(uri_path).c_str(), "/"));
  // Null means a broken escape or an encoded slash: `/a%2Fb` is refused.
  if (!decoded) return refused();
  std::string path = decoded.get();
  if (path == "/") path = "/index.html";

  // Checked after decoding, so `%2e%2e` is caught as `..`. The loop runs while start <= size to
  // see an empty last segment: for `/a/` (size 3) the second round starts at 3, finds nothing and
  // refuses the path.
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view segment = std::string_view(path).substr(start, end - start);
    if (segment.empty() || segment == "." || segment == ".." ||
        segment.find('\\') != std::string_view::npos) {
      return refused();
    }
    start = end + 1;
  }
  return std::string(kAssetsResourcePrefix) + path;
}

std::string_view mime_type_for(std::string_view path) {
  // The dot belongs to the extension, so `a.mjs` does not match `.js` and the order of the rows is
  // free. Case counts: `A.PNG` gets the fallback type.
  for (const auto& [extension, type] : kMimeTypes) {
    if (ends_with(path, extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace tessivo::framework
