// One listening TLS socket: builds its TLS server context from the listen request (certificate
// and key pairs, cipher list, trusted authorities, revocation list, peer verification or SRP),
// then listens and accepts like the TCP listener; every accepted socket becomes an
// SdlSSLTCPConnection in the server role sharing the listener's context. Queue-reader thread;
// the SRP records are class-wide under srpMutex.
#pragma once

#include <openssl/ssl.h>

#include <map>
#include <mutex>

#include "net/SdlListenerBase.h"
#include "net/SdlSSLContext.h"

struct SRP_VBASE_st;
struct SRP_user_pwd_st;

class SdlSSLTCPListener : public SdlListenerBase {
 public:
  using TransientUserCallback = bool (*)(const char* login, char* password, size_t size);

  SdlSSLTCPListener(const SdlProcessId& parent, const SdlProcessId& owner);
  ~SdlSSLTCPListener() override;
  static SdlProcessId create(const SdlProcessId& parentPid, const SdlProcessId& ownerPid);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  void createConnection(const int& handle, const ACE_INET_Addr& remoteAddr,
                        const ACE_INET_Addr& localAddr) override;
  void createConnection(const int&, const ACE_INET_Addr&, const ACE_INET_Addr&, const char*,
                        int) override {}

  bool InitContext(SdlListenReq& req);
  void wfListenReq_SSLListenReq(SdlSignal& signal);
  void wfCloseAck_SSLCloseAck(SdlSignal& signal);

  static int verify_cb(int preverified, X509_STORE_CTX* ctx);
  static int GetServerPrivateKeyPhrase(char* buf, int size, int rwflag, void* pass);
  bool LoadCertificateRevocationList(SSL_CTX* ctx, const char* file);

  // SRP records by listener instance number (deprecated OpenSSL calls, all in SdlSSLSrp.cpp).
  static bool CreateSRPRec(unsigned index, const char* vfile, const char* userseed,
                           TransientUserCallback callback);
  static void DeleteSRPRec(unsigned index);
  // A new reference the caller frees with SRP_user_pwd_free, or null.
  static SRP_user_pwd_st* GetSRPUser(unsigned index, const char* login);
  static bool GetTransientUser(unsigned index, const char* login, char* pwd, size_t size);
  // Sets the context up for SRP with this listener's record; false when the library refuses.
  static bool setSRPServer(SSL_CTX* ctx, unsigned index);

  static SdlProcessType myType;
  static SdlStateMachine<SdlSSLTCPListener> FSM;
  static bool mInitialized;

  SdlSSLContext mSSLContext;

 private:
  void failListen(SdlListenReq& req);
  bool loadPairs(SdlListenReq& req);

  // Filled and cleansed within one InitContext (queue-reader thread only).
  static char m_szPassphrase[512];
};
