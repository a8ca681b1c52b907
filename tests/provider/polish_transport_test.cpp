/*
 * Drives polish_with_ai over real loopback sockets and checks the error text a user sees for each
 * kind of transport failure: refused connections, time-outs, stalled or oversized bodies, TLS
 * errors, foreign URL schemes and malformed keys. The calls go through failure_of, which turns an
 * unexpected success into a test failure. Texts are compared whole where the cause is fixed, and
 * with expect_prefix where it is left open. Several tests also count the requests the server
 * recorded, to prove how far a call got.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "provider/polish.h"
#include "provider_test_support.h"
#include "support/loopback_server.h"

namespace tessivo {
namespace {

using namespace std::chrono_literals;
using testing::chat_settings;
using testing::closed_port;
using testing::Gate;
using testing::LoopbackServer;
using testing::messages_settings;
using testing::SelfSignedCertificate;

// A valid answer, so a call that wrongly gets through returns "ok" and failure_of reports it,
// rather than failing for some other reason such as unreadable JSON.
constexpr char kOkReply[] = R"({"choices":[{"message":{"content":"ok"}}]})";

// A short total time-out, so that stalled endpoints fail quickly yet a loaded machine still
// gets the response headers through in time.
const HttpLimits kShortLimits{std::chrono::milliseconds(5000), std::chrono::milliseconds(1500)};
// For calls that must not time out: their outcome comes quickly unless something is broken.
const HttpLimits kPatientLimits{std::chrono::milliseconds(10000), std::chrono::milliseconds(30000)};

// The error text of a call that must fail.
std::string failure_of(const Result<std::string>& result) {
  EXPECT_FALSE(result.ok()) << "unexpected answer: " << (result.ok() ? result.value() : "");
  // An unexpected success yields an empty string, so the test goes on and the caller's comparison
  // fails too, instead of error() being asked of a good result.
  return result.ok() ? std::string() : result.error();
}

void expect_prefix(const std::string& text, const std::string& prefix) {
  EXPECT_TRUE(text.starts_with(prefix)) << text;
  // Strictly longer than the prefix: a message that ends right after "原因：" has lost its cause and
  // must not pass.
  EXPECT_GT(text.size(), prefix.size()) << "the cause is missing: " << text;
}

TEST(PolishTransport, RefusedConnectionNamesTheProviderAndTheSystemsReason) {
  const std::string base = "http://127.0.0.1:" + std::to_string(closed_port()) + "/v1";
  EXPECT_EQ(failure_of(polish_with_ai(chat_settings(base), "k", "x")),
            "无法连接 自定义 服务。请检查网络或代理设置。原因：Connection refused");
  EXPECT_EQ(failure_of(polish_with_ai(messages_settings(base), "k", "x")),
            "无法连接 自定义 服务。请检查网络或代理设置。原因：Connection refused");
  // The id "openai" still dials the given base address but gets the generic name 模型 in the
  // message, unlike "custom", which is shown as 自定义.
  auto unknown = chat_settings(base);
  unknown.providerId = "openai";
  EXPECT_EQ(failure_of(polish_with_ai(unknown, "k", "x")),
            "无法连接 模型 服务。请检查网络或代理设置。原因：Connection refused");
}

TEST(PolishTransport, AResponseThatNeverComesIsATimeOutEvenThoughTheConnectionWasMade) {
  // Declared before the server so that it is destroyed after it: the handler holds a reference to
  // the gate and may still be using it while the server shuts down.
  Gate gate;
  LoopbackServer server;
  server.on_post("/v1/chat/completions", [&gate](const httplib::Request&, httplib::Response& res) {
    gate.wait();
    res.set_content(kOkReply, "application/json");
  });
  const std::string error =
      failure_of(polish_with_ai(chat_settings(server.url("/v1")), "k", "x", kShortLimits));
  // Opened only once the call has failed, then at once, so the handler need not sit out the gate's
  // 10 s deadline. That deadline is longer than both values in kShortLimits, so the client gives
  // up first.
  gate.open();
  expect_prefix(error, "连接 自定义 超时。请检查网络后重试。原因：");
  // One recorded request shows that the connection was made and that the time-out did not lead to
  // a retry.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(PolishTransport, ABodyThatStallsAfterTheHeadersIsAReadFailure) {
  Gate gate;
  LoopbackServer server;
  server.on_post("/v1/chat/completions", [&gate](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json",
                                     [&gate](size_t, httplib::DataSink& sink) {
                                       // Exactly the 10 bytes of {"choices" go out, so the client
                                       // has the headers and the start of a body before the stall.
                                       // That is what separates this read failure from the
                                       // time-out above.
                                       sink.write("{\"choices\"", 10);
                                       gate.wait();
                                       return false;
                                     });
  });
  const std::string error =
      failure_of(polish_with_ai(chat_settings(server.url("/v1")), "k", "x", kShortLimits));
  gate.open();
  expect_prefix(error, "读取 AI 响应失败：");
}

TEST(PolishTransport, TlsFailuresAreConnectionFailures) {
  SelfSignedCertificate certificate;
  ASSERT_TRUE(certificate.ok) << "the openssl program could not make a test certificate";
  LoopbackServer untrusted(certificate.cert_file, certificate.key_file);
  untrusted.reply("/v1/chat/completions", 200, kOkReply);
  LoopbackServer plain;
  plain.reply("/v1/chat/completions", 200, kOkReply);

  const std::string bases[] = {
      // The certificate is signed by nobody the system store trusts.
      untrusted.url("/v1"),
      // TLS spoken to a port that answers plain HTTP.
      "https://127.0.0.1:" + std::to_string(plain.port()) + "/v1",
  };
  for (const auto& base : bases) {
    SCOPED_TRACE(base);
    // The patient limits keep a slow handshake from ending as a time-out, which has a different
    // prefix.
    expect_prefix(failure_of(polish_with_ai(chat_settings(base), "k", "x", kPatientLimits)),
                  "无法连接 自定义 服务。请检查网络或代理设置。原因：");
  }
  // Neither server saw a request, so the handshake failed before the key or the text was sent.
  EXPECT_TRUE(untrusted.requests().empty());
  EXPECT_TRUE(plain.requests().empty());
}

TEST(PolishTransport, ASchemeOtherThanHttpIsRefusedBeforeAnythingIsRead) {
  char pattern[] = "/tmp/tessivo-provider-file-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  // A readable reply lies where a file URL would lead, so only refusing the scheme keeps it
  // from being taken as the provider's answer.
  mkdir((folder + "/v1").c_str(), 0700);
  // The folders mirror the path appended to the base address, so base "/v1" leads to
  // "/v1/chat/completions".
  mkdir((folder + "/v1/chat").c_str(), 0700);
  {
    // The inner scope closes the stream, so the reply is on disk before the first call.
    std::ofstream reply(folder + "/v1/chat/completions");
    reply << kOkReply;
  }
  for (const std::string& base : {"file://" + folder + "/v1", std::string("ftp://127.0.0.1:") +
                                                          std::to_string(closed_port()) + "/v1"}) {
    SCOPED_TRACE(base);
    EXPECT_EQ(failure_of(polish_with_ai(chat_settings(base), "k", "x", kPatientLimits)),
              "自定义地址只支持 http:// 或 https://。");
    // The same address under a built-in provider id gets a different refusal, the one that names
    // the provider's fixed host.
    auto built_in = chat_settings(base);
    built_in.providerId = "deepseek";
    expect_prefix(failure_of(polish_with_ai(built_in, "k", "x", kPatientLimits)),
                  "已拒绝这个地址：DeepSeek 只通过 https://api.deepseek.com 连接");
  }
  std::filesystem::remove_all(folder);
}

TEST(PolishTransport, AKeyWithALineBreakIsRefusedInsteadOfAddingHeaders) {
  LoopbackServer server;
  server.reply("/v1/chat/completions", 200, kOkReply);
  // The explicit length 6 keeps the zero byte and the x after it; without it the string would end
  // at "sk-1" and be an ordinary key.
  for (const std::string& key :
       {std::string("sk-1\r\nx-injected: yes"), std::string("sk-1\nx"), std::string("sk-1\0x", 6)}) {
    expect_prefix(failure_of(polish_with_ai(chat_settings(server.url("/v1")), key, "x")),
                  "自定义 请求失败。原因：");
    expect_prefix(failure_of(polish_with_ai(messages_settings(server.url("/v1")), key, "x")),
                  "自定义 请求失败。原因：");
  }
  EXPECT_TRUE(server.requests().empty());
}

// A body past the limit is cut off, whether the server declares its length or streams it.
TEST(PolishTransport, ABodyPastTheLimitIsAReadFailure) {
  // Three times the 1 MiB limit set below. It is also a whole number of 64 KiB chunks (48), so the
  // streaming handler never reads past its end.
  const std::string big(3 << 20, 'x');
  LoopbackServer server;
  server.reply("/declared/chat/completions", 200, big);
  server.on_post("/streamed/chat/completions", [&big](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&big](size_t offset, httplib::DataSink& sink) {
      if (offset >= big.size()) {
        sink.done();
        return true;
      }
      return sink.write(big.data() + offset, 64 * 1024);
    });
  });
  HttpLimits limits = kPatientLimits;
  limits.max_body_bytes = 1 << 20;
  for (const char* base : {"/declared", "/streamed"}) {
    SCOPED_TRACE(base);
    EXPECT_EQ(failure_of(polish_with_ai(chat_settings(server.url(base)), "k", "x", limits)),
              "读取 AI 响应失败：响应超过 1 MiB，已停止读取");
  }
}

}  // namespace
}  // namespace tessivo
