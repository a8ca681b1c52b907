/*
 * Checks the text rules between pages and the application: which bundled resource a page path
 * names, which content type it gets, which addresses count as own pages or outside links, and how
 * an event becomes a script. The functions are called directly with strings, so no window or
 * running application is needed.
 */
#include "framework/assets.h"

#include <gtest/gtest.h>

#include "framework/events.h"
#include "framework/navigation.h"

namespace tessivo::framework {
namespace {

TEST(AssetPath, MapsPageAddressesIntoTheAssetFolder) {
  struct Case {
    const char* path;
    const char* resource;
  };
  // The page path is appended to /app/assets after percent-decoding, so a path that itself starts
  // with /assets yields the folder name twice. "/" alone stands for index.html.
  const Case cases[] = {
      {"/", "/app/assets/index.html"},
      {"/index.html", "/app/assets/index.html"},
      {"/assets/index-3f2a.js", "/app/assets/assets/index-3f2a.js"},
      {"/icons/app%20icon.png", "/app/assets/icons/app icon.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto resource = asset_resource_path(c.path);
    ASSERT_TRUE(resource) << resource.error();
    EXPECT_EQ(resource.value(), c.resource);
  }
}

TEST(AssetPath, RefusesPathsThatLeaveTheAssetFolder) {
  // %2e decodes to a dot and %2f to a slash, so "/%2e%2e/config.json" climbs out of the folder
  // only once decoded. "/./index.html" would stay inside and is refused all the same, as are empty
  // segments, backslashes and an encoded NUL.
  for (const char* path : {"", "index.html", "/../config.json", "/assets/../../config.json",
                           "/%2e%2e/config.json", "/a%2f..%2fconfig.json", "/a//b",
                           "/./index.html", "/a\\..\\b", "/%00"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(asset_resource_path(path));
  }
}

TEST(AssetPath, ContentTypesFollowTheExtension) {
  EXPECT_EQ(mime_type_for("/app/assets/index.html"), "text/html");
  EXPECT_EQ(mime_type_for("/app/assets/assets/index.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/app/assets/style.css"), "text/css");
  EXPECT_EQ(mime_type_for("/app/assets/icon.svg"), "image/svg+xml");
  // A name without an extension falls back to the generic binary type.
  EXPECT_EQ(mime_type_for("/app/assets/README"), "application/octet-stream");
}

TEST(Navigation, OnlyTheOwnOriginIsAPageAndOnlyFourSchemesGoOutside) {
  const PageConfig page{"tessivo", "app", "tessivo", "default-src 'self'"};
  struct Case {
    const char* uri;
    bool page;
    bool external;
  };
  const Case cases[] = {
      {"tessivo://app/index.html?view=result", true, false},
      {"TESSIVO://app/", true, false},
      {"tessivo://other/index.html", false, false},
      {"tessivo://user@app/index.html", false, false},
      {"tessivo://app:8080/index.html", false, false},
      {"https://example.org/a", false, true},
      {"http://example.org", false, true},
      {"mailto:someone@example.org", false, true},
      {"tel:+861234", false, true},
      {"file:///etc/passwd", false, false},
      {"javascript:alert(1)", false, false},
      {"about:blank", false, false},
      {"https://", false, false},
      {"-x https://example.org", false, false},
      {"relative/path", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(is_page_address(c.uri, page), c.page);
    EXPECT_EQ(is_external_link(c.uri), c.external);
  }
}

TEST(EventScript, EncodesNamesAndPayloadsAsInertLiterals) {
  Json payload = Json::object();
  // The text tries to close the string literal, the call and a script element, then adds U+2028
  // and a byte that is not valid UTF-8.
  payload["text"] = "\");alert(1);//</script>\u2028\xff";
  payload["inputChars"] = 3;
  const std::string script = event_dispatch_script("tessivo", "polish-result", payload);
  // Every byte is ASCII: U+2028 and the invalid byte are escapes, never raw.
  for (unsigned char c : script) ASSERT_LT(c, 0x80) << script;
  // The quote must arrive with a backslash before it, so alert(1) stays inside the literal.
  EXPECT_NE(script.find("\\\");alert(1)"), std::string::npos) << script;
  EXPECT_NE(script.find("\\u2028"), std::string::npos);
  // The invalid byte is replaced by U+FFFD instead of making the encoding fail.
  EXPECT_NE(script.find("\\ufffd"), std::string::npos);
  EXPECT_NE(script.find("\"polish-result\""), std::string::npos);
  EXPECT_NE(script.find("window[\"__tessivo\"]"), std::string::npos);
}

}  // namespace
}  // namespace tessivo::framework
