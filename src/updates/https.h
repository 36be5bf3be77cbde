// One HTTPS GET with libcurl: the server is verified against the system's
// root certificates (or a given CA file), compressed bodies are decoded, and
// only https addresses are followed.
#pragma once

#include <cstddef>
#include <string>

#include "utils/result.h"

namespace updates::https {

struct Request {
  std::string url;
  // PEM file of trusted certificates; empty means the system's roots.
  std::string ca_file;
  long connect_timeout_ms = 10'000;
  long total_timeout_ms = 30'000;
  std::size_t max_body_bytes = 1 << 20;
};

struct Response {
  long status = 0;
  std::string body;  // decoded
};

// Loads and sets up libcurl for the process the first time it is called
// (from any thread; the first call does the work, the others wait for it);
// later calls do nothing. False when the library cannot be loaded, and every
// request then fails with NetworkError.
bool globalInit() noexcept;

// The Accept-Encoding list sent with requests: the encodings of gzip,
// deflate and zstd that this libcurl can decode.
std::string acceptedEncodings();

// Errors: InvalidUrl, Timeout, TlsFailure, NetworkError, HttpError (redirect
// loop), Overflow (body larger than the limit), InvalidFormat (a body that
// does not decode), OutOfMemory.
Result<Response> get(const Request& request);

}  // namespace updates::https
