// The names of the files the configuration-file builder produces and the small text utilities
// those names and the certificate-authority file need: device file names (XML and legacy),
// group file names, the fixed names of the default and dial-rule files, and the removal of
// repeated elements from gateway unit files. No state: any thread.
#pragma once

#include <string>

// Fixed names of files the builder produces.
inline constexpr const char* kGlobalSettingsFileName = "global-settings.xml";
inline constexpr const char* kDefaultXmlFileName = "XMLDefault.cnf.xml";
inline constexpr const char* kAppDialRulesFileName = "AppDialRules.xml";
inline constexpr const char* kDirLookupDialRulesFileName = "DirLookupDialRules.xml";
inline constexpr const char* kDefaultSipCnfFileName = "SIPDefault.cnf";
inline constexpr const char* kDefaultServiceProfileFileName = "SPDefault.cnf.xml";

// Every "/" becomes "_", in place: a device name may hold "/", a file name may not.
void replaceSlashWithDash(std::string& name);

// Replaces, in s itself, every occurrence of toReplace by replaceWith and returns a copy of the
// result. The text a replacement inserts is not searched again, so a replacement that holds the
// searched text ends. An empty toReplace changes nothing.
std::string ReplaceString(std::string& s, const std::string& toReplace,
                          const std::string& replaceWith);

// Keeps the last element of tag in buffer and removes every earlier one (a gateway unit file
// may carry an element twice, and the gateway takes only the last). A longer tag name that only
// begins with tag is not an element of tag; an element without its closing tag stays.
void RemoveDuplicatetags(std::string& buffer, const std::string& tag);

// Gateway and media-resource models keep only the last 12 characters of a name of 13 or more,
// in place; any other model's name is left alone.
void deviceName2FileName(int model, std::string& name);

// The XML configuration file of a device of this (possibly renamed) name and model: the cut
// above, "/" made "_", then ".cnf.xml"; an empty name gives an empty file name.
std::string GetCnfXMLFileName(std::string name, int model);

// The legacy configuration file of a device: a name longer than 14 characters holding "@"
// keeps the part from its first "@" on; then "/" made "_" and ".cnf"; empty stays empty.
std::string GetCNFFileName(std::string name);

// The legacy SIP text file of the two SIP text models: the legacy name with its second
// character made "I".
std::string GetSipCnfFileName(const std::string& name);

// "SIPDefault.cnf" for the two SIP text models (7 and 8), else "".
std::string GetDefaultSipCnfName(int model);

// Group files, named by the row's pkid.
std::string GetSoftkeyTemplateFileName(const std::string& pkid);
std::string GetDialplanFileName(const std::string& pkid);
std::string GetFeatureControlPolicyFileName(const std::string& pkid);
// "SPDefault.cnf.xml" for the default profile, else "SP" + pkid + ".cnf.xml".
std::string GetServiceProfileFileName(const std::string& pkid, bool isDefault);
// The unit name the gateway builder gives, "/" made "_", then ".cnf.xml"; empty stays empty.
std::string GetUnitCnfFileName(std::string unitName);
// "DefaultFP" + the token the default policy builder returns + ".xml".
std::string GetFcpDefaultFileName(const std::string& fileToken);
