#include "http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "http/curl_connection.h"
#include "platform/signals.h"

namespace orvik::http {
namespace {

using internal::EqualsIgnoreCase;
using internal::GlobalInitOnce;
using internal::IsToken;
using internal::IsValidHeaderValue;

// Idle handles kept for reuse; each keeps its own open connections.
constexpr size_t kMaxIdleHandles = 4;

// "GET" -> "Get", as failures name the method.
std::string MethodTitle(std::string_view method) {
  std::string title(method);
  for (size_t i = 0; i < title.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(title[i]);
    title[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return title;
}

struct Collected {
  size_t max_body = 0;
  std::string status;  // text after the protocol on the last status line
  std::string body;
  bool too_large = false;      // the body went over max_body
  bool out_of_memory = false;  // the body or status could not be kept
};

// The callbacks run inside libcurl: they never throw, and returning a count
// other than the one given stops the transfer with a write error.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Collected*>(user);
  const size_t n = size * count;
  if (n > out->max_body - out->body.size()) {
    out->too_large = true;
    return 0;
  }
  try {
    out->body.append(data, n);
  } catch (const std::exception&) {
    out->out_of_memory = true;
    return 0;
  }
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Collected*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line (an interim 1xx response may come first).
    size_t space = line.find(' ');
    std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
    try {
      out->status.assign(rest);
    } catch (const std::exception&) {
      out->out_of_memory = true;
      return 0;
    }
  }
  return size * count;
}

// "8 MB (8388608 bytes)", the limit as failures name it.
std::string DescribeLimit(size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) {
    return fmt::sprintf("%d MB (%d bytes)", bytes >> 20, bytes);
  }
  return fmt::sprintf("%d bytes", bytes);
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool Append(Slist* list, const std::string& line) {
  curl_slist* appended = curl_slist_append(list->get(), line.c_str());
  if (appended == nullptr) return false;
  (void)list->release();
  list->reset(appended);
  return true;
}

}  // namespace

void Request::SetHeader(std::string_view name, std::string_view value) {
  for (auto& [n, v] : headers_) {
    if (EqualsIgnoreCase(n, name)) {
      v.assign(value);
      return;
    }
  }
  headers_.emplace_back(std::string(name), std::string(value));
}

Result<Request> NewRequest(std::string_view method, std::string_view url, std::string body) {
  if (!IsToken(method)) return Errorf("net/http: invalid method \"%s\"", std::string(method));

  GlobalInitOnce();
  const std::string text(url);
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return Errorf("parse \"%s\": out of memory", text);
  std::unique_ptr<CURLU, void (*)(CURLU*)> guard(parsed, &curl_url_cleanup);
  // Any scheme parses: the check below names the scheme, whichever protocols
  // this libcurl was built with.
  if (CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK) {
    return Errorf("parse \"%s\": %s", text, curl_url_strerror(rc));
  }
  char* scheme = nullptr;
  if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return Errorf("parse \"%s\": missing scheme", text);
  }
  const std::string scheme_text(scheme);
  curl_free(scheme);
  if (scheme_text != "https" && scheme_text != "http") {
    return Errorf("parse \"%s\": unsupported protocol scheme \"%s\"", text, scheme_text);
  }
  char* normalised = nullptr;
  if (CURLUcode rc = curl_url_get(parsed, CURLUPART_URL, &normalised, 0); rc != CURLUE_OK) {
    return Errorf("parse \"%s\": %s", text, curl_url_strerror(rc));
  }
  std::string normalised_text(normalised);
  curl_free(normalised);
  return Request(std::string(method), std::move(normalised_text), std::move(body));
}

struct Client::Impl {
  explicit Impl(Options opts) : options(std::move(opts)) {}
  ~Impl() {
    // Closing kept connections writes TLS close_notify to peers that may be gone.
    platform::ScopedSigpipeBlock no_sigpipe;
    for (CURL* handle : idle) curl_easy_cleanup(handle);
  }

  CURL* Acquire() {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (!idle.empty()) {
        CURL* handle = idle.back();
        idle.pop_back();
        return handle;
      }
    }
    return curl_easy_init();
  }

  void Release(CURL* handle) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (idle.size() < kMaxIdleHandles) {
        idle.push_back(handle);
        return;
      }
    }
    platform::ScopedSigpipeBlock no_sigpipe;
    curl_easy_cleanup(handle);
  }

  // Sets every option of one request on a handle that was just reset.
  CURLcode Configure(CURL* h, const Request& request, curl_slist* headers, Collected* out,
                     char* error_buffer) const {
    const std::chrono::milliseconds total =
        request.timeout().count() > 0 ? request.timeout() : options.request_timeout;
    CURLcode rc = internal::ConfigureConnection(h, request.url().c_str(), options.trust,
                                                std::min(options.connect_timeout, total));
    auto set = [&](CURLoption option, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    // A body announced as larger than the limit is refused before it comes.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
    if (request.method() == "GET" && request.body().empty()) {
      set(CURLOPT_HTTPGET, 1L);
    } else {
      set(CURLOPT_CUSTOMREQUEST, request.method().c_str());
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body().size()));
      set(CURLOPT_POSTFIELDS, request.body().data());
    }
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(out));
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(out));
    return rc;
  }

  Options options;

  std::mutex mu;
  std::vector<CURL*> idle;  // guarded by mu
};

Client::Client(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  GlobalInitOnce();
}

Client::~Client() = default;

Result<Response> Client::Do(const Request& request, bool* timed_out) const {
  if (timed_out != nullptr) *timed_out = false;
  const std::string what = fmt::sprintf("%s \"%s\"", MethodTitle(request.method()), request.url());

  // The caller's headers, then empty ones that stop curl adding its own.
  Slist headers;
  bool has_accept = false, has_content_type = false;
  for (const auto& [name, value] : request.headers()) {
    if (!IsToken(name)) return Errorf("%s: net/http: invalid header field name \"%s\"", what, name);
    if (!IsValidHeaderValue(value)) {
      return Errorf("%s: net/http: invalid header field value for \"%s\"", what, name);
    }
    has_accept |= EqualsIgnoreCase(name, "Accept");
    has_content_type |= EqualsIgnoreCase(name, "Content-Type");
    // "Name;" is curl's way to send a header with an empty value.
    if (!Append(&headers, value.empty() ? name + ";" : name + ": " + value)) {
      return Errorf("%s: out of memory", what);
    }
  }
  if ((!has_accept && !Append(&headers, "Accept:")) ||
      (!has_content_type && !Append(&headers, "Content-Type:")) || !Append(&headers, "Expect:")) {
    return Errorf("%s: out of memory", what);
  }

  CURL* handle = impl_->Acquire();
  if (handle == nullptr) return Errorf("%s: cannot create a transfer", what);
  curl_easy_reset(handle);

  Collected collected;
  collected.max_body = impl_->options.max_body_bytes;
  char error_buffer[CURL_ERROR_SIZE];
  error_buffer[0] = '\0';
  CURLcode rc = impl_->Configure(handle, request, headers.get(), &collected, error_buffer);
  if (rc == CURLE_OK) {
    platform::ScopedSigpipeBlock no_sigpipe;
    rc = curl_easy_perform(handle);
  }
  long code = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  // Pointers into this call's locals must not outlive it.
  curl_easy_reset(handle);
  impl_->Release(handle);

  if (collected.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return Errorf("%s: response body larger than the limit of %s", what,
                  DescribeLimit(impl_->options.max_body_bytes));
  }
  if (collected.out_of_memory) return Errorf("%s: out of memory for the response", what);
  if (rc != CURLE_OK) {
    if (timed_out != nullptr) *timed_out = rc == CURLE_OPERATION_TIMEDOUT;
    return Errorf("%s: %s", what, error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc));
  }
  Response response;
  response.status_code = static_cast<int>(code);
  response.status = collected.status.empty() ? std::to_string(code) : std::move(collected.status);
  response.body = std::move(collected.body);
  return response;
}

}  // namespace orvik::http
