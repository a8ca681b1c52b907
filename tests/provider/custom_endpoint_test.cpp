/*
 * Checks how a typed server address is judged and then used for polish calls and model lists. The
 * address rule is tested alone first; the other tests go through loopback sockets, where a server
 * gets its route, the call runs, and the recorded requests are read back. That way both the
 * returned text and what was sent are checked. Errors pass through outcome(), and many comparisons
 * look only at the start of the text, because a reason from a lower layer may follow it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/names.h"
#include "provider/custom_endpoint.h"
#include "provider/model_list.h"
#include "provider/polish.h"
#include "provider_test_support.h"
#include "support/loopback_server.h"
#include "wire_listener.h"

namespace tessivo {
namespace {

using testing::closed_port;
using testing::Gate;
using testing::LoopbackServer;
using testing::ScopedEnv;
using testing::WireListener;

// These are compared with the start of the returned error. The first two open with the same words,
// so the text must run past the colon to tell a refused address from a refused key.
constexpr char kPlainHttpRefused[] = "已拒绝这个地址：http 只能用于本机或局域网地址";
constexpr char kKeyOverPlainHttp[] = "已拒绝这个地址：API Key 只会通过 https 或本机地址发送";
constexpr char kSchemeRefused[] = "自定义地址只支持 http:// 或 https://。";
constexpr char kOkReply[] = R"({"choices":[{"message":{"content":"done"}}]})";

// The values fill the members by position, so their order must follow PolishSettings.
PolishSettings custom_settings(const std::string& base_url) {
  return PolishSettings{"custom", "openai-chat", base_url, "local-model", "Polish this."};
}

// Success becomes an empty string, so comparing with "" checks for success and prints the error
// text when it fails.
std::string outcome(const Status& status) { return status.ok() ? "" : status.error(); }

template <class T>
std::string outcome(const Result<T>& result) {
  return result.ok() ? "" : result.error();
}

TEST(CustomAddress, PlainHttpOnlyForLocalAddressesAndTheKeyOnlyForLoopback) {
  struct Case {
    const char* url;
    bool with_key;
    const char* expected;  // "" when allowed, else the start of the text
  };
  const Case cases[] = {
      {"https://models.example.com/v1", true, ""},
      {"HTTPS://203.0.113.5", true, ""},
      {"http://127.0.0.1:8080/v1", true, ""},
      {"http://127.9.9.9", true, ""},
      {"http://127.1:8080", true, ""},
      {"http://LOCALHOST:11434/v1", true, ""},
      {"http://localhost:11434/v1", false, ""},
      {"http://[::1]:8080/v1", true, ""},
      {"http://[::ffff:127.0.0.1]/v1", true, ""},
      {"http://10.1.2.3/v1", false, ""},
      {"http://172.16.0.1/v1", false, ""},
      {"http://172.31.255.254/v1", false, ""},
      {"http://192.168.1.20:8000/v1", false, ""},
      {"http://169.254.10.1/v1", false, ""},
      {"http://[fd12::1]/v1", false, ""},
      {"http://[fe80::1]/v1", false, ""},
      {"http://192.168.1.20:8000/v1", true, kKeyOverPlainHttp},
      {"http://[fd12::1]/v1", true, kKeyOverPlainHttp},
      {"http://203.0.113.5/v1", false, kPlainHttpRefused},
      {"http://172.32.0.1/v1", false, kPlainHttpRefused},
      {"http://11.0.0.1/v1", false, kPlainHttpRefused},
      {"http://[2001:db8::1]/v1", false, kPlainHttpRefused},
      {"http://[::ffff:203.0.113.5]/v1", false, kPlainHttpRefused},
      // Names are never taken for local, whatever they look like: only the name "localhost"
      // itself is answered without asking the resolver.
      {"http://localhost./v1", true, kPlainHttpRefused},
      {"http://localhost./v1", false, kPlainHttpRefused},
      {"http://LOCALHOST./v1", false, kPlainHttpRefused},
      {"http://foo.localhost/v1", true, kPlainHttpRefused},
      {"http://localhost.example.com/v1", false, kPlainHttpRefused},
      {"http://127.0.0.1.example.com/v1", false, kPlainHttpRefused},
      {"http://my-server.lan:8080/v1", false, kPlainHttpRefused},
      {"ftp://127.0.0.1/v1", false, kSchemeRefused},
      {"file:///etc/passwd", false, kSchemeRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + (c.with_key ? " with a key" : " without a key"));
    const std::string error = outcome(check_custom_address(c.url, c.with_key));
    // An empty prefix matches any text, so the allowed rows need a test for equality.
    if (*c.expected == '\0') {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    }
  }
}

TEST(CustomPolish, SendsTheKeyWhenThereIsOneAndNoAuthorizationHeaderWithout) {
  LoopbackServer server;
  server.reply("/v1/chat/completions", 200, kOkReply);
  const auto settings = custom_settings(server.url("/v1"));

  ASSERT_EQ(outcome(polish_with_ai(settings, "", "hello")), "");
  ASSERT_EQ(outcome(polish_with_ai(settings, "sk-local", "hello")), "");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].has_header("authorization"));
  EXPECT_EQ(requests[0].body,
            R"({"messages":[{"content":"Polish this.","role":"system"},)"
            R"({"content":"hello","role":"user"}],"model":"local-model"})");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer sk-local");
  EXPECT_EQ(requests[1].body, requests[0].body);
}

TEST(CustomPolish, ErrorTextsNameTheCustomProvider) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port()) + "/v1";
  const std::string error = outcome(polish_with_ai(custom_settings(dead), "", "hello"));
  EXPECT_EQ(error.rfind("无法连接 自定义 服务。请检查网络或代理设置。原因：", 0), 0u) << error;
}

TEST(CustomPolish, TheSettingsAnswerTimeOutReplacesTheStandardOne) {
  // Declared before the server, so it is destroyed after it: the handler holds a reference to the
  // gate.
  Gate gate;
  LoopbackServer server;
  server.on_post("/v1/chat/completions", [&gate](const httplib::Request&, httplib::Response& res) {
    gate.wait();
    res.set_content(kOkReply, "application/json");
  });
  auto settings = custom_settings(server.url("/v1"));
  settings.timeoutSeconds = 1;
  // The caller's limit would wait far longer; the settings' own second ends the call.
  const std::string error =
      outcome(polish_with_ai(settings, "", "hello", HttpLimits{std::chrono::seconds(5), std::chrono::seconds(60)}));
  // Lets the blocked handler return; left shut, the gate would still hold it when the server goes
  // out of scope.
  gate.open();
  EXPECT_EQ(error.rfind("连接 自定义 超时。请检查网络后重试。原因：", 0), 0u) << error;
}

// A listener on loopback stands for the proxy of every request: a refused address is never
// contacted, and the control shows that a request let through would have reached it.
class RefusedAddress : public ::testing::Test {
 protected:
  // Must stay the first member: the two below call its url() while they are being built.
  WireListener proxy_;
  // Proxies are chosen by the scheme of the URL: http_proxy serves the refused http addresses and
  // https_proxy the https control.
  ScopedEnv http_proxy_{"http_proxy", proxy_.url().c_str()};
  ScopedEnv https_proxy_{"https_proxy", proxy_.url().c_str()};
};

TEST_F(RefusedAddress, SendsNothingForAPolishOrAModelList) {
  const std::string public_host = "http://203.0.113.5/v1";
  EXPECT_EQ(outcome(polish_with_ai(custom_settings(public_host), "", "hello")).rfind(kPlainHttpRefused, 0), 0u);
  EXPECT_EQ(outcome(list_custom_models(public_host, "")).rfind(kPlainHttpRefused, 0), 0u);
  // Without a key this address is allowed, as the table above shows, so here it is the key alone
  // that causes the refusal.
  const std::string lan = "http://192.168.1.20:8000/v1";
  EXPECT_EQ(outcome(polish_with_ai(custom_settings(lan), "sk-local", "hello")).rfind(kKeyOverPlainHttp, 0), 0u);
  EXPECT_EQ(outcome(list_custom_models(lan, "sk-local")).rfind(kKeyOverPlainHttp, 0), 0u);
  EXPECT_TRUE(proxy_.received().empty());

  // The same host over https does go out (to the proxy, asked for a tunnel): the check above
  // would have seen a request had the rule let one through.
  EXPECT_NE(outcome(polish_with_ai(custom_settings("https://203.0.113.5/v1"), "k", "hello")), "");
  const auto received = proxy_.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].rfind("CONNECT 203.0.113.5:443 ", 0), 0u) << received[0];
}

TEST(CustomModels, ListsTheIdsOnceInTheServersOrderWithTheKeyOnlyWhenThereIsOne) {
  LoopbackServer server;
  server.on_get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
    // Only two ids survive: " llama3 " is trimmed, the second qwen2.5:7b is a repeat, and the
    // entries with no id, a number, blanks or a plain string are skipped without failing the list.
    res.set_content(R"({"object":"list","data":[{"id":"qwen2.5:7b"},{"id":" llama3 "},)"
                    R"({"id":"qwen2.5:7b"},{"object":"model"},{"id":42},{"id":"  "},"odd"]})",
                    "application/json");
  });
  // All three forms lead to /v1/models: a trailing slash or the chat suffix is taken off before
  // the list path is added.
  for (const std::string base : {"/v1", "/v1/", "/v1/chat/completions"}) {
    SCOPED_TRACE(base);
    const auto models = list_custom_models(server.url(base), "");
    ASSERT_EQ(outcome(models), "");
    EXPECT_EQ(models.value(), (std::vector<std::string>{"qwen2.5:7b", "llama3"}));
  }
  ASSERT_EQ(outcome(list_custom_models(server.url("/v1"), "sk-local")), "");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_FALSE(requests[0].has_header("authorization"));
  EXPECT_EQ(requests[3].header("authorization"), "Bearer sk-local");
}

// A hostile or broken server may list hundreds of thousands of ids, repeat them, or make them
// longer than the settings file holds: each id comes once, long ones are left out and the list
// is cut at its cap, in the server's order.
TEST(CustomModels, AHugeListIsReadOnceEachUpToItsCap) {
  // The first id is one character over the limit and must be dropped; the second is exactly at the
  // limit and must stay, ahead of m0.
  std::string body = R"({"data":[{"id":")" + std::string(limits::kMaxModelIdChars + 1, 'x') +
                     R"("},{"id":")" + std::string(limits::kMaxModelIdChars, 'y') + R"("})";
  constexpr int kIds = 100000;
  for (int i = 0; i < kIds; ++i) {
    // Every id twice over: 0, 0, 1, 1, …
    body += R"(,{"id":"m)" + std::to_string(i / 2) + R"("})";
  }
  body += "]}";
  LoopbackServer server;
  server.on_get("/v1/models", [&body](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/json");
  });
  const auto models = list_custom_models(server.url("/v1"), "");
  ASSERT_EQ(outcome(models), "");
  ASSERT_EQ(models.value().size(), kMaxListedModels);
  EXPECT_EQ(models.value()[0], std::string(limits::kMaxModelIdChars, 'y'));
  EXPECT_EQ(models.value()[1], "m0");
  EXPECT_EQ(models.value()[2], "m1");
  // The y id takes index 0, so m0 is at 1 and mN at N + 1; the last index, kMaxListedModels - 1,
  // holds m(kMaxListedModels - 2). The loop gives 50000 different ids, so the cap must not exceed
  // 50001 for this test to reach it.
  EXPECT_EQ(models.value().back(), "m" + std::to_string(kMaxListedModels - 2));
}

// A web page or a stream of garbage in place of the list gives one short line, however long.
TEST(CustomModels, AnAnswerThatIsNotJsonGivesOneShortLine) {
  for (const std::string& body : {std::string(4 << 20, 'x'),
                                  "<html>\n<body>" + std::string(100000, 'y') + "\n</body>"}) {
    LoopbackServer server;
    server.on_get("/v1/models", [&body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "text/html");
    });
    const std::string error = outcome(list_custom_models(server.url("/v1"), ""));
    EXPECT_EQ(error.rfind("模型列表不是有效 JSON：", 0), 0u) << error.substr(0, 200);
    // size() counts bytes, and each Chinese character in the message takes three.
    EXPECT_LT(error.size(), 400u) << error.substr(0, 400);
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(CustomModels, FailuresGiveTheirOwnTexts) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    const char* expected;
  };
  // Expected texts are prefixes. The last three rows answer 200, so they get past the status check
  // and fail on the content: text that does not parse, an object without data, and a data array
  // with nothing in it.
  const Case cases[] = {
      {"error status with a message", 404, R"({"error":{"message":"no such route"}})",
       "读取模型列表失败：HTTP 404 Not Found。no such route"},
      {"not JSON", 200, "<html>", "模型列表不是有效 JSON："},
      {"no data list", 200, R"({"models":["a"]})", "无法识别模型列表：回复中没有 data 数组。"},
      {"an empty list", 200, R"({"data":[]})", "服务没有列出任何模型，请直接填写模型 ID。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    server.on_get("/v1/models", [&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    const std::string error = outcome(list_custom_models(server.url("/v1"), ""));
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
  }

  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port()) + "/v1";
  EXPECT_EQ(outcome(list_custom_models(dead, "")).rfind("无法连接 自定义 服务。", 0), 0u);
  // Trimming the blanks and then the slashes leaves nothing, so this fails as an empty address,
  // with no server needed.
  EXPECT_EQ(outcome(list_custom_models("  //  ", "")), "Base URL 不能为空。");
}

}  // namespace
}  // namespace tessivo
