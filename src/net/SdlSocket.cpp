// Creation of a connection's socket protocol by name.
#include "net/SdlSocket.h"

#include "net/SdlNetworkService.h"
#include "platform/trace/SDITrace.h"

SdlSocket::SdlSocket(const SdlStringBuffer& protocolName, const SdlProcessId& parent,
                     SdlProcessType type)
    : SdlNetworkBase(type, parent) {
  // When no factory has this name, mSdlSocketProtocol stays empty. getSocketProtocolName then
  // returns "" and getProtocol returns null.
  SdlSocketProtocolFactory* factory =
      SdlNetworkService::getSocketProtocolFactory(protocolName.text());
  if (factory == nullptr) {
    tracef(0x10000, "SdlSocket::SdlSocket factory = NULL %s", protocolName.text());
    return;
  }
  // The new protocol is bound to this socket, and the unique_ptr owns it, so it is destroyed with
  // the socket.
  mSdlSocketProtocol.reset(factory->createCopy(this));
}

SdlSocket::~SdlSocket() = default;

const char* SdlSocket::getSocketProtocolName() const {
  return mSdlSocketProtocol ? mSdlSocketProtocol->getSocketProtocolName() : "";
}
