// The framework's unit tests speak with the probe configuration's texts, as an application
// built from it would.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "framework/config.h"
#include "framework/texts.h"

namespace tessivo::framework {
namespace {

class ProbeTexts : public ::testing::Environment {
 public:
  void SetUp() override {
    std::ifstream file(TESSIVO_SOURCE_DIR "/tests/framework/probe-config.json");
    std::stringstream text;
    text << file.rdbuf();
    auto config = parse_app_config(text.str());
    ASSERT_TRUE(config.ok()) << config.error();
    auto used = use_texts(config.value().texts);
    ASSERT_TRUE(used.ok()) << used.error();
  }
};

[[maybe_unused]] const auto* const kProbeTexts =
    ::testing::AddGlobalTestEnvironment(new ProbeTexts);

}  // namespace
}  // namespace tessivo::framework
