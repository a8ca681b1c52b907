// The loopback provider: an HTTPS server that stands in for every provider inside the provider
// sandbox of scripts/headless-session, and optionally a plain-HTTP one that stands in for a
// server on the user's own machine. Its behaviour is described in README.md beside it.
//
//   tessivo_loopback_provider --cert FILE --key FILE --dir DIR [--port N] [--plain-port N]
//                             [--ready FILE]
//   tessivo_loopback_provider --list-hosts CONFIG_FILE

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "provider_answer.h"
#include "provider_hosts.h"
#include "request_log.h"

namespace {

using tessivo::sandbox::Answer;
namespace fs = std::filesystem;

constexpr const char* kListenAddress = "127.0.0.1";

int usage() {
  std::cerr << "usage: tessivo_loopback_provider --cert FILE --key FILE --dir DIR [--port N] "
               "[--plain-port N] [--ready FILE]\n"
               "       tessivo_loopback_provider --list-hosts CONFIG_FILE\n";
  return 2;
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return static_cast<bool>(in) || in.eof();
}

int list_hosts(const std::string& config) {
  std::string text;
  if (!read_file(config, text)) {
    std::cerr << "tessivo_loopback_provider: cannot read " << config << "\n";
    return 1;
  }
  auto hosts = tessivo::sandbox::parse_provider_hosts(text);
  if (!hosts) {
    std::cerr << "tessivo_loopback_provider: " << config << ": " << hosts.error() << "\n";
    return 1;
  }
  for (const auto& host : hosts.value()) std::cout << host << "\n";
  return 0;
}

class Provider {
 public:
  explicit Provider(fs::path dir) : dir_(std::move(dir)) {}

  void handle(const httplib::Request& req, httplib::Response& res) {
    tessivo::sandbox::RequestRecord record{req.get_header_value("Host"), req.method, req.path, {},
                                           req.body};
    for (const auto& [name, value] : req.headers) {
      // The HTTP library adds the connection's addresses as if they were headers.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      record.headers.emplace_back(name, value);
    }

    Answer answer;
    int delay_ms = 0;
    {
      // One lock for the log and the control file: lines never interleave, and a one-shot
      // reply.json is used by exactly one request.
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto logged = tessivo::sandbox::append_line(dir_ / "requests.jsonl",
                                                      tessivo::sandbox::request_line(record));
          !logged) {
        std::cerr << "tessivo_loopback_provider: " << logged.error() << "\n";
        send(res, tessivo::sandbox::error_answer(500, "sandbox_error", "request not recorded"));
        return;
      }
      answer = tessivo::sandbox::default_answer(req.method, req.path, req.body);
      answer = apply_control(std::move(answer), delay_ms);
    }
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    send(res, answer);
  }

 private:
  Answer apply_control(Answer default_one, int& delay_ms) {
    const fs::path control_file = dir_ / "reply.json";
    std::string text;
    if (!read_file(control_file, text)) return default_one;
    auto control = tessivo::sandbox::parse_reply_control(text);
    if (!control) {
      // A broken control file is used up like a good one, and the failure names it.
      std::error_code ignored;
      fs::remove(control_file, ignored);
      return tessivo::sandbox::error_answer(500, "sandbox_error", control.error());
    }
    if (!control.value().keep) {
      std::error_code ignored;
      fs::remove(control_file, ignored);
    }
    delay_ms = control.value().delay_ms;
    return tessivo::sandbox::controlled_answer(control.value(), std::move(default_one));
  }

  static void send(httplib::Response& res, const Answer& answer) {
    res.status = answer.status;
    res.set_content(answer.body, answer.content_type);
  }

  fs::path dir_;
  std::mutex mutex_;
};

bool write_ready_file(const std::string& path, int port) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary);
    out << kListenAddress << ":" << port << "\n";
    if (!out.flush()) return false;
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name.rfind("--", 0) != 0 || i + 1 >= argc) return usage();
    options[name] = argv[++i];
  }
  if (options.count("--list-hosts")) {
    return options.size() == 1 ? list_hosts(options["--list-hosts"]) : usage();
  }
  for (const char* required : {"--cert", "--key", "--dir"}) {
    if (!options.count(required)) return usage();
  }
  int port = 443;
  int plain_port = 0;
  try {
    if (options.count("--port")) port = std::stoi(options["--port"]);
    if (options.count("--plain-port")) plain_port = std::stoi(options["--plain-port"]);
  } catch (...) {
    return usage();
  }

  // A client that hangs up while the answer is being written must not end the server.
  std::signal(SIGPIPE, SIG_IGN);

  httplib::SSLServer server(options["--cert"].c_str(), options["--key"].c_str());
  if (!server.is_valid()) {
    std::cerr << "tessivo_loopback_provider: cannot load the certificate or key\n";
    return 1;
  }
  Provider provider(options["--dir"]);
  const auto handler = [&provider](const httplib::Request& req, httplib::Response& res) {
    provider.handle(req, res);
  };
  // Both servers answer the same way and write the same log.
  httplib::Server plain;
  for (httplib::Server* each : {static_cast<httplib::Server*>(&server), &plain}) {
    each->Get(".*", handler);
    each->Post(".*", handler);
    each->Put(".*", handler);
    each->Patch(".*", handler);
    each->Delete(".*", handler);
    each->Options(".*", handler);
  }

  if (!server.bind_to_port(kListenAddress, port)) {
    std::cerr << "tessivo_loopback_provider: cannot listen on " << kListenAddress << ":" << port
              << "\n";
    return 1;
  }
  std::thread plain_thread;
  if (plain_port != 0) {
    if (!plain.bind_to_port(kListenAddress, plain_port)) {
      std::cerr << "tessivo_loopback_provider: cannot listen on " << kListenAddress << ":"
                << plain_port << "\n";
      return 1;
    }
    plain_thread = std::thread([&plain] { plain.listen_after_bind(); });
    // The server runs until the process is stopped; the thread is never joined.
    plain_thread.detach();
  }
  if (options.count("--ready") && !write_ready_file(options["--ready"], port)) {
    std::cerr << "tessivo_loopback_provider: cannot write " << options["--ready"] << "\n";
    return 1;
  }
  return server.listen_after_bind() ? 0 : 1;
}
