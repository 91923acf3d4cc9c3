// The XML configuration file of the device a build list stands on, written into a buffer the
// caller owns, with its file name; and the device questions the request paths ask before
// choosing a file: SIP OAuth and the kind of the device's key. Run on the configuration thread,
// the TFTP request workers and the HTTP dynamic-file builders; each call has its own bundle and
// buffer. Build failures (the buffer's overflow, database failures) reach the caller.
#pragma once

#include <string>

#include "phonexml/CXMLIPPhone.h"

class CDeviceVersionRecords;

// The cross-cluster device model: a visiting phone's file carries its own name and model.
inline constexpr int kCrossClusterModel = 15;

// The device's XML file into buffer (length: the capacity on entry, the text's length on
// return) and its name. No device row, or a format without XML (NO_FMT, BIN_TXT_FMT): length 0
// and an empty name. sslPortNumber goes to the device root builder unchanged.
void GetCnfXML(CDeviceVersionRecords& records, CNF_FORMAT cnfFormat, unsigned char* const& buffer,
               long* length, std::string& name, int sslPortNumber);

// The file name of the device's XML file: the row's name and model, for the cross-cluster model
// those of its visiting phone.
std::string GetCnfXMLName(const CDeviceVersionRecords& records);

// A visiting device's own name and model from its cross-cluster row (the first whose fkdevice
// is pkid); no row, an empty devicename, or the name "NULL" passed in leave both as they are.
void GetEmccDeviceName(const std::string& pkid, std::string& name, int& model);

// Whether SIP OAuth is on for the device: model 15 from its cross-cluster row (false without
// one), any other model from the security profile of the bundle.
bool GetSipOauthMode(const CDeviceVersionRecords& records, int model, const std::string& deviceId);

// The device row's ecpublickeycurve ("" or "NULL": no elliptic-curve key).
std::string GetEcPublicKeyCurve(const CDeviceVersionRecords& records);
