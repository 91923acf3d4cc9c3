// Registration and trace text of the link signals.
#include "net/SdlLinkSigs.h"

#include <cstdio>
#include <cstring>

// Each signal type is named here; the five timers are marked TimerEvent, while ISV and OOS take
// the default kind.
SdlSignalTypeOf<SdlLinkISV> SdlLinkISV::myType{"SdlLinkISV"};
SdlSignalTypeOf<SdlLinkOOS> SdlLinkOOS::myType{"SdlLinkOOS"};
SdlSignalTypeOf<SdlListenTimer> SdlListenTimer::myType{"SdlListenTimer", SdlSignalType::TimerEvent};
SdlSignalTypeOf<SdlPollReqTimer> SdlPollReqTimer::myType{"SdlPollReqTimer",
                                                         SdlSignalType::TimerEvent};
SdlSignalTypeOf<SdlLinkDoSTimer> SdlLinkDoSTimer::myType{"SdlLinkDoSTimer",
                                                         SdlSignalType::TimerEvent};
SdlSignalTypeOf<SdlReConnectTimer> SdlReConnectTimer::myType{"SdlReConnectTimer",
                                                             SdlSignalType::TimerEvent};
SdlSignalTypeOf<SdlGetHostByNameTimer> SdlGetHostByNameTimer::myType{"SdlGetHostByNameTimer",
                                                                     SdlSignalType::TimerEvent};

template <class S>
void SdlLinkStatusSig<S>::dumpData(SdlDumpDataBuffer& line) {
  // The first four bytes of each id are copied raw, so the hex text follows the host's byte order;
  // the 18 characters fit in text.
  unsigned char bytes[8];
  std::memcpy(bytes, &sdlLinkId.nodeId, 4);
  std::memcpy(bytes + 4, &sdlLinkId.appId, 4);
  char text[32];
  std::snprintf(text, sizeof text, " %02x%02x%02x%02x %02x%02x%02x%02x", bytes[0], bytes[1],
                bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
  line.addData(text);
}

// Explicit instantiations, since dumpData is defined only in this file; other users of
// SdlLinkStatusSig would lack it at link time.
template class SdlLinkStatusSig<SdlLinkISV>;
template class SdlLinkStatusSig<SdlLinkOOS>;
