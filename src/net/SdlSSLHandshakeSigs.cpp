// Registration of the handshake signals and the certificate-information image.
#include "net/SdlSSLHandshakeSigs.h"

// Each signal type is registered once, during static initialisation, under its class name.
SdlSignalTypeOf<SdlHandshakeTimer> SdlHandshakeTimer::myType{"SdlHandshakeTimer"};
SdlSignalTypeOf<SdlHandshakeCompleteInd> SdlHandshakeCompleteInd::myType{"SdlHandshakeCompleteInd"};
SdlSignalTypeOf<SdlHandshakeErrInd> SdlHandshakeErrInd::myType{"SdlHandshakeErrInd"};
SdlSignalTypeOf<SdlCertificateInfo> SdlCertificateInfo::myType{"SdlCertificateInfo"};

// The dump line shows the subject, cipher and SRP user; the certificate itself is not dumped.
void SdlCertificateInfo::dumpData(SdlDumpDataBuffer& line) {
  line.addData(" X509Name: " + x509Name + " Cipher: " + cipher + " SRP User: " + srpUser);
}
