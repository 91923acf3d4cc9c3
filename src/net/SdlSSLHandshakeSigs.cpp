// Registration of the handshake signals and the certificate-information image.
#include "net/SdlSSLHandshakeSigs.h"

SdlSignalTypeOf<SdlHandshakeTimer> SdlHandshakeTimer::myType{"SdlHandshakeTimer"};
SdlSignalTypeOf<SdlHandshakeCompleteInd> SdlHandshakeCompleteInd::myType{"SdlHandshakeCompleteInd"};
SdlSignalTypeOf<SdlHandshakeErrInd> SdlHandshakeErrInd::myType{"SdlHandshakeErrInd"};
SdlSignalTypeOf<SdlCertificateInfo> SdlCertificateInfo::myType{"SdlCertificateInfo"};

void SdlCertificateInfo::dumpData(SdlDumpDataBuffer& line) {
  line.addData(" X509Name: " + x509Name + " Cipher: " + cipher + " SRP User: " + srpUser);
}

void SdlCertificateInfo::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlStringBuffer(x509Name.c_str()).insert(out);
  SdlStringBuffer(cipher.c_str()).insert(out);
}

void SdlCertificateInfo::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  SdlStringBuffer name;
  SdlStringBuffer suite;
  name.extract(in);
  suite.extract(in);
  x509Name = name.text();
  cipher = suite.text();
}
