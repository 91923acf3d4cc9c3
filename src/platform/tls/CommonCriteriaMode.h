// Whether the host runs in common-criteria mode, which turns on the certificate-authority walk
// and strict OCSP answers of the remote syslog's TLS checks. The platform's crypto build
// reported it through FIPS_cc_mode(); here the owner of the process sets it. Any thread.
#pragma once

// Non-zero exactly when common-criteria mode is on.
int FIPS_cc_mode();
void setCommonCriteriaMode(bool on);
