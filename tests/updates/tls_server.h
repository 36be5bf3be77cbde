// A small HTTPS server on the loopback address for the update checker's
// tests: a certificate made for the test, one canned response per request,
// and a mode in which it never answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace testsupport {

// A self-signed certificate for 127.0.0.1, made once per test process.
class TestCertificate {
 public:
  // The first call runs openssl and later calls reuse its files. The static is destroyed at normal
  // process exit, which removes the directory.
  static const TestCertificate& get() {
    static TestCertificate cert;
    return cert;
  }
  std::string cert_file;
  std::string key_file;

 private:
  TestCertificate() {
    // mkdtemp replaces the X's in place, so it needs a writable string of its own.
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-tls-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    cert_file = dir_ + "/cert.pem";
    key_file = dir_ + "/key.pem";
    // Clients match an IP address against subjectAltName, so the common name would not be enough.
    // -nodes leaves the key without a passphrase, which lets the server load it unattended.
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                            " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                            key_file + "' -out '" + cert_file + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl req failed");
  }
  ~TestCertificate() {
    // With an error_code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

class TlsServer {
 public:
  enum class Mode { respond, silent };

  explicit TlsServer(Mode mode = Mode::respond) : mode_(mode) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so servers can run side by side. getsockname below
    // reads back which one it was.
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0) {
      throw std::runtime_error("listen failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The kernel still completes TCP connections on the listening socket, so a client connects and
    // then waits in the TLS handshake. ctx_ stays null and no thread starts, which is why the
    // destructor tests for both.
    if (mode_ == Mode::silent) return;  // connections wait in the backlog forever

    const auto& cert = TestCertificate::get();
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(ctx_, cert.cert_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, cert.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("certificate not usable");
    }
    // Started last, since serve() uses the socket and the context from its first connection on.
    thread_ = std::thread([this] { serve(); });
  }

  // The thread must be gone before the context and the socket are released, because serve() uses
  // both. It sees stop_ after at most one 50 ms poll when idle, or once the current connection is
  // finished.
  ~TlsServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (ctx_) SSL_CTX_free(ctx_);
    ::close(listen_fd_);
  }

  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // The whole response to send: status line, headers and body.
  void setResponse(int status, const std::string& body, const std::string& extra_headers = "") {
    // The test's thread sets the response while serve() may be reading it. The extra headers must
    // each end in \r\n, as the blank line that closes the header block follows them directly.
    std::lock_guard lock(mutex_);
    response_ = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
  }

  // serve() stores the request before it answers, so a client that has received its response finds
  // its own request here.
  std::string lastRequest() const {
    std::lock_guard lock(mutex_);
    return request_;
  }

  std::string url(const std::string& path = "/v0/b/bucket/o/releases%2Flatest.json?alt=media&token=t") const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd pfd{listen_fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 50) <= 0) continue;
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      // A client that stalls makes a read fail after 5 seconds, so it cannot hold the thread, and
      // with it the destructor, forever.
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      // The handshake fails when the client refuses the certificate. The connection is then
      // dropped, request_ keeps its earlier value and the loop goes on.
      if (SSL_accept(ssl) == 1) {
        std::string request;
        char buf[4096];
        // One read may bring just part of the headers, so it collects until the blank line. A
        // request body is not waited for.
        while (request.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          request.append(buf, static_cast<std::size_t>(n));
        }
        std::string response;
        {
          // Held for the two copies alone, so a slow client does not block setResponse() or
          // lastRequest().
          std::lock_guard lock(mutex_);
          request_ = request;
          response = response_;
        }
        SSL_write(ssl, response.data(), static_cast<int>(response.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(fd);
    }
  }

  Mode mode_;
  int listen_fd_ = -1;
  int port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  // Sent until the first setResponse(), so a test that forgets it gets an HTTP error and not a
  // hang.
  std::string response_ = "HTTP/1.1 500 X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  std::string request_;
};

}  // namespace testsupport
