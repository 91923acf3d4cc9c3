// The checks made after the remote syslog's TLS handshake: in common-criteria mode every CA
// above the server certificate must be marked as a CA, and when the platform's certificate
// monitor has OCSP on, the server certificate's status is asked of an OCSP responder. Settings
// come from "/usr/local/platform/conf/certMonitorConfig.xml" (libxml2). Process-wide settings
// without a lock: the remote syslog calls these only under its class-wide send mutex.
#pragma once

#include <openssl/ocsp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <ctime>

inline constexpr const char* kCertMonitorConfigFile =
    "/usr/local/platform/conf/certMonitorConfig.xml";
inline constexpr int kOcspUrlSize = 500;
inline constexpr const char* kOcspFilePath = "/usr/local/platform/.security/ocspres/";
inline constexpr const char* kOcspFileExtn = ".ocsp";
inline constexpr int kOcspDerSize = 100000;

// The stapling state a TLS server hands to cert_status_cb: the stored OCSP responses of its
// RSA and EC certificates, read again once a minute.
struct OCSPStapleData {
  std::time_t ocspFileReadTime = 0;
  int ocspRSAFileReadOnce = 0;
  char ocspRSAFileName[kOcspUrlSize] = {};
  unsigned char ocspRSADERData[kOcspDerSize] = {};
  int ocspRSADERDataSize = 0;
  int ocspECFileReadOnce = 0;
  char ocspECFileName[kOcspUrlSize] = {};
  unsigned char ocspECDERData[kOcspDerSize] = {};
  int ocspECDERDataSize = 0;
};

// Refreshes the settings and, with OCSP on, rebuilds the context's trust store from the
// ".pem" files of the folder CAPath (a platform path ending in "/"; CAFile is not used).
void tlsHelperInit(SSL_CTX* ctx, const char* CAFile, const char* CAPath);
// 1 accept, 0 reject.
int verifyCertsSyslog(SSL_CTX* ctx, SSL* ssl);

// The steps behind them.
int getOcspConfigData();
int isCommonCriteriaModeEnabled();
int init_X509_store(SSL_CTX* ctx, const char* CAFile, const char* CAPath);
int extendedVerifyCerts(X509_STORE* st, X509* cert, STACK_OF(X509) * sk, int writeResponseToFile,
                        const char* fileName);
// The issuer of `cert` from `store` (a new reference the caller frees), or null.
X509* getCertificateIssuerName(X509_STORE* store, X509* cert);
int basicConstraintValidation(X509* issuer_in_chain, X509_STORE* st);
int prepareRequest(OCSP_REQUEST** req, X509* cert, const EVP_MD* cert_id_md, X509* issuer,
                   STACK_OF(OCSP_CERTID) * ids);
// OCSP status: 0 good, 1 revoked, -1 unknown.
int parseAndQueryOcspUrl(X509_STORE* st, STACK_OF(X509) * sk, X509* cert, X509* issuer,
                         const char* ocsp_url, OCSP_REQUEST** req, int writeResponseToFile,
                         const char* fileName);
OCSP_RESPONSE* sendRequest(OCSP_REQUEST* req, const char* host, const char* path, const char* port,
                           int use_ssl, int req_timeout);
int parseResponse(X509_STORE* st, STACK_OF(X509) * sk, X509* issuer, OCSP_RESPONSE* resp);

// Stapling and stand-alone checks (not on the remote syslog's road).
// OCSP status callback of a TLS server: staples the stored response of its certificate; 0.
int cert_status_cb(SSL* s, void* args);
void setOCSPStapleData(SSL* ssl, OCSPStapleData* pOCSPSD, int keyType, const char* fileName);
void readFiles(OCSPStapleData* pOCSPSD);
double elapsedMinutes(const OCSPStapleData* pOCSPSD);
// OCSP status callback of a TLS client: 1 accept, 0 reject.
int ocsp_resp_cb(SSL* s, void* args);
// Connects to the host, asks for a stapled response and runs the checks; always 0.
int connectAndCheckOCSPStatus(const char* filebeatHostName, const char* filebeatPort,
                              const char* filebeatTrustPath);
X509_STORE* loadCertsIntoStore(const char* path);
int OpenConnection(const char* hostname, int port);
SSL_CTX* InitCTX(const char* path, X509_STORE* store);

int getCcEnabled();
int getDoOnlineOCSP();
int getStapleRespCheck();
