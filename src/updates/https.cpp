/*
 * Performs a blocking HTTPS GET through a libcurl that is opened at run time instead of linked.
 * The first call to curl() loads the library and fills a table of function pointers, which the
 * later calls share. get() sets up an easy handle from the request, collect() gathers the decoded
 * body under a size limit while the transfer runs, and errorOf() turns libcurl's codes into the
 * program's errors.
 */
#include "updates/https.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace updates::https {

namespace {

// libcurl and the TLS, name-resolution and compression libraries under it are
// loaded the first time a request is made, not at process start: most starts
// never make one, and loading them costs every start tens of milliseconds.
struct Curl {
  CURLcode (*global_init)(long flags) = nullptr;
  curl_version_info_data* (*version_info)(CURLversion) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  bool ready = false;
};

// F is deduced from the table's field, so the untyped address from dlsym gets exactly the
// signature declared there.
template <class F>
bool resolve(void* library, const char* name, F& into) noexcept {
  into = reinterpret_cast<F>(::dlsym(library, name));
  return into != nullptr;
}

Curl loadCurl() noexcept {
  Curl api;
  void* library = nullptr;
  for (const char* name : {"libcurl.so.4", "libcurl.so"}) {
    // RTLD_NOW binds the library's symbols here, so a broken installation fails at this point and
    // the next name is tried, instead of failing in the middle of a request.
    if ((library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
  }
  if (library == nullptr) return api;
  // The library stays loaded for the rest of the process.
  api.ready = resolve(library, "curl_global_init", api.global_init) &&
              resolve(library, "curl_version_info", api.version_info) &&
              resolve(library, "curl_easy_init", api.easy_init) &&
              resolve(library, "curl_easy_setopt", api.easy_setopt) &&
              resolve(library, "curl_easy_perform", api.easy_perform) &&
              resolve(library, "curl_easy_getinfo", api.easy_getinfo) &&
              resolve(library, "curl_easy_cleanup", api.easy_cleanup);
  // The && chain stops at the first missing symbol, so global_init is called only when the whole
  // table is filled.
  if (api.ready) api.ready = api.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return api;
}

const Curl& curl() noexcept {
  // A function-local static is initialised once even when threads race for it. A failed load is
  // kept too and not tried again.
  static const Curl api = loadCurl();
  return api;
}

struct Sink {
  std::string* body;
  std::size_t limit;
  bool too_large = false;
};

// libcurl calls this for each piece of the decoded body. Returning fewer bytes than it was given
// makes libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // Comparing with the room left avoids an overflowing sum, and the body never exceeds the limit,
  // so the subtraction cannot wrap. With a limit of 1048576 and 1048000 bytes held, 576 still fit
  // and a piece of 600 is refused.
  if (n > sink->limit - sink->body->size()) {
    sink->too_large = true;
    return 0;
  }
  // An exception must not travel through libcurl's C frames.
  try {
    sink->body->append(data, n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return n;
}

Error errorOf(CURLcode code) noexcept {
  switch (code) {
    case CURLE_OUT_OF_MEMORY:
      return Error::OutOfMemory;
    case CURLE_OPERATION_TIMEDOUT:
      return Error::Timeout;
    case CURLE_URL_MALFORMAT:
    // The code libcurl gives for a redirect to a plain http address, since get() permits https
    // alone.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Error::InvalidUrl;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return Error::TlsFailure;
    case CURLE_TOO_MANY_REDIRECTS:
      return Error::HttpError;
    case CURLE_BAD_CONTENT_ENCODING:
      return Error::InvalidFormat;
    default:
      return Error::NetworkError;
  }
}

struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { curl().easy_cleanup(easy); }
};

}  // namespace

bool globalInit() noexcept { return curl().ready; }

std::string acceptedEncodings() {
  std::string list;
  if (!globalInit()) return list;
  const curl_version_info_data* info = curl().version_info(CURLVERSION_NOW);
  auto add = [&](const char* name) {
    if (!list.empty()) list += ", ";
    list += name;
  };
  // zlib decodes both formats, so one feature bit adds two names. With zstd as well the list reads
  // "gzip, deflate, zstd".
  if (info->features & CURL_VERSION_LIBZ) {
    add("gzip");
    add("deflate");
  }
  if (info->features & CURL_VERSION_ZSTD) add("zstd");
  return list;
}

Result<Response> get(const Request& request) {
  if (!globalInit()) return std::unexpected(Error::NetworkError);
  const Curl& api = curl();
  std::unique_ptr<CURL, EasyDeleter> easy(api.easy_init());
  if (!easy) return std::unexpected(Error::OutOfMemory);
  CURL* h = easy.get();

  Response response;
  Sink sink{&response.body, request.max_body_bytes};
  const std::string encodings = acceptedEncodings();

  bool ok = true;
  // After the first failure the remaining options are skipped and `ok` stays false. easy_setopt is
  // variadic and converts nothing, so each value must already have the type its option expects:
  // long for numbers (hence the L suffixes), curl_off_t for the _LARGE one.
  auto set = [&](CURLoption option, auto value) { ok = ok && api.easy_setopt(h, option, value) == CURLE_OK; };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 5L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) set(CURLOPT_CAINFO, request.ca_file.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
  set(CURLOPT_TIMEOUT_MS, request.total_timeout_ms);
  set(CURLOPT_HTTPGET, 1L);
  // With an empty list the option is left unset, and libcurl then asks for no compression.
  if (!encodings.empty()) set(CURLOPT_ACCEPT_ENCODING, encodings.c_str());
  set(CURLOPT_WRITEFUNCTION, &collect);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
  // An option that the loaded libcurl does not know also ends here, so no request goes out without
  // the https restriction or certificate checks.
  if (!ok) return std::unexpected(Error::Unexpected);

  const CURLcode code = api.easy_perform(h);
  if (code != CURLE_OK) {
    // Tested before errorOf(), which would report the write error caused by collect() as a network
    // error. The second code means that the size announced by the server was already over the
    // limit.
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) return std::unexpected(Error::Overflow);
    return std::unexpected(errorOf(code));
  }
  // After redirects this is the last response's status. A 404 is still a successful result here;
  // the caller has to look at the status.
  api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace updates::https
