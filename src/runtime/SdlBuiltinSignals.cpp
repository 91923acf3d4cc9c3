// The three signal classes of the runtime itself: start, stop and process-not-existing.
#include "runtime/SdlDumpDataBuffer.h"
#include "runtime/SdlFields.h"
#include "runtime/SdlProcessNE.h"
#include "runtime/SdlProcessStop.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlSystemLog.h"

SdlSignalTypeOf<SdlStartSig> SdlStartSig::myType("Start");
SdlSignalTypeOf<SdlProcessStop> SdlProcessStop::myType("SdlProcessStop");
SdlSignalTypeOf<SdlProcessNE> SdlProcessNE::myType("SdlProcessNE");

unsigned SdlStartSig::traceFlag() { return SdlSystemLog::traceSdlStartStop; }

unsigned SdlProcessStop::traceFlag() { return SdlSystemLog::traceSdlStartStop; }

void SdlProcessStop::dumpData(std::ostringstream& out) {
  out << "NumOfCurrentInstances " << sdlProcessType.sdlProcessTypeData->processInstanceCount.load();
}

unsigned SdlProcessNE::traceFlag() { return SdlSystemLog::traceSdlAdminSigs; }

void SdlProcessNE::dumpData(SdlDumpDataBuffer& line) {
  line.addData("Src: ");
  line.addData(srcSignalName.text());
}

void SdlProcessNE::insert(std::ostringstream& out) { sdlWriteImage(*this, out); }
void SdlProcessNE::extract(std::istringstream& in) { sdlReadImage(*this, in); }

// A name from outside may lack its NUL; the id is this node's id for the name, and an empty name
// (never sent by a runtime) gives 0.
void SdlProcessNE::afterRead() {
  if (srcSignalName.mLen > 0) {
    srcSignalName.mBuffer[srcSignalName.mLen - 1] = '\0';
  }
  srcSignalId =
      srcSignalName.text()[0] != '\0' ? SdlSignalType::getSignalId(srcSignalName.text()) : 0;
}
