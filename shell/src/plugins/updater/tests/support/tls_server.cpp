/*
 * Runs an HTTPS server on loopback that handles one connection at a time for tests. The
 * constructor makes a fresh self-signed certificate, binds a free port, and starts a thread that
 * accepts until the destructor shuts the listening socket. Each connection is handshaken, its
 * request line and headers are parsed and recorded, and the test's handler picks the response. The
 * body is then sent in pieces and the connection closed. The certificate is also kept as PEM text,
 * and requests() returns a locked copy of every request seen.
 */
#include "tls_server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace ztv::updater::testing {
namespace {

std::string to_pem(X509* cert) {
  // Writes the certificate into a memory BIO and copies the bytes out before BIO_free, because
  // data points into the BIO's own buffer.
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return out;
}

// A self-signed certificate for localhost and 127.0.0.1, valid for a day.
SSL_CTX* make_context(std::string& pem) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("key generation failed");
  X509* cert = X509_new();
  // Version value 2 means X.509 v3, which the extensions added below require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // notBefore is set a minute in the past to tolerate small clock differences between the two
  // ends.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // Issuer equals subject, which makes the certificate self-signed. Setting the context with cert
  // as both issuer and subject lets the extensions refer to it.
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  const char* exts[][2] = {{"subjectAltName", "DNS:localhost,IP:127.0.0.1"},
                           {"basicConstraints", "critical,CA:TRUE"},
                           {"keyUsage", "critical,digitalSignature,keyCertSign"}};
  for (auto& e : exts) {
    X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &v3, e[0], e[1]);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(cert, key, EVP_sha256());
  pem = to_pem(cert);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  // SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey hold their own references, so the local
  // ones are released here.
  X509_free(cert);
  EVP_PKEY_free(key);
  return ctx;
}

bool write_all(SSL* ssl, const char* data, std::size_t len) {
  while (len > 0) {
    // Each call is capped at 1 MiB so the length fits SSL_write's int parameter. A result of zero
    // or less is treated as failure.
    int n = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(len, 1 << 20)));
    if (n <= 0) return false;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Any status not listed gets the generic reason phrase "Status".
    default: return "Status";
  }
}

}  // namespace

TlsServer::TlsServer(Handler handler) : handler_(std::move(handler)) {
  ctx_ = make_context(cert_pem_);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for any free port, and getsockname below reads which one was assigned.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

TlsServer::~TlsServer() {
  // stopping_ is set before the socket is shut down. The serve loop, woken by the failing accept,
  // then sees it and returns instead of retrying, which lets join finish.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  ::close(listen_fd_);
  thread_.join();
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TlsServer::url(const std::string& path) const {
  // Uses the host name localhost so the URL matches a name in the certificate.
  return "https://localhost:" + std::to_string(port_) + path;
}

std::vector<ServedRequest> TlsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TlsServer::serve() {
  while (!stopping_) {
    // Connections are served one after another on this thread, so a slow handler delays the next
    // accept.
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    handle(fd);
    ::close(fd);
  }
}

void TlsServer::handle(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  // A failed handshake is dropped without recording any request.
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  std::string head;
  char buf[4096];
  // Reads until the blank line that ends the headers, or until at least 64 KiB arrive. Body bytes
  // that come in the same reads stay in head unparsed.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  ServedRequest request;
  std::size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  std::size_t sp1 = first.find(' ');
  std::size_t sp2 = first.find(' ', sp1 + 1);
  // "GET /path HTTP/1.1" gives method "GET" and target "/path". A line lacking two spaces leaves
  // both empty.
  if (sp1 != std::string::npos && sp2 != std::string::npos) {
    request.method = first.substr(0, sp1);
    request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  }
  std::size_t pos = line_end + 2;
  // Header names are lowercased and leading spaces are trimmed from values, and a repeated header
  // keeps its last value. Parsing stops at the empty line, where end equals pos.
  while (line_end != std::string::npos && pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos || end == pos) break;
    std::string line = head.substr(pos, end - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      std::size_t v = line.find_first_not_of(' ', colon + 1);
      request.headers[name] = v == std::string::npos ? "" : line.substr(v);
    }
    pos = end + 2;
  }
  {
    // The request is recorded under the lock before the handler runs, so requests() also shows a
    // request whose response is still being written.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  ServedResponse response = handler_(request);
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) +
                    "\r\nConnection: close\r\n";
  // 204 and 304 responses carry no body and no body headers. A framing other than these two sends
  // the body with neither a length nor chunks, ended only by the close.
  const bool has_body = response.status != 204 && response.status != 304;
  if (has_body) {
    out += "Content-Type: " + response.content_type + "\r\n";
    if (response.framing == BodyFraming::content_length) {
      out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    } else if (response.framing == BodyFraming::chunked) {
      out += "Transfer-Encoding: chunked\r\n";
    }
  }
  out += "\r\n";
  bool ok = write_all(ssl, out.data(), out.size());
  // piece_size sets how the body is split. With chunked framing each piece is one chunk of hex
  // size, CRLF, data and CRLF, so a 4096-byte piece starts "1000\r\n".
  for (std::size_t at = 0; ok && has_body && at < response.body.size(); at += response.piece_size) {
    const std::size_t n = std::min(response.piece_size, response.body.size() - at);
    if (response.framing == BodyFraming::chunked) {
      char size_line[32];
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
      ok = write_all(ssl, size_line, std::char_traits<char>::length(size_line));
      ok = ok && write_all(ssl, response.body.data() + at, n) && write_all(ssl, "\r\n", 2);
    } else {
      ok = write_all(ssl, response.body.data() + at, n);
    }
  }
  // The zero-size chunk and blank line end a chunked body. They are sent only if every earlier
  // write succeeded.
  if (ok && has_body && response.framing == BodyFraming::chunked) write_all(ssl, "0\r\n\r\n", 5);
  // SSL_shutdown sends the TLS close notice; the socket itself is closed by serve() after handle
  // returns.
  SSL_shutdown(ssl);
  SSL_free(ssl);
}

}  // namespace ztv::updater::testing
