// The TLS helper's stapling side (a server's OCSP status callback with its stored responses),
// the client's check of a stapled response, and the stand-alone connect-and-check. None of it
// is on the remote syslog's road; same threading as TlsHelper.cpp.
#include "platform/tls/TlsHelper.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/PlatformPath.h"

namespace {

// Serves twice: as the poll limit in milliseconds while connecting, and, divided by 1000, as the
// 3-second send and receive timeouts set on the connected socket.
constexpr int kConnectMillis = 3000;

// Reads up to kOcspDerSize bytes of `name` into `data`; the size read, or -1.
int readDer(const char* name, unsigned char* data) {
  // An empty name is never opened; it takes the same failure path as a missing file and yields -1.
  FILE* file = name[0] != '\0' ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) {
    std::printf("Unable to open OCSP response file %s\n", name);
    return -1;
  }
  // Only the first kOcspDerSize bytes are kept, so a longer file is cut; a read error returns
  // whatever was read, which may be 0.
  const size_t size = std::fread(data, 1, kOcspDerSize, file);
  std::fclose(file);
  std::printf("Read %zu bytes of OCSP response file %s\n", size, name);
  return static_cast<int>(size);
}

// Gives the certificate serial as upper-case hex digits from BN_bn2hex, or an empty string when
// either conversion fails.
std::string serialHex(X509* cert) {
  BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get_serialNumber(cert), nullptr);
  char* hex = serial != nullptr ? BN_bn2hex(serial) : nullptr;
  std::string text = hex != nullptr ? hex : "";
  OPENSSL_free(hex);
  BN_free(serial);
  return text;
}

}  // namespace

// Whole and fractional minutes since the last readFiles; for example, 90 seconds gives 1.5.
double elapsedMinutes(const OCSPStapleData* pOCSPSD) {
  return std::difftime(std::time(nullptr), pOCSPSD->ocspFileReadTime) / 60.0;
}

// Re-reads both files even when only one key type is in use, and overwrites both sizes (-1 where a
// file cannot be opened). The time is stamped even after a failure, so a failed read is retried
// only once another minute has passed.
void readFiles(OCSPStapleData* pOCSPSD) {
  pOCSPSD->ocspRSADERDataSize = readDer(pOCSPSD->ocspRSAFileName, pOCSPSD->ocspRSADERData);
  pOCSPSD->ocspECDERDataSize = readDer(pOCSPSD->ocspECFileName, pOCSPSD->ocspECDERData);
  pOCSPSD->ocspFileReadTime = std::time(nullptr);
}

// The file name is the platform OCSP directory, the serial and the extension, cut to kOcspUrlSize.
// Only the first call for each key type records a name, so later certificates with other serials
// keep the first name. Only the RSA branch reads at once; an EC name is loaded by the next
// age-driven readFiles in cert_status_cb.
void setOCSPStapleData(SSL*, OCSPStapleData* pOCSPSD, int keyType, const char* fileName) {
  const std::string name = platform::platformPath(kOcspFilePath) + fileName + kOcspFileExtn;
  if (keyType == EVP_PKEY_RSA && pOCSPSD->ocspRSAFileReadOnce == 0) {
    std::snprintf(pOCSPSD->ocspRSAFileName, kOcspUrlSize, "%s", name.c_str());
    pOCSPSD->ocspRSAFileReadOnce = 1;
    readFiles(pOCSPSD);
  } else if (keyType == EVP_PKEY_EC && pOCSPSD->ocspECFileReadOnce == 0) {
    std::snprintf(pOCSPSD->ocspECFileName, kOcspUrlSize, "%s", name.c_str());
    pOCSPSD->ocspECFileReadOnce = 1;
  }
}

// Server status callback. It answers SSL_TLSEXT_ERR_OK on every path, so a missing key or file
// only means that no staple is sent.
int cert_status_cb(SSL* s, void* args) {
  auto* data = static_cast<OCSPStapleData*>(args);
  X509* cert = SSL_get_certificate(s);
  EVP_PKEY* key = cert != nullptr ? X509_get0_pubkey(cert) : nullptr;
  if (data == nullptr || key == nullptr) {
    std::printf("Error getting public key from certificate\n");
    return SSL_TLSEXT_ERR_OK;
  }
  const int keyType = EVP_PKEY_get_base_id(key);
  setOCSPStapleData(s, data, keyType, serialHex(cert).c_str());
  // Responses older than one minute are read again, so a replaced file is picked up without a
  // restart.
  if (elapsedMinutes(data) > 1.0) {
    readFiles(data);
  }
  // A key that is neither RSA nor EC gets no staple.
  const unsigned char* der = keyType == EVP_PKEY_RSA  ? data->ocspRSADERData
                             : keyType == EVP_PKEY_EC ? data->ocspECDERData
                                                      : nullptr;
  const int size = keyType == EVP_PKEY_RSA  ? data->ocspRSADERDataSize
                   : keyType == EVP_PKEY_EC ? data->ocspECDERDataSize
                                            : 0;
  if (der != nullptr && size > 0) {
    // SSL_set_tlsext_status_ocsp_resp takes ownership of the buffer it is given, so it gets a
    // fresh copy each handshake; the copy is freed here only when that call refuses it.
    auto* copy = static_cast<unsigned char*>(OPENSSL_memdup(der, size));
    if (copy != nullptr && SSL_set_tlsext_status_ocsp_resp(s, copy, size) != 1) {
      OPENSSL_free(copy);
    }
  }
  return SSL_TLSEXT_ERR_OK;
}

// Client status callback: 1 lets the handshake go on and 0 aborts it. With the staple check off,
// every server passes.
int ocsp_resp_cb(SSL* s, void*) {
  if (getStapleRespCheck() == 0) {
    return 1;
  }
  const unsigned char* stapled = nullptr;
  const long length = SSL_get_tlsext_status_ocsp_resp(s, &stapled);
  if (stapled == nullptr || length <= 0) {
    // Left to the regular OCSP query after the handshake.
    std::printf("No OCSP staple response sent by the server. Do regular OCSP\n");
    return 1;
  }
  // d2i_OCSP_RESPONSE advances `stapled`, which is not used afterwards.
  OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &stapled, length);
  if (response == nullptr) {
    std::printf("response parse error\n");
    // A staple that is present but does not parse aborts the handshake.
    return 0;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(SSL_get_SSL_CTX(s));
  // The get1 call adds a reference, released below together with the issuer.
  X509* peer = SSL_get1_peer_certificate(s);
  X509* issuer = peer != nullptr ? getCertificateIssuerName(store, peer) : nullptr;
  const int status = parseResponse(store, SSL_get_peer_cert_chain(s), issuer, response);
  X509_free(issuer);
  X509_free(peer);
  OCSP_RESPONSE_free(response);
  // From parseResponse, 1 fails the handshake. -1 fails it only when getCcEnabled is non-zero, and
  // any other value lets it go on.
  if (status == 1) {
    return 0;
  }
  return status == -1 && getCcEnabled() != 0 ? 0 : 1;
}

// Each directory entry is tried as a PEM file and only its first certificate is read; entries that
// do not open or parse are skipped. The store is freed and null is returned when the directory
// cannot be opened.
X509_STORE* loadCertsIntoStore(const char* path) {
  X509_STORE* store = X509_STORE_new();
  DIR* dir = store != nullptr && path != nullptr ? ::opendir(path) : nullptr;
  if (dir == nullptr) {
    X509_STORE_free(store);
    return nullptr;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = std::string(path) + "/" + entry->d_name;
    FILE* file = std::fopen(name.c_str(), "r");
    if (file == nullptr) {
      continue;
    }
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (cert != nullptr) {
      // The store keeps its own reference, so the local one is released.
      X509_STORE_add_cert(store, cert);
      X509_free(cert);
    }
  }
  // Drops the errors that PEM_read_X509 queued for non-certificate entries so that the
  // ERR_print_errors_fp after a failed SSL_connect does not report them.
  ERR_clear_error();
  ::closedir(dir);
  return store;
}

// Uses IPv4 and only the first resolved address. The connect is non-blocking so that the wait is
// capped at kConnectMillis; SO_ERROR then gives the real outcome.
int OpenConnection(const char* hostname, int port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(hostname, std::to_string(port).c_str(), &hints, &found) != 0) {
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  bool connected = false;
  if (fd >= 0) {
    if (::connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof(error);
      // A poll timeout returns 0, and a refused connect shows up as a non-zero SO_ERROR; both
      // close the socket.
      connected = ::poll(&p, 1, kConnectMillis) == 1 &&
                  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
  ::freeaddrinfo(found);
  if (!connected) {
    if (fd >= 0) {
      ::close(fd);
    }
    return -1;
  }
  // The socket goes back to blocking for SSL_connect, with reads and writes bounded at 3000/1000 =
  // 3 seconds and 0 microseconds.
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const timeval limit{kConnectMillis / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  return fd;
}

// Takes ownership of `store`: it is freed on failure, otherwise SSL_CTX_set_cert_store hands it to
// the context, which frees it with SSL_CTX_free.
SSL_CTX* InitCTX(const char*, X509_STORE* store) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    X509_STORE_free(store);
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_cert_store(ctx, store);
  // With no verify callback, a chain that does not verify against the store fails SSL_connect.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return ctx;
}

// Returns 0 on every path; the outcome is left to verifyCertsSyslog and the printed messages.
int connectAndCheckOCSPStatus(const char* filebeatHostName, const char* filebeatPort,
                              const char* filebeatTrustPath) {
  getOcspConfigData();
  if (getDoOnlineOCSP() == 0) {
    return 0;
  }
  X509_STORE* store = loadCertsIntoStore(filebeatTrustPath);
  SSL_CTX* ctx = store != nullptr ? InitCTX(filebeatTrustPath, store) : nullptr;
  if (ctx == nullptr) {
    std::printf("Cannot set up a TLS context for %s\n", filebeatHostName);
    return 0;
  }
  // std::atoi turns a non-numeric port into 0.
  const int fd = OpenConnection(filebeatHostName, std::atoi(filebeatPort));
  if (fd < 0) {
    std::printf("Cannot connect to %s:%s\n", filebeatHostName, filebeatPort);
    SSL_CTX_free(ctx);
    return 0;
  }
  SSL* ssl = SSL_new(ctx);
  // SSL_set1_host makes verification also match the host name, and the status type asks the server
  // for a staple. A failure in any setup step skips the connect without an error print.
  if (ssl != nullptr && SSL_set1_host(ssl, filebeatHostName) == 1 &&
      SSL_set_tlsext_status_type(ssl, TLSEXT_STATUSTYPE_ocsp) == 1 && SSL_set_fd(ssl, fd) == 1) {
    if (SSL_connect(ssl) == 1) {
      verifyCertsSyslog(ctx, ssl);
    } else {
      ERR_print_errors_fp(stderr);
    }
  }
  // SSL_free accepts null. SSL_set_fd does not close the socket, so it is closed here, and the
  // context goes last.
  SSL_free(ssl);
  ::close(fd);
  SSL_CTX_free(ctx);
  return 0;
}
