// Registration and trace text of the certificate-read request.
#include "net/SdlTCPCertReadReq.h"

#include <string>

SdlSignalTypeOf<SdlTCPCertReadReq> SdlTCPCertReadReq::myType{"SdlTCPCertReadReq"};

void SdlTCPCertReadReq::dumpData(SdlDumpDataBuffer& line) {
  line.addData(std::string("NumOfCurrentInstances ") +
               std::to_string(sdlProcessType.sdlProcessTypeData->processInstanceCount.load()));
}
