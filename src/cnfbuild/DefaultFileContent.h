// The default and stand-alone files of the builder written into a buffer the caller owns: the
// default device file ("XMLDefault.cnf.xml", built on the request threads), the default feature
// control policy, and the application and directory-lookup dial rules (configuration thread).
// Failures reach the caller: the buffer's overflow as its text exception, database failures as
// odbc::SQLException. length holds the capacity on entry and the text's length on return.
#pragma once

#include <string>

void GetCnfXMLDefault(unsigned char* buffer, long* length);
// fileToken becomes the token of the file's name ("DefaultFP" + token + ".xml").
void GetFcpXMLDefault(unsigned char* buffer, long* length, std::string& fileToken);
void GetAppDialRuleXml(unsigned char* buffer, long* length);
void GetDirLookupDialRuleXml(unsigned char* buffer, long* length);
