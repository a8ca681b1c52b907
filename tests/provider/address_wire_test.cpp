// The address rules seen on the wire: listeners on loopback stand for a proxy and for servers
// that must receive nothing, and the provider library runs against them as the program does.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "provider/model_list.h"
#include "provider/polish.h"
#include "provider_test_support.h"
#include "support/loopback_server.h"
#include "wire_listener.h"

namespace tessivo {
namespace {

using namespace std::chrono_literals;
using testing::closed_port;
using testing::LoopbackServer;
using testing::ScopedEnv;
using testing::WireListener;

constexpr char kKey[] = "sk-wire-secret";
constexpr char kChatReply[] = R"({"choices":[{"message":{"content":"direct"}}]})";
constexpr char kMessagesReply[] = R"({"content":[{"type":"text","text":"direct"}]})";
const HttpLimits kPatient{std::chrono::milliseconds(10000), std::chrono::milliseconds(30000)};

std::string outcome(const Result<std::string>& result) {
  return result.ok() ? result.value() : result.error();
}

PolishSettings settings_for(const char* provider, const char* protocol, const std::string& base) {
  return PolishSettings{provider, protocol, base, "m", "Polish this."};
}

// Every proxy variable that names a proxy for plain http, alone in the environment in turn.
TEST(AddressWire, AProxyFromTheEnvironmentSeesNothingOfAPlainHttpRequest) {
  WireListener proxy;
  LoopbackServer origin;
  origin.reply("/v1/chat/completions", 200, kChatReply);
  origin.reply("/v1/messages", 200, kMessagesReply);
  origin.on_get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":[{"id":"m"}]})", "application/json");
  });
  for (const char* variable : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    ScopedEnv set(variable, proxy.url().c_str());
    for (const char* protocol : {"openai-chat", "anthropic-messages"}) {
      SCOPED_TRACE(std::string(variable) + ", " + protocol);
      const auto settings = settings_for("custom", protocol, origin.url("/v1"));
      EXPECT_EQ(outcome(polish_with_ai(settings, kKey, "x", kPatient)), "direct");
    }
    const auto listed = list_custom_models(origin.url("/v1"), kKey, kPatient);
    EXPECT_EQ(listed.ok() ? listed.value().front() : listed.error(), "m");
  }
  EXPECT_TRUE(proxy.received().empty());
  const auto requests = origin.requests();
  ASSERT_EQ(requests.size(), 12u);
  EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer ") + kKey);
}

// https keeps honouring the proxy variables (and NO_PROXY): the proxy is asked to open a tunnel.
// The listener answers nothing, so the request fails after the proxy was asked.
TEST(AddressWire, HttpsStillGoesThroughTheProxy) {
  const std::string target = "127.0.0.1:" + std::to_string(closed_port());
  const auto settings = settings_for("custom", "openai-chat", "https://" + target + "/v1");
  for (const char* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    SCOPED_TRACE(variable);
    WireListener proxy;
    {
      ScopedEnv set(variable, proxy.url().c_str());
      EXPECT_FALSE(polish_with_ai(settings, kKey, "x", kPatient).ok());
      ScopedEnv exempt("NO_PROXY", "127.0.0.1");
      EXPECT_FALSE(polish_with_ai(settings, kKey, "x", kPatient).ok());
    }
    const auto received = proxy.received();
    ASSERT_EQ(received.size(), 1u) << "NO_PROXY exempts the host";
    EXPECT_EQ(received[0].rfind("CONNECT " + target + " HTTP/1.1\r\n", 0), 0u) << received[0];
    EXPECT_EQ(received[0].find(kKey), std::string::npos);
  }
}

// A built-in provider goes only to its catalog host over https, whatever its settings say and
// whichever protocol they name; no spelling of "localhost" but the name itself counts as this
// machine. Nothing reaches the listener, not even a connection opened ahead.
TEST(AddressWire, NoProviderOrProtocolSendsAKeyInClear) {
  WireListener server;
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* provider;
    std::string base;
  };
  std::vector<Case> cases;
  for (const char* provider : {"deepseek", "kimi", "qwen", "zhipu", "gpt", "claude"}) {
    cases.push_back({provider, "http://127.0.0.1:" + port + "/v1"});
    cases.push_back({provider, "http://localhost:" + port + "/v1"});
    cases.push_back({provider, "https://127.0.0.1:" + port + "/v1"});
  }
  for (const char* host : {"localhost.", "LOCALHOST.", "foo.localhost"}) {
    cases.push_back({"custom", "http://" + std::string(host) + ":" + port + "/v1"});
  }
  for (const auto& c : cases) {
    for (const char* protocol : {"openai-chat", "anthropic-messages"}) {
      SCOPED_TRACE(std::string(c.provider) + " " + protocol + " " + c.base);
      const auto settings = settings_for(c.provider, protocol, c.base);
      connect_ahead_to_provider(settings, kPatient);
      const std::string text = outcome(polish_with_ai(settings, kKey, "x", kPatient));
      EXPECT_EQ(text.rfind("已拒绝这个地址：", 0), 0u) << text;
    }
    if (std::string(c.provider) == "custom") {
      for (const char* key : {kKey, ""}) {
        const auto listed = list_custom_models(c.base, key, kPatient);
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(listed.error().rfind("已拒绝这个地址：", 0), 0u) << listed.error();
      }
    }
  }
  // The listener itself works: an allowed connection ahead reaches it, and nothing else did.
  connect_ahead_to_provider(settings_for("custom", "openai-chat", "http://127.0.0.1:" + port),
                            kPatient);
  for (int waited = 0; server.received().empty() && waited < 100; ++waited) {
    std::this_thread::sleep_for(50ms);
  }
  const auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], "");
}

}  // namespace
}  // namespace tessivo
