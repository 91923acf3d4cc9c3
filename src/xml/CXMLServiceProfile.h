// The service profile document ("SP<pkid>.cnf.xml"): per service type the primary and backup
// servers of a profile, with their stored XML; the default profile also carries the enterprise
// configuration. And the soft-client document of one profile detail, the agent identifier of a
// CTI server, and the scan filters of the headset files. Configuration thread and request
// threads; no state.
#pragma once

#include <string>

#include "generated/imdb/defaultucuserprofile.h"
#include "generated/imdb/enduser.h"
#include "generated/imdb/headsetenduserconfig.h"
#include "generated/imdb/headsettemplate.h"
#include "generated/imdb/typeucservice.h"
#include "generated/imdb/ucservice.h"
#include "generated/imdb/ucserviceprofile.h"
#include "generated/imdb/ucserviceprofiledetail.h"
#include "generated/imdb/ucserviceprofiledetailxml.h"
#include "xml/CXMLElement.h"

class CXMLServiceProfile : public CXMLElement {
 public:
  void BuildFromRecord(const QTFTPDB_UCSERVICEPROFILE& uspRow);
  // Not found: traced, the element stays empty.
  void BuildFromId(const std::string& id);
  // The idx-th profile (1-based walk); `id` becomes its pkid. Not found: traced, false.
  bool BuildFrom_ith_record(int idx, std::string& id);

  // The child of service type `tucsRow`: its detail from `spdList` (copied into spdRow; the
  // empty row when the profile has none of the type), then its services and stored XML.
  void BuildUCService(const QTFTPDB_UCSERVICEPROFILEDETAIL_LIST& spdList,
                      QTFTPDB_UCSERVICEPROFILEDETAIL& spdRow, const QTFTPDB_TYPEUCSERVICE& tucsRow);
  void BuildFromServiceProfileList(const QTFTPDB_UCSERVICEPROFILEDETAIL_LIST& spdList,
                                   QTFTPDB_UCSERVICEPROFILEDETAIL& spdRow,
                                   const QTFTPDB_TYPEUCSERVICE& tucsRow);
  static void BuildServiceProfileTags(const QTFTPDB_UCSERVICEPROFILEDETAIL& spdRow,
                                      CXMLElement& ele, const QTFTPDB_TYPEUCSERVICE& tucsRow);
  static void BuildUCServiceTags(const QTFTPDB_UCSERVICE& ucsRow, CXMLElement& ele);
  static void BuildFromServiceProfileDetailXML(const QTFTPDB_UCSERVICEPROFILEDETAIL& spdRow,
                                               CXMLElement& ele);

  // The soft-client document ("Config") of one profile detail.
  void BuildParlexConfigXML(const QTFTPDB_UCSERVICEPROFILEDETAIL& spdRow);
  static void BuildFromParlexXMLtags(const std::string& xml, CXMLElement& ele);
};

// The agent identifier of the process node that is the CTI server `hostNameOrIP`: by the name,
// then its first IPv4 address, then the reverse lookup's names. Unchanged when none is found.
void GetCtiNodeAgentuuidFromProcessNodeTbl(const std::string& hostNameOrIP,
                                           std::string& nodeAgentUuid);
// Whether a process node has that name (without regard to case); its agent identifier.
bool fetchAgentUUIDgivenProcessnodeName(const std::string& name, std::string& agentuuid);

// Scan filters of the headset files; each stops the scan when it accepts.
bool match_headsetUserId(const QTFTPDB_HEADSETENDUSERCONFIG& table_row,
                         const QTFTPDB_HEADSETENDUSERCONFIG& match_row, bool& quit,
                         void* app_object);
bool match_UserId(const QTFTPDB_ENDUSER& table_row, const QTFTPDB_ENDUSER& match_row, bool& quit,
                  void* app_object);
bool match_standardHeadsetTemplate(const QTFTPDB_HEADSETTEMPLATE& table_row,
                                   const QTFTPDB_HEADSETTEMPLATE& match_row, bool& quit,
                                   void* app_object);
bool match_defaultUserfkProfile(const QTFTPDB_DEFAULTUCUSERPROFILE& table_row,
                                const QTFTPDB_DEFAULTUCUSERPROFILE& match_row, bool& quit,
                                void* app_object);
