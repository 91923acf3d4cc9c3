// Base of every connection process: the addresses, correlator and owner of one open socket and
// the socket protocol that gives its bytes a meaning (created by name from the network
// service's factories, owned here). The protocol calls back the initiate operations, which the
// connection base implements. Network service queue-reader thread only.
#pragma once

#include <memory>

#include "net/FileRange.h"
#include "net/OpenedFile.h"
#include "net/SdlNetworkBase.h"
#include "net/SdlSocketProtocol.h"
#include "runtime/SdlDataBuffer.h"

class SdlSocket : public SdlNetworkBase {
 public:
  SdlSocket(const SdlStringBuffer& protocolName, const SdlProcessId& parent, SdlProcessType type);
  ~SdlSocket() override;

  virtual bool initiateRead(int numberBytes, bool allowPartialRead, int maxMsgLength) = 0;
  virtual bool initiateWrite(const char* buffer, int numberBytes) = 0;
  virtual bool initiateWrite(const char* buffer, int numberBytes, const sockaddr_storage* addr,
                             unsigned addrLen) = 0;
  // Sends the range of `opened` when given, else of the file opened at `filePath`.
  virtual bool initiateSendfile(const char* filePath, const SharedOpenedFile& opened, int& error,
                                FileRange& range, unsigned offset) = 0;
  // The header of a sendfile: the file follows at once, so a socket may hold the header back
  // to send both together.
  virtual bool initiateHeaderWrite(const char* buffer, int numberBytes) {
    return initiateWrite(buffer, numberBytes);
  }
  virtual void initiateClose(int error) = 0;

  const SdlProcessId& getOwnerPid() const { return mOwnerPid; }
  unsigned getAppCorrId() const { return mAppCorr; }
  const char* getLocalIPAddress() const { return mLocalIPAddress.text(); }
  unsigned getLocalPort() const { return mLocalPort; }
  const char* getPeerIPAddress() const { return mPeerIPAddress.text(); }
  unsigned getPeerPort() const { return mPeerPort; }
  const char* getSocketProtocolName() const;
  SdlSocketProtocol* getProtocol() const { return mSdlSocketProtocol.get(); }

  SdlStringBuffer mLocalIPAddress;
  unsigned mLocalPort = 0;
  SdlStringBuffer mPeerIPAddress;
  unsigned mPeerPort = 0;
  unsigned mAppCorr = 0;
  SdlProcessId mOwnerPid;
  std::unique_ptr<SdlSocketProtocol> mSdlSocketProtocol;
};
