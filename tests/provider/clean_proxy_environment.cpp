#include <gtest/gtest.h>

#include <stdlib.h>

namespace {

// The tests talk to servers on 127.0.0.1; a proxy configured on the machine that runs them must
// not reroute those requests. Tests of the proxy variables set them for themselves.
class CleanProxyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      unsetenv(name);
    }
  }
};

const ::testing::Environment* const kCleanProxyEnvironment =
    ::testing::AddGlobalTestEnvironment(new CleanProxyEnvironment);

}  // namespace
