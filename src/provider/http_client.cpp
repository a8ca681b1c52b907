#include "provider/http_client.h"

#include <string.h>
#include <strings.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "common/step_log.h"
#include "provider/address_rule.h"
#include "provider/connect_ahead.h"
#include "provider/curl_url.h"

namespace tessivo {
namespace {

// Wipes every line before freeing the list: the authentication header holds the API key.
struct CurlHeaderListDeleter {
  void operator()(curl_slist* list) const {
    for (curl_slist* node = list; node; node = node->next) {
      if (node->data) explicit_bzero(node->data, strlen(node->data));
    }
    curl_slist_free_all(list);
  }
};
using CurlHeaderListPtr = std::unique_ptr<curl_slist, CurlHeaderListDeleter>;


// What the callbacks of one transfer share with post().
struct Transfer {
  CURL* handle = nullptr;
  // The sockets opened ahead that this transfer may take.
  SocketHandOver sockets;
  std::string body;
  std::size_t max_body_bytes = 0;
  // The body grew past max_body_bytes and the transfer was stopped.
  bool body_too_large = false;
  // Set once the header block of a final (non-1xx) response has ended; a failure after that
  // point happened while reading the body.
  bool response_started = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (length > transfer->max_body_bytes - transfer->body.size()) {
    transfer->body_too_large = true;
    return 0;
  }
  try {
    transfer->body.append(data, length);
  } catch (...) {
    // A short count makes curl stop the transfer with a write error; an exception must not
    // unwind through curl's C frames.
    return 0;
  }
  return length;
}

size_t watch_headers(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (line == "\r\n" || line == "\n") {
    // The response code of a proxy's CONNECT reply is kept apart by curl, so only the
    // destination's own final response counts here.
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) transfer->response_started = true;
  }
  return length;
}

// curl's codes for a connection that could not be established: name resolution, TCP connect,
// the proxy handshake, the TLS handshake and the checks of the server's certificate. A time-out
// is told apart by its own code, and everything else (a URL or scheme curl cannot use, a
// connection dropped after it was made, local TLS configuration) is a plain failed request.
bool is_connect_failure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

std::string trimmed_detail(const char* buffer) {
  std::string text(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Describes a failed transfer from the outside in: curl's sentence for the code, its detailed
// message, and the operating system's error when a socket call failed, which is the root cause
// the user can act on ("Connection refused").
TransportError describe_failure(CURL* handle, CURLcode code, const char* detail_buffer) {
  TransportError error;
  error.description = curl_easy_strerror(code);
  error.timed_out = code == CURLE_OPERATION_TIMEDOUT;
  error.connect_failed = is_connect_failure(code);
  if (std::string detail = trimmed_detail(detail_buffer);
      !detail.empty() && detail != error.description) {
    error.causes.push_back(std::move(detail));
  }
  long os_errno = 0;
  if (curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK && os_errno != 0) {
    error.causes.push_back(std::generic_category().message(static_cast<int>(os_errno)));
  }
  return error;
}

std::string too_large_reason(std::size_t limit) {
  return "响应超过 " + std::to_string(limit / (1024 * 1024)) + " MiB，已停止读取";
}

std::string read_failure_reason(CURLcode code, const char* detail_buffer) {
  std::string detail = trimmed_detail(detail_buffer);
  return detail.empty() ? std::string(curl_easy_strerror(code)) : detail;
}

// Whether `url` is plain http, read with curl's own parser so that the answer matches what the
// request does. A URL curl cannot parse is left to fail when it is sent.
bool is_plain_http(const std::string& url) {
  const CurlUrlPtr parsed = parse_url(url, CURLU_NON_SUPPORT_SCHEME);
  return parsed && strcasecmp(url_part(parsed.get(), CURLUPART_SCHEME).c_str(), "http") == 0;
}

// Plain http may go only to this machine or the local network (the address rule), which a
// proxy cannot usefully reach; sent through one, the text and any key would cross the network
// in clear. libcurl does not exempt loopback from http_proxy, HTTP_PROXY or ALL_PROXY, so a
// plain-http request is told to use no proxy at all, whatever the environment says. An https
// request keeps curl's reading of https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY and NO_PROXY;
// both options are set on every request, so a handle never carries one request's choice into
// the next.
CURLcode apply_proxy_rule(CURL* handle, const std::string& url) {
  const bool direct = is_plain_http(url);
  if (const CURLcode rc = curl_easy_setopt(handle, CURLOPT_PROXY, direct ? "" : nullptr);
      rc != CURLE_OK) {
    return rc;
  }
  return curl_easy_setopt(handle, CURLOPT_NOPROXY, direct ? "*" : nullptr);
}

// curl's global state must be set up once before handles are made from several threads.
CURLcode global_init_result() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

Error init_error(CURLcode code) {
  return make_error("无法初始化网络请求：" + std::string(curl_easy_strerror(code)));
}


// One connection cache, name cache and TLS session cache for the whole process. Every call used
// to make a handle of its own and so paid a name look-up, a TCP connect and a full TLS handshake
// each time; with the caches shared, a call finds the previous call's connection still open
// (for as long as the server keeps it) and otherwise at least resumes the TLS session. curl
// checks a cached connection before it reuses it and, when the server has closed it in the
// meantime, connects anew on its own, so a closed connection costs only the new connect. The
// share is never freed: its connections serve the process until it ends.
class SharedCaches {
 public:
  SharedCaches() : share_(curl_share_init()) {
    if (!share_) return;
    const bool ok =
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCaches::lock) == CURLSHE_OK &&
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCaches::unlock) == CURLSHE_OK &&
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ok) {
      // Without the caches every call still works, as before, on a connection of its own.
      curl_share_cleanup(share_);
      share_ = nullptr;
    }
  }
  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<SharedCaches*>(user)->mutex_for(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<SharedCaches*>(user)->mutex_for(data).unlock();
  }
  std::mutex& mutex_for(curl_lock_data data) {
    const auto index = static_cast<std::size_t>(data);
    return mutexes_[index < mutexes_.size() ? index : 0];
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

CURLSH* shared_caches() {
  static SharedCaches* caches = new SharedCaches();  // deliberately never destroyed
  return caches->get();
}

}  // namespace

HeaderLines::~HeaderLines() {
  for (std::string& line : lines_) explicit_bzero(line.data(), line.size());
}

void HeaderLines::add(std::string_view name, std::string_view value) {
  std::string line;
  line.reserve(name.size() + 2 + value.size());
  line.append(name).append(": ").append(value);
  lines_.push_back(std::move(line));
}

void HeaderLines::add_key(std::string_view name, std::string_view api_key) {
  add(name, api_key);
  if (!api_key.empty()) carries_key_ = true;
}

void HeaderLines::add_bearer_authorization(std::string_view api_key) {
  if (api_key.empty()) return;
  carries_key_ = true;
  constexpr std::string_view kPrefix = "authorization: Bearer ";
  std::string line;
  line.reserve(kPrefix.size() + api_key.size());
  line.append(kPrefix).append(api_key);
  lines_.push_back(std::move(line));
}

Result<HttpClient> api_client(const HttpLimits& limits, std::string_view provider_id) {
  if (const CURLcode rc = global_init_result(); rc != CURLE_OK) return init_error(rc);
  CurlEasyPtr handle(curl_easy_init());
  if (!handle) return init_error(CURLE_FAILED_INIT);

  CURL* h = handle.get();
  const CURLcode settings[] = {
      // Worker threads must not take signals for name-resolution time-outs.
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L),
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                        static_cast<long>(limits.connect_timeout.count())),
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count())),
      // Only the web's schemes: a base URL naming another scheme must fail as a request, not
      // read a local file or talk to some other kind of server.
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"),
      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
      // Verbose output would print the authentication header.
      curl_easy_setopt(h, CURLOPT_VERBOSE, 0L),
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L),
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L),
      // HTTP/2 when the server offers it during the TLS handshake; plain HTTP stays 1.1.
      curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)),
      curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(kKeptIdle.count())),
      track_closed_sockets(h),
  };
  for (const CURLcode rc : settings) {
    if (rc != CURLE_OK) return init_error(rc);
  }
  if (CURLSH* share = shared_caches()) {
    if (const CURLcode rc = curl_easy_setopt(h, CURLOPT_SHARE, share); rc != CURLE_OK) {
      return init_error(rc);
    }
  }
  return HttpClient(std::move(handle), limits, provider_id);
}

HttpOutcome HttpClient::post(const std::string& url, const HeaderLines& headers,
                             std::string_view body) {
  return perform(url, headers, &body);
}

HttpOutcome HttpClient::get(const std::string& url, const HeaderLines& headers) {
  return perform(url, headers, nullptr);
}

// One transfer: a POST of `body`, or a GET when there is none.
HttpOutcome HttpClient::perform(const std::string& url, const HeaderLines& headers,
                                const std::string_view* body) {
  // Checked before anything else: a refused address is never contacted, not even for a
  // connection, whichever provider or protocol the request is for.
  if (auto allowed = check_request_address(provider_id_, url, headers.carries_key()); !allowed) {
    return Refused{std::move(allowed).take_error().text};
  }

  CURL* h = handle_.get();
  char detail[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.handle = h;
  transfer.max_body_bytes = limits_.max_body_bytes;
  transfer.sockets = socket_hand_over(url, limits_.connect_timeout);

  CurlHeaderListPtr header_list;
  for (const std::string& line : headers.lines()) {
    // curl sends header lines as given. A line break inside a value (a key pasted with one,
    // say) would end the header early and let the rest be read as headers of its own; a NUL
    // would silently cut the value short. Such a request is refused instead of sent.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      TransportError error;
      error.description = "a request header contains a line break or NUL character";
      return error;
    }
    curl_slist* extended = curl_slist_append(header_list.get(), line.c_str());
    if (!extended) return describe_failure(h, CURLE_OUT_OF_MEMORY, detail);
    header_list.release();
    header_list.reset(extended);
  }

  // The buffers handed to curl below live only during this call; on every way out the handle
  // is made to forget them, so nothing it does later can reach freed memory.
  struct ForgetBuffers {
    CURL* handle;
    ~ForgetBuffers() {
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
      curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
      forget_ahead_sockets(handle);
    }
  } forget_buffers{h};

  const CURLcode setup[] = {
      curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail),
      curl_easy_setopt(h, CURLOPT_URL, url.c_str()),
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get()),
      body ? curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()))
           : curl_easy_setopt(h, CURLOPT_HTTPGET, 1L),
      body ? curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data()) : CURLE_OK,
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body),
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer),
      curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, watch_headers),
      curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer),
      // A declared length past the limit is refused before any of the body is read.
      curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                       static_cast<curl_off_t>(limits_.max_body_bytes)),
      use_ahead_sockets(h, &transfer.sockets),
      apply_proxy_rule(h, url),
  };
  for (const CURLcode rc : setup) {
    if (rc != CURLE_OK) return describe_failure(h, rc, detail);
  }

  log_step("request");
  const CURLcode rc = curl_easy_perform(h);
  note_kept_connection(h);

  if (transfer.body_too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    transfer.body.clear();
    transfer.body.shrink_to_fit();
    return ReadFailure{too_large_reason(limits_.max_body_bytes)};
  }
  if (rc != CURLE_OK) {
    if (transfer.response_started) return ReadFailure{read_failure_reason(rc, detail)};
    return describe_failure(h, rc, detail);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return HttpResponse{status, std::move(transfer.body)};
}

}  // namespace tessivo

