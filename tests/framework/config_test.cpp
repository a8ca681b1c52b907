/*
 * Parses the real product configuration and checks the windows, page origin and permissions that
 * come out of it, then damages its text in one place at a time and expects each version to be
 * refused. Both tests read the same file from the source tree, so a change to config/app.json can
 * break either: the first through its values, the second through its exact spelling.
 */
#include "framework/config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tessivo::framework {
namespace {

// A file that cannot be opened gives an empty string and no error here. The search for the text to
// replace then fails in the second test.
std::string product_config() {
  std::ifstream in(std::string(TESSIVO_SOURCE_DIR) + "/config/app.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AppConfig, ProductConfigurationDeclaresTheThreeWindows) {
  auto config = parse_app_config(product_config());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config.value().identity.product_name, "Tessivo");
  EXPECT_EQ(config.value().identity.version, "0.1.0");
  EXPECT_EQ(config.value().identity.identifier, "com.corvane.tessivo");
  EXPECT_EQ(config.value().page.origin_prefix(), "tessivo://app/");

  const WindowConfig* main = config.value().window("main");
  const WindowConfig* result = config.value().window("result");
  const WindowConfig* progress = config.value().window("progress");
  // Stops the test on a missing window, because the pointers are dereferenced from here on.
  ASSERT_TRUE(main && result && progress);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_TRUE(main->visible && main->decorations && main->focusable);
  // The flags are joined with "or", so one that is set is enough to fail. The same form is used
  // for the progress window.
  EXPECT_FALSE(main->resizable || main->always_on_top || main->center);
  EXPECT_EQ(result->title, "Tessivo - 优化结果");
  EXPECT_EQ(result->min_width, 380);
  EXPECT_EQ(result->min_height, 280);
  EXPECT_TRUE(result->always_on_top && result->resizable && result->center);
  EXPECT_FALSE(result->visible);
  EXPECT_EQ(progress->url, "index.html?view=progress");
  EXPECT_EQ(progress->width, 320);
  EXPECT_EQ(progress->height, 94);
  EXPECT_FALSE(progress->focusable || progress->decorations || progress->visible);

  for (const char* label : {"main", "result", "progress"}) {
    EXPECT_TRUE(config.value().capability.grants(label, "global-shortcut:default")) << label;
  }
  EXPECT_FALSE(config.value().capability.covers("other"));

  // The settings page may call everything; the result and progress pages only their own.
  const Capability& capability = config.value().capability;
  // Two application commands and one of the framework's own: the limits cover both kinds. "other"
  // is no window of the capability and gets nothing.
  for (const char* command : {"polish_current_selection", "save_api_key", "framework:open_url"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(capability.allows_command("main", command));
    EXPECT_FALSE(capability.allows_command("result", command));
    EXPECT_FALSE(capability.allows_command("progress", command));
    EXPECT_FALSE(capability.allows_command("other", command));
  }
  EXPECT_TRUE(capability.allows_command("result", "copy_result_text"));
  EXPECT_FALSE(capability.allows_command("progress", "copy_result_text"));
}

TEST(AppConfig, RefusesBrokenConfigurations) {
  const std::string base = product_config();
  struct Case {
    const char* what;
    std::string from;
    std::string to;
    std::string error;
  };
  // Each row replaces one piece of valid text and names a fragment of the expected error. Renaming
  // the label "result" to "main", for example, leaves two windows called "main" and must give
  // "used twice".
  const Case cases[] = {
      {"absolute page address", "\"url\": \"index.html\"", "\"url\": \"https://example.org/\"",
       "relative url"},
      {"window label twice", "\"label\": \"result\"", "\"label\": \"main\"", "used twice"},
      {"zero size", "\"width\": 520", "\"width\": 0", "\"width\""},
      {"flag of the wrong type", "\"visible\": true", "\"visible\": \"yes\"", "\"visible\""},
      {"unknown primary window", "\"primaryWindow\": \"main\"", "\"primaryWindow\": \"x\"",
       "primaryWindow"},
      // A limit on a window outside the capability would read as a grant.
      {"command limit on an uncovered window", "\"progress\": [", "\"other\": [",
       "does not cover"},
      {"command limit that is no list", "\"progress\": [\"framework:version\"]",
       "\"progress\": \"all\"", "\"progress\" must be a list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = base;
    // Only the first occurrence is replaced. The assertion after it catches a row whose text no
    // longer occurs in the file; otherwise the unchanged configuration would be parsed and the
    // failure would point at the parser.
    const auto at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    auto config = parse_app_config(text);
    ASSERT_FALSE(config);
    EXPECT_NE(config.error().find(c.error), std::string::npos) << config.error();
  }
  // Text that is not JSON comes back as an error value too, not as an exception.
  EXPECT_FALSE(parse_app_config("not json"));
}

}  // namespace
}  // namespace tessivo::framework
