// Post-handshake certificate checks of the remote syslog: settings, trust store, CA walk and
// OCSP query. An OCSP answer counts only when its signature verifies against the trust store.
#include "platform/tls/TlsHelper.h"

#include <dirent.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/err.h>
#include <openssl/http.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/PlatformPath.h"
#include "platform/tls/CommonCriteriaMode.h"

namespace {

// Process-wide settings: written only under the remote syslog's class-wide send mutex.
int isCcEnabled = 0;
// Each flag is 0 or 1. getOcspConfigData sets the OCSP ones from the settings file and
// tlsHelperInit sets the common-criteria and stapling ones; a setting missing from the file keeps
// its earlier value.
int isOcspEnabled = 0;
int doOnLineOCSP = 0;
int isOcspRevocationEnabled = 0;
int doStapleRespCheck = 0;
// Empty means no configured responder, and extendedVerifyCerts then asks the URLs in the
// certificate. snprintf cuts a longer setting to 499 characters.
char ocspConfiguredUrl[kOcspUrlSize] = {};
// Folder of the links storeResponse makes, one per certificate serial, passed through platformPath
// before use.
const char* const OCSPFilePath = "/usr/local/platform/.security/ocspres/";
const char* const ocspFileExtn = ".ocsp";

// One budget of select waits is shared by the connect phase and the answer phase of sendRequest: a
// connect that needed 3 waits leaves 8 for the answer.
constexpr int kMaxWaits = 11;

// Carries the OpenSSL free function in the type, so each smart pointer below frees with the
// matching call and stores no function pointer.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ResponsePtr = std::unique_ptr<OCSP_RESPONSE, Deleter<OCSP_RESPONSE, OCSP_RESPONSE_free>>;
using BasicPtr = std::unique_ptr<OCSP_BASICRESP, Deleter<OCSP_BASICRESP, OCSP_BASICRESP_free>>;
using RequestPtr = std::unique_ptr<OCSP_REQUEST, Deleter<OCSP_REQUEST, OCSP_REQUEST_free>>;
using HttpCtxPtr =
    std::unique_ptr<OSSL_HTTP_REQ_CTX, Deleter<OSSL_HTTP_REQ_CTX, OSSL_HTTP_REQ_CTX_free>>;

void freeString(char* text) { OPENSSL_free(text); }
using OsslString = std::unique_ptr<char, Deleter<char, freeString>>;

// Frees the stack and drops one reference of each certificate in it, matching X509_chain_up_ref
// and the extra reference taken on a pushed issuer.
void freeCertStack(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }

bool same(const xmlChar* name, const char* text) {
  return xmlStrcmp(name, reinterpret_cast<const xmlChar*>(text)) == 0;
}

// The last non-empty "ParamValue" text of one setting element, if any.
bool paramValue(xmlNode* setting, std::string& value) {
  bool found = false;
  for (xmlNode* child = setting->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || !same(child->name, "ParamValue")) {
      continue;
    }
    // xmlNodeGetContent returns a copy of the text or null, freed on every pass. An empty text
    // does not replace a value found earlier, and when nothing is found `value` stays as it was.
    xmlChar* text = xmlNodeGetContent(child);
    if (text != nullptr && text[0] != '\0') {
      value = reinterpret_cast<const char*>(text);
      found = true;
    }
    xmlFree(text);
  }
  return found;
}

// The first certificate of the store whose subject is `name` and that issued `cert`.
X509* issuerByName(X509_STORE* store, X509* cert) {
  StoreCtxPtr context(X509_STORE_CTX_new());
  if (!context) {
    std::printf("\nFailed to allocate STORE context");
    return nullptr;
  }
  if (X509_STORE_CTX_init(context.get(), store, cert, nullptr) != 1) {
    std::printf("\nError initialising X509 store");
    return nullptr;
  }
  // The lookup returns a new object that must be freed. Its certificate is only borrowed, hence
  // the extra reference taken before the object is freed.
  X509_OBJECT* object =
      X509_STORE_CTX_get_obj_by_subject(context.get(), X509_LU_X509, X509_get_issuer_name(cert));
  if (object == nullptr) {
    return nullptr;
  }
  X509* candidate = X509_OBJECT_get0_X509(object);
  X509* found = nullptr;
  // Only the first certificate with the matching subject is tried. If X509_check_issued finds it
  // did not issue cert, for example because it has another key, the result is null and no second
  // candidate is looked for.
  if (candidate != nullptr && X509_check_issued(candidate, cert) == X509_V_OK) {
    X509_up_ref(candidate);
    found = candidate;
  }
  X509_OBJECT_free(object);
  return found;
}

// Waits at most `millis` for `fd` to become readable or writable.
int waitFor(int fd, bool forRead, int millis) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  // The wait goes in the microseconds field, so 30 becomes 30000 microseconds. select returns
  // above 0 when ready, 0 on timeout and -1 on error.
  timeval limit{0, millis * 1000};
  return ::select(fd + 1, forRead ? &set : nullptr, forRead ? nullptr : &set, nullptr, &limit);
}

// Writes the DER answer to fileName and points a link named by the certificate's serial in hex at
// it. Nothing is written when there is no file name or the encoding is empty.
void storeResponse(OCSP_RESPONSE* response, X509* cert, const char* fileName) {
  if (fileName == nullptr) {
    return;
  }
  unsigned char* der = nullptr;
  const int length = i2d_OCSP_RESPONSE(response, &der);
  // O_NOFOLLOW refuses to write through a link at fileName, and O_TRUNC replaces an earlier
  // answer.
  const int fd = length > 0
                     ? ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)
                     : -1;
  if (fd >= 0) {
    const bool written = ::write(fd, der, length) == length;
    ::close(fd);
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get_serialNumber(cert), nullptr);
    char* hex = serial != nullptr ? BN_bn2hex(serial) : nullptr;
    if (written && hex != nullptr) {
      // The old link is removed first because symlink fails when the name exists. The link is made
      // only after the whole answer was written.
      const std::string link = platform::platformPath(OCSPFilePath) + hex + ocspFileExtn;
      ::unlink(link.c_str());
      if (::symlink(fileName, link.c_str()) != 0) {
        std::printf("cannot link %s\n", link.c_str());
      }
    }
    OPENSSL_free(hex);
    BN_free(serial);
  }
  OPENSSL_free(der);
}

}  // namespace

int getCcEnabled() { return isCcEnabled; }
int getDoOnlineOCSP() { return doOnLineOCSP; }
int getStapleRespCheck() { return doStapleRespCheck; }

// Any non-zero switch value reads as 1.
int isCommonCriteriaModeEnabled() { return FIPS_cc_mode() != 0 ? 1 : 0; }

// Returns 1 only when the file exists, parses and has a CertificateMonitor root. Each setting is
// matched by its element name, and any value but exactly "No" (so "no" too) turns a switch on.
int getOcspConfigData() {
  const std::string path = platform::platformPath(kCertMonitorConfigFile);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return 0;
  }
  // No network access and no entity expansion for a local settings file.
  xmlDoc* document =
      xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (document == nullptr) {
    return 0;
  }
  xmlNode* root = xmlDocGetRootElement(document);
  if (root == nullptr || !same(root->name, "CertificateMonitor")) {
    xmlFreeDoc(document);
    return 0;
  }
  for (xmlNode* setting = root->children; setting != nullptr; setting = setting->next) {
    std::string value;
    if (setting->type != XML_ELEMENT_NODE || !paramValue(setting, value)) {
      continue;
    }
    if (same(setting->name, "OCSPUri")) {
      std::snprintf(ocspConfiguredUrl, sizeof(ocspConfiguredUrl), "%s", value.c_str());
    } else if (same(setting->name, "OCSPRevocationcheck")) {
      isOcspRevocationEnabled = value == "No" ? 0 : 1;
    } else if (same(setting->name, "OCSPEnabled")) {
      isOcspEnabled = value == "No" ? 0 : 1;
      // Online queries follow OCSPEnabled: they are on exactly when it is.
      doOnLineOCSP = isOcspEnabled;
    }
  }
  xmlFreeDoc(document);
  return 1;
}

// Common-criteria mode is read again on every call. The trust store is rebuilt only when the
// settings file was read and has OCSP on, and the stapling check is reset to off each time.
void tlsHelperInit(SSL_CTX* ctx, const char* CAFile, const char* CAPath) {
  isCcEnabled = isCommonCriteriaModeEnabled();
  if (getOcspConfigData() == 1 && isOcspEnabled == 1) {
    init_X509_store(ctx, CAFile, CAPath);
  }
  doStapleRespCheck = 0;
}

// Builds a new store from the folder and replaces the context's store with it only on success; the
// context then owns it. On an early failure the new store is freed and the context keeps its old
// one.
int init_X509_store(SSL_CTX* ctx, const char*, const char* CAPath) {
  StorePtr store(X509_STORE_new());
  if (!store) {
    std::printf("error intializing store");
    return 0;
  }
  // CAPath must end in "/" because file names are appended to it directly; a null CAPath opens ""
  // and fails.
  const std::string folder = CAPath != nullptr ? CAPath : "";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    std::printf("Could not open current directory");
    return 0;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Only names ending in exactly ".pem" are read, so "ca.PEM" or "ca.pem.bak" is skipped.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || name.substr(dot) != ".pem") {
      continue;
    }
    BioPtr file(BIO_new_file((folder + name).c_str(), "r"));
    if (!file) {
      std::printf("BIO new failed with error");
      ::closedir(dir);
      return 0;
    }
    // A file without a readable certificate is skipped. The store takes its own reference, so the
    // pointer frees only this one.
    X509Ptr cert(PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr));
    if (cert) {
      X509_STORE_add_cert(store.get(), cert.get());
    }
  }
  ::closedir(dir);
  SSL_CTX_set_cert_store(ctx, store.release());
  return 0;
}

// Checks nothing when both switches are off. The peer certificate is a new reference and the chain
// is borrowed; no answer is written to a file.
int verifyCertsSyslog(SSL_CTX* ctx, SSL* ssl) {
  if (isCcEnabled == 0 && isOcspEnabled == 0) {
    return 1;
  }
  X509Ptr peer(SSL_get1_peer_certificate(ssl));
  return extendedVerifyCerts(SSL_CTX_get_cert_store(ctx), peer.get(), SSL_get_peer_cert_chain(ssl),
                             0, nullptr);
}

X509* getCertificateIssuerName(X509_STORE* store, X509* cert) {
  if (store == nullptr) {
    std::printf("\n Certificate - store is NULL");
  }
  return issuerByName(store, cert);
}

// Walks from the issuer up through the store. Each CA needs a basic-constraints extension with CA
// set and OpenSSL's CA flag, and the walk accepts only on reaching a self-signed certificate
// within 32 steps.
int basicConstraintValidation(X509* issuer_in_chain, X509_STORE* st) {
  X509Ptr current(issuer_in_chain);
  // The extra reference lets `current` free the caller's certificate like every later one without
  // taking away the caller's own reference.
  X509_up_ref(issuer_in_chain);
  // Bounded: a chain longer than this is not a chain this check accepts.
  for (int depth = 0; depth < 32; ++depth) {
    BASIC_CONSTRAINTS* constraints = static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(current.get(), NID_basic_constraints, nullptr, nullptr));
    if (constraints == nullptr) {
      std::printf("BS NULL\n");
      return 0;
    }
    const bool ca = constraints->ca != 0;
    BASIC_CONSTRAINTS_free(constraints);
    if (!ca) {
      std::printf("BS CA NULL\n");
      return 0;
    }
    if ((X509_get_extension_flags(current.get()) & EXFLAG_CA) == 0) {
      std::printf("CA set to False\n");
      return 0;
    }
    std::printf("CA set to True\n");
    // Each step asks the store, not the peer's chain, so a CA missing from the trust store ends
    // the walk with 0.
    X509Ptr above(issuerByName(st, current.get()));
    if (!above) {
      // The walk ends without an anchor above this CA: not a chain to trust.
      return 0;
    }
    if (X509_cmp(above.get(), current.get()) == 0) {
      return 1;  // self-signed: the walk reached its root
    }
    current = std::move(above);
  }
  return 0;
}

// Adds one certificate id to *req, creating the request when it is null. On failure a request made
// here stays in *req for the caller to free.
int prepareRequest(OCSP_REQUEST** req, X509* cert, const EVP_MD* cert_id_md, X509* issuer,
                   STACK_OF(OCSP_CERTID) * ids) {
  if (*req == nullptr) {
    *req = OCSP_REQUEST_new();
    if (*req == nullptr) {
      std::printf("Error Creating OCSP request\n");
      return 0;
    }
  }
  OCSP_CERTID* id = nullptr;
  // With an issuer, the id hashes the issuer's name and key. Without one, the authority key
  // identifier of cert stands in for the issuer key hash, and a certificate that has neither gives
  // no id.
  if (issuer != nullptr) {
    id = OCSP_cert_to_id(cert_id_md, cert, issuer);
  } else {
    AUTHORITY_KEYID* akid = static_cast<AUTHORITY_KEYID*>(
        X509_get_ext_d2i(cert, NID_authority_key_identifier, nullptr, nullptr));
    if (akid != nullptr && akid->keyid != nullptr) {
      std::string hex;
      for (int i = 0; i < ASN1_STRING_length(akid->keyid); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof(byte), "%02X", ASN1_STRING_get0_data(akid->keyid)[i]);
        hex += byte;
      }
      std::printf("Authority Key Id: %s\n", hex.c_str());
      id = OCSP_cert_id_new(cert_id_md, X509_get_issuer_name(cert), akid->keyid,
                            X509_get_serialNumber(cert));
      std::printf("Created ocsp id %s issuer-key-hash\n", id != nullptr ? "OK" : "ERR");
    }
    AUTHORITY_KEYID_free(akid);
  }
  if (id == nullptr || (ids != nullptr && sk_OCSP_CERTID_push(ids, id) == 0)) {
    OCSP_CERTID_free(id);
    std::printf("Error Creating OCSP request\n");
    return 0;
  }
  // The request takes ownership of what it is given, so when an ids stack keeps the id the request
  // gets a copy.
  OCSP_CERTID* forRequest = ids != nullptr ? OCSP_CERTID_dup(id) : id;
  if (OCSP_request_add0_id(*req, forRequest) == nullptr) {
    OCSP_CERTID_free(forRequest);
    std::printf("Error Creating OCSP request\n");
    return 0;
  }
  return 1;
}

// Plain HTTP only: a non-zero use_ssl gives null. The socket is non-blocking, and every stall
// waits at most req_timeout through waitFor.
OCSP_RESPONSE* sendRequest(OCSP_REQUEST* req, const char* host, const char* path, const char* port,
                           int use_ssl, int req_timeout) {
  if (use_ssl != 0) {
    return nullptr;
  }
  BioPtr connection(BIO_new_connect(host));
  if (!connection) {
    return nullptr;
  }
  BIO_set_conn_port(connection.get(), port);
  BIO_set_nbio(connection.get(), 1);
  int waits = 0;
  int connected = BIO_do_connect(connection.get());
  // A connect still in progress is retried once the socket is writable. A non-retryable error, no
  // socket, a timeout or a used-up budget gives null.
  while (connected <= 0) {
    int fd = -1;
    if (!BIO_should_retry(connection.get()) || BIO_get_fd(connection.get(), &fd) < 0 ||
        ++waits > kMaxWaits || waitFor(fd, false, req_timeout) <= 0) {
      std::printf("Error querying OCSP responder\n");
      return nullptr;
    }
    connected = BIO_do_connect(connection.get());
  }
  HttpCtxPtr context(OSSL_HTTP_REQ_CTX_new(connection.get(), connection.get(), 0));
  // Sets up a POST of the DER request to the path, expecting an ASN.1 answer and no keep-alive.
  if (!context || !OSSL_HTTP_REQ_CTX_set_request_line(context.get(), 1, nullptr, nullptr, path) ||
      !OSSL_HTTP_REQ_CTX_add1_header(context.get(), "Host", host) ||
      !OSSL_HTTP_REQ_CTX_set_expected(context.get(), nullptr, 1, 0, 0) ||
      !OSSL_HTTP_REQ_CTX_set1_req(context.get(), "application/ocsp-request",
                                  ASN1_ITEM_rptr(OCSP_REQUEST),
                                  reinterpret_cast<const ASN1_VALUE*>(req))) {
    std::printf("Error querying OCSP responder\n");
    return nullptr;
  }
  for (; waits < kMaxWaits; ++waits) {
    ASN1_VALUE* response = nullptr;
    // nbio_d2i returns 1 with the decoded answer, -1 when it must wait for the socket, and 0 on
    // failure.
    const int state =
        OSSL_HTTP_REQ_CTX_nbio_d2i(context.get(), &response, ASN1_ITEM_rptr(OCSP_RESPONSE));
    if (state == 1) {
      return reinterpret_cast<OCSP_RESPONSE*>(response);
    }
    int fd = -1;
    if (state != -1 || BIO_get_fd(connection.get(), &fd) < 0) {
      break;
    }
    // Waits for reading or writing as the BIO asks. A timeout or a real select error stops the
    // loop; an interrupted select sleeps 2 seconds and tries again within the budget.
    const int ready = waitFor(fd, BIO_should_read(connection.get()) != 0, req_timeout);
    if (ready == 0 || (ready < 0 && errno != EINTR)) {
      break;
    }
    if (ready < 0) {
      ::sleep(2);
    }
  }
  std::printf("Error querying OCSP responder\n");
  return nullptr;
}

// Returns 0 for good, 1 for revoked, and -1 for any other status or when the answer cannot be
// checked.
int parseResponse(X509_STORE* st, STACK_OF(X509) * sk, X509* issuer, OCSP_RESPONSE* resp) {
  BasicPtr basic(OCSP_response_get1_basic(resp));
  if (!basic) {
    return -1;
  }
  const STACK_OF(X509)* included = OCSP_resp_get0_certs(basic.get());
  // In common-criteria mode, when the answer carries certificates, the last of them must allow
  // OCSP signing; an answer without certificates skips this test.
  if (sk_X509_num(included) > 0 && isCcEnabled != 0) {
    X509* responder = sk_X509_value(included, sk_X509_num(included) - 1);
    if ((X509_get_extension_flags(responder) & EXFLAG_XKUSAGE) != 0 &&
        (X509_get_extended_key_usage(responder) & XKU_OCSP_SIGN) != 0) {
      std::printf("OCSP signing extended key usage set.. certificate delegation OK\n");
    } else {
      std::printf("OCSP Signing extendend key usage not set\n");
      return -1;
    }
  }
  // The signer is looked for among the peer's chain and the issuer as well as the response's
  // own certificates; an answer whose signature does not verify is never taken.
  std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertStack>> signers(
      sk != nullptr ? X509_chain_up_ref(sk) : sk_X509_new_null());
  // The issuer gets its own reference so that freeing the stack drops it along with the chain's
  // copies.
  if (!signers || (issuer != nullptr &&
                   (X509_up_ref(issuer) == 0 || sk_X509_push(signers.get(), issuer) == 0))) {
    return -1;
  }
  // With flags 0, the signature must verify against a signer found among these certificates, and
  // that signer must chain to the store.
  if (OCSP_basic_verify(basic.get(), signers.get(), st, 0) <= 0) {
    std::printf("OCSP response verification failed\n");
    return -1;
  }
  int status = -1;
  for (int i = 0; i < OCSP_resp_count(basic.get()); ++i) {
    const int one =
        OCSP_single_get0_status(OCSP_resp_get0(basic.get(), i), nullptr, nullptr, nullptr, nullptr);
    // With several single answers the last one decides, and no answers leave -1. For example, good
    // then revoked gives 1.
    status = one == V_OCSP_CERTSTATUS_GOOD ? 0 : one == V_OCSP_CERTSTATUS_REVOKED ? 1 : -1;
  }
  return status;
}

// Sends *req to one responder URL and returns parseResponse's status. It returns -1 when the URL
// does not parse, uses https, gets no answer or gets a responder error.
int parseAndQueryOcspUrl(X509_STORE* st, STACK_OF(X509) * sk, X509* cert, X509* issuer,
                         const char* ocsp_url, OCSP_REQUEST** req, int writeResponseToFile,
                         const char* fileName) {
  char* host = nullptr;
  char* port = nullptr;
  char* path = nullptr;
  int useSsl = 0;
  if (OSSL_HTTP_parse_url(ocsp_url, &useSsl, nullptr, &host, &port, nullptr, &path, nullptr,
                          nullptr) != 1) {
    return -1;
  }
  // The parsed parts are OpenSSL allocations, freed by these holders on every return.
  OsslString hostHolder(host), portHolder(port), pathHolder(path);
  if (useSsl != 0) {
    return -1;
  }
  // 30 is the milliseconds of each single wait inside sendRequest, not a total.
  ResponsePtr response(sendRequest(*req, host, path, port, 0, 30));
  if (!response) {
    return -1;
  }
  // The answer is stored before its status is checked, so a responder's error answer is written
  // too when asked.
  if (writeResponseToFile != 0) {
    storeResponse(response.get(), cert, fileName);
  }
  if (OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    return -1;
  }
  return parseResponse(st, sk, issuer, response.get());
}

// 1 accepts, 0 rejects. A revoked answer rejects in both modes. Outside common-criteria mode every
// other failure to reach a verdict accepts; in it, a missing issuer, a failed walk, a failed
// request or an unknown status rejects.
int extendedVerifyCerts(X509_STORE* st, X509* cert, STACK_OF(X509) * sk, int writeResponseToFile,
                        const char* fileName) {
  if (isCcEnabled == 0 && isOcspEnabled == 0) {
    return 1;
  }
  if (cert == nullptr) {
    // Without a peer certificate the first of the chain is checked. It is borrowed and not freed
    // here.
    cert = sk_X509_num(sk) > 0 ? sk_X509_value(sk, 0) : nullptr;
    if (cert == nullptr) {
      return 0;
    }
  }
  X509Ptr issuer(getCertificateIssuerName(st, cert));
  if (!issuer) {
    return isCcEnabled != 0 ? 0 : 1;
  }
  if (isCcEnabled != 0 && basicConstraintValidation(issuer.get(), st) == 0) {
    return 0;
  }
  if (isOcspEnabled == 0) {
    return 1;
  }
  OCSP_REQUEST* raw = nullptr;
  if (prepareRequest(&raw, cert, EVP_sha1(), issuer.get(), nullptr) == 0) {
    OCSP_REQUEST_free(raw);
    return isCcEnabled != 0 ? 0 : 1;
  }
  // From here the pointer owns the request; raw is passed on only to be read.
  RequestPtr request(raw);
  int status = 0;
  // A configured URL replaces those in the certificate and is asked once. Otherwise the
  // certificate's URLs are tried in order until one gives good or revoked.
  if (ocspConfiguredUrl[0] != '\0') {
    status = parseAndQueryOcspUrl(st, sk, cert, issuer.get(), ocspConfiguredUrl, &raw,
                                  writeResponseToFile, fileName);
  } else {
    // With no OCSP URL in the certificate the stack is null and its count is below 1, so status
    // stays 0, which accepts.
    STACK_OF(OPENSSL_STRING)* urls = X509_get1_ocsp(cert);
    for (int i = 0; i < sk_OPENSSL_STRING_num(urls); ++i) {
      status = parseAndQueryOcspUrl(st, sk, cert, issuer.get(), sk_OPENSSL_STRING_value(urls, i),
                                    &raw, writeResponseToFile, fileName);
      if (status != -1) {
        break;
      }
    }
    X509_email_free(urls);
  }
  // Status 0 (good) accepts, 1 (revoked) rejects, and -1 rejects only in common-criteria mode.
  if (status == 0) {
    return 1;
  }
  if (status == 1) {
    return 0;
  }
  return isCcEnabled != 0 ? 0 : 1;
}
