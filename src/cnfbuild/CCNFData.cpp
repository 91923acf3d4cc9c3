// The legacy binary configuration file: typed lists of servers and URLs, then 01 FF.
#include "cnfbuild/CCNFData.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "alarm/AlarmValue.h"
#include "generated/imdb/device.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/processnode.h"
#include "generated/imdb/quillon.h"
#include "generated/imdb/telvane.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceAlarms.h"
#include "xml/CProductSupportsFeature.h"
#include "xml/CXMLStatic.h"
#include "xml/Global.h"

// A default-constructed list: no ids, m_count 0 and m_empty true, so callers of an unknown pool
// see nothing to write.
const VXMIDList nullVxList;

namespace {

// Phone services: product feature 1 for any protocol.
constexpr int kSupportsIpPhoneServices = 1;

// The address of a dotted IPv4 name as its four octets in dotted order, least significant byte
// first (the file's byte order), or nothing. The broadcast name parses to the same value as a
// failed parse and so counts as a name, as the legacy readers expect.
bool dottedAddress(const std::string& name, long& ip) {
  in_addr addr{};
  if (inet_aton(name.c_str(), &addr) == 0 || addr.s_addr == INADDR_NONE) {
    return false;
  }
  unsigned char octets[4];
  std::memcpy(octets, &addr.s_addr, sizeof octets);
  ip = static_cast<long>(static_cast<uint32_t>(octets[0]) | static_cast<uint32_t>(octets[1]) << 8 |
                         static_cast<uint32_t>(octets[2]) << 16 |
                         static_cast<uint32_t>(octets[3]) << 24);
  return true;
}

// The registration port of a server for a device of `model`.
long portForModel(int model, const QTFTPDB_TELVANE& server) {
  // Models not listed here, such as model 7 of GetDefaultPhoneCnf, get the server's own phone
  // port.
  switch (model) {
    case 30:
    case 47:
      return CCNFData::kAnalogGatewayPort;
    case 42:
    case 43:
      return CCNFData::kDigitalGatewayPort;
    default:
      return server.ethernetphoneport_m;
  }
}

}  // namespace

bool findServerAndNode(const std::string& telvanePkid, QTFTPDB_TELVANE& server,
                       QTFTPDB_PROCESSNODE& node) {
  // The node lookup runs only when the server row exists, and goes through the server's
  // process-node key.
  return qtftpdb_get_telvane_row_given_telvane_pkid(telvanePkid, server) &&
         qtftpdb_get_processnode_row_given_processnode_pkid(*server.fkprocessnode_m, node);
}

void VXMIDList::Add(std::string id) {
  // A copy is kept before the move, so the trace can still show the id after it has gone into a
  // slot.
  const std::string added = id;
  if (id1.empty()) {
    id1 = std::move(id);
  } else if (id2.empty()) {
    id2 = std::move(id);
  } else if (id3.empty()) {
    id3 = std::move(id);
  }
  // The flag and count change even when all slots are full: after four Adds, id1 to id3 hold the
  // first three ids and m_count is 4. An empty id leaves its slot empty, so the next id lands in
  // the same slot, yet both are counted.
  m_empty = false;
  ++m_count;
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "VXMIDList::Add(%s), id1[%s], id2[%s], id3[%s], Count[%d]", added.c_str(), id1.c_str(),
         id2.c_str(), id3.c_str(), m_count);
}

std::string VXMIDList::Get(long i) const {
  // Any index other than 0 or 1, negative ones included, answers id3.
  const std::string& id = i == 0 ? id1 : i == 1 ? id2 : id3;
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "VXMIDList::Get(%ld), id1[%s], id2[%s], id3[%s], Returning id%d[%s]", i, id1.c_str(),
         id2.c_str(), id3.c_str(),
         i == 0   ? 1
         : i == 1 ? 2
                  : 3,
         id.c_str());
  return id;
}

void CCNFData::raiseNoTelvaneFound(const std::string& error) {
  AlarmValueVector values;
  values.emplace_back("Error", error);
  serviceAlarms().raise(ServiceAlarms::Catalog::Tftp, "NoTelvaneFound", values);
}

CCNFData::CCNFData(NoServerAlarm noServerAlarm) : m_noServerAlarm(std::move(noServerAlarm)) {}

unsigned CCNFData::Clear() {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CCNFData::Clear()");
  // Clears every list of both arrays and resets the error state, so it returns 0.
  for (auto& list : m_NumberList) {
    list.clear();
  }
  for (auto& list : m_StringList) {
    list.clear();
  }
  m_Error = CNF_FILE_NO_ERROR;
  return m_Error;
}

unsigned CCNFData::AddTelvane(std::string name, long IP, long port) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CCNFData::AddTelvane(), Name[%s], IP[%ld], Port[%ld]", name.c_str(), IP, port);
  // A writer in error adds nothing until Clear (also run by BuildFromDatabase) or
  // AddUrlFromDatabase resets the state.
  if (m_Error != CNF_FILE_NO_ERROR) {
    return m_Error;
  }
  if (IP == 0) {
    if (name.empty()) {
      return m_Error;
    }
    if (dottedAddress(name, IP)) {
      name.clear();
      if (IP == 0) {
        return m_Error;  // 0.0.0.0 names no server
      }
    }
  }
  // The three lists grow together, so index n of the name, IP and port lists describes the same
  // server.
  m_NumberList[TELVANE_SERVER_IP].push_back(IP);
  m_NumberList[TELVANE_SERVER_PORT].push_back(port);
  m_StringList[TELVANE_SERVER_NAME].push_back(std::move(name));
  return m_Error;
}

unsigned CCNFData::AddGenericString(const std::string& str) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CCNFData::AddGenericString(%s)", str.c_str());
  m_StringList[GENERIC_STRING].push_back(str);
  return m_Error;
}

unsigned CCNFData::AddUrlFromDatabase(const QTFTPDB_DEVICE& device) {
  // The state is reset first, so an earlier failure does not block the URLs. List 7 is cleared, so
  // repeated calls do not pile up URLs, and it stays empty without phone-services support.
  m_Error = CNF_FILE_NO_ERROR;
  m_StringList[GENERIC_STRING].clear();
  if (!CProductSupportsFeature::ProductSupportsFeature(
          device.tkproduct_m, kSupportsIpPhoneServices,
          CProductSupportsFeature::kDeviceProtocolNotSpecified)) {
    return m_Error;
  }
  std::string information;
  std::string directories;
  std::string messages;
  std::string services;
  QTFTPDB_QUILLON_LIST rows;
  if (qtftpdb_get_quillon_table().build_list_given_fkdevice(device.pkid_m, rows, nullptr, nullptr,
                                                            QTFTPDB_CLEAR) &&
      rows.begin() != rows.end()) {
    const QTFTPDB_QUILLON& row = *rows.begin();
    information = row.directoryservicesurl1_m;
    directories = row.directoryservicesurl2_m;
    messages = row.voicemailurl1_m;
    services = row.voicemailurl2_m;
  }
  CXMLURLCache& urls = CXMLStatic::XMLURLCache;
  // Each URL falls back on its own: a device with only a directories URL gets the enterprise's
  // information, messages and services URLs.
  AddGenericString(information.empty() ? urls.GetInformationURL() : information);
  AddGenericString(directories.empty() ? urls.GetDirectoriesURL() : directories);
  AddGenericString(messages.empty() ? urls.GetMessagesURL() : messages);
  AddGenericString(services.empty() ? urls.GetServicesURL() : services);
  return m_Error;
}

unsigned CCNFData::BuildFromDatabase(int eModel, const std::string& id) {
  // The auto-registration group is used unless a real pool id names its own server group.
  std::string group = Global::autoRegTelvaneGroupCache.GetPkid();
  if (!id.empty() && id != T_DEFAULT) {
    QTFTPDB_DEVICEPOOL pool;
    if (!qtftpdb_get_devicepool_row_given_devicepool_pkid(id, pool)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
             "*** CCNFData::BuildFromDatabase(), eModel[%d] devicepool[%s] Not Found ***", eModel,
             id.c_str());
      // An unknown pool returns before Clear, so the lists and the error state of an earlier build
      // are left as they were.
      return CNF_VXGROUP_NOT_FOUND;
    }
    group = *pool.fktelvanegroup_m;
  }
  // Clearing keeps servers of an earlier pool out of this file and resets the error state.
  Clear();
  QTFTPDB_TELVANEGROUPMEMBER_LIST members;
  Global::Get_telvanegroupmember_List_given_fktelvanegroup(group, members);
  int added = 0;
  for (const QTFTPDB_TELVANEGROUPMEMBER& member : members) {
    QTFTPDB_TELVANE server;
    QTFTPDB_PROCESSNODE node;
    // Members whose server or node row is missing are skipped uncounted, so a group made only of
    // them ends in the no-server alarm.
    if (!findServerAndNode(*member.fktelvane_m, server, node)) {
      continue;
    }
    const long port = portForModel(eModel, server);
    ++added;
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CCNFData::BuildFromDatabase(), eModel[%d] id[%s], vxgFk[%s], Add Telvane(%d), "
           "Name[%s], Port[%ld]",
           eModel, id.c_str(), group.c_str(), added, node.name_m.c_str(), port);
    // The node name goes in with IP 0, so AddTelvane turns a dotted node name into its address and
    // keeps any other name as text.
    AddTelvane(node.name_m, 0, port);
  }
  if (added > 0) {
    return m_Error;
  }
  // For model 30 this reads "Model = 30, Device pool = " followed by the pool id.
  const std::string text = "Model = " + std::to_string(eModel) + ", Device pool = " + id;
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "CCNFData::BuildFromDatabase(), No VXM [%s]",
         text.c_str());
  m_noServerAlarm(text);
  return CNF_VXGROUP_NOT_FOUND;
}

bool CCNFData::Append(const void* content, long length) {
  // Room left is capacity minus bytes written: with capacity 100 and 98 written, a 2-byte trailer
  // fits but 3 bytes are refused, and the buffer stays unchanged.
  if (length > m_Size - (m_CnfPtr - m_CnfStart)) {
    return false;
  }
  std::memcpy(m_CnfPtr, content, static_cast<size_t>(length));
  m_CnfPtr += length;
  return true;
}

bool CCNFData::countFits(TYPEID type, size_t entries, CNF_ERROR error) {
  if (entries <= kMaxListEntries) {
    return true;
  }
  // The count byte cannot say how many entries follow: a count taken modulo 256 would make a
  // reader misread every byte after this list, so the file is refused rather than written.
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
         "CCNFData::GetCnf(), list type[%d] has [%zu] entries, more than a count byte holds "
         "(%zu); file not written",
         static_cast<int>(type), entries, kMaxListEntries);
  m_Error = error;
  return false;
}

void CCNFData::AppendStringList(TYPEID type) {
  const auto& list = m_StringList[type];
  // An empty list writes nothing, not even its header, so a reader sees only types that have
  // entries.
  if (m_Error != CNF_FILE_NO_ERROR || list.empty() ||
      !countFits(type, list.size(), CNF_ATTEMPT_TO_WRITE_STRING_LIST_AS_NUMBER)) {
    return;
  }
  // The header is the entry count, then the type id, so two server names start with 02 01.
  const unsigned char head[2] = {static_cast<unsigned char>(list.size()),
                                 static_cast<unsigned char>(type)};
  bool fits = Append(head, sizeof head);
  for (auto entry = list.begin(); fits && entry != list.end(); ++entry) {
    // Each string is written with its terminating zero byte, so "ab" takes 3 bytes.
    fits = Append(entry->c_str(), static_cast<long>(entry->size()) + 1);
  }
  // An overflow leaves a partial list in the buffer, and the error makes GetCnf report length 0.
  if (!fits) {
    m_Error = CNF_ATTEMPT_TO_WRITE_STRING_LIST_AS_NUMBER;
  }
}

void CCNFData::AppendNumberList(TYPEID type) {
  const auto& list = m_NumberList[type];
  if (m_Error != CNF_FILE_NO_ERROR || list.empty() ||
      !countFits(type, list.size(), CNF_ATTEMPT_TO_WRITE_NUMBER_LIST_AS_STRING)) {
    return;
  }
  const unsigned char head[2] = {static_cast<unsigned char>(list.size()),
                                 static_cast<unsigned char>(type)};
  bool fits = Append(head, sizeof head);
  for (auto entry = list.begin(); fits && entry != list.end(); ++entry) {
    const auto value = static_cast<uint32_t>(*entry);
    // Four bytes per number, least significant first whatever the host order: port 2000 (0x07D0)
    // gives D0 07 00 00.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    fits = Append(bytes, sizeof bytes);
  }
  if (!fits) {
    m_Error = CNF_ATTEMPT_TO_WRITE_NUMBER_LIST_AS_STRING;
  }
}

unsigned CCNFData::GetCnf(unsigned char* const& buffer, long* length, bool /*loadInfoOnly*/) {
  // A writer already in error, for example one with a list refused earlier, writes nothing.
  if (m_Error != CNF_FILE_NO_ERROR) {
    *length = 0;
    return m_Error;
  }
  // The pointers serve only the Append helpers of this call. *length is zeroed first so that every
  // failure path reports 0.
  m_CnfStart = buffer;
  m_CnfPtr = buffer;
  m_Size = *length;
  *length = 0;
  // The order is fixed: server names, IPs and ports, the key-manager lists, then the generic
  // lists. Once one list fails, each later call returns at once on its error check.
  AppendStringList(TELVANE_SERVER_NAME);
  AppendNumberList(TELVANE_SERVER_IP);
  AppendNumberList(TELVANE_SERVER_PORT);
  AppendStringList(KEYMANAGER_SERVER_NAME);
  AppendNumberList(KEYMANAGER_SERVER_IP);
  AppendNumberList(KEYMANAGER_SERVER_PORT);
  AppendStringList(GENERIC_STRING);
  AppendNumberList(GENERIC_NUMBER);
  if (m_Error == CNF_FILE_NO_ERROR) {
    const unsigned char trailer[2] = {0x01, END_OF_FILE};
    if (!Append(trailer, sizeof trailer)) {
      m_Error = CNF_GENERAL;
    }
  }
  // The length is set only on success, so a partly written buffer still reports 0.
  if (m_Error == CNF_FILE_NO_ERROR) {
    *length = static_cast<long>(m_CnfPtr - m_CnfStart);
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CCNFData::GetCnf() buffer[%p] length[%ld]",
         static_cast<void*>(buffer), *length);
  return m_Error;
}

unsigned CCNFData::defaultCnf(const char* what, int model, unsigned char* const& buffer,
                              long* length) {
  // Assigning the result makes a group without servers stop the file; on success, the Clear inside
  // BuildFromDatabase has already reset the state.
  m_Error = static_cast<CNF_ERROR>(BuildFromDatabase(model, T_DEFAULT));
  if (m_Error != CNF_FILE_NO_ERROR) {
    *length = 0;
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "CCNFData::%s() buffer[%p] length[%ld], Failed to build Default Config", what,
           static_cast<void*>(buffer), *length);
    return m_Error;
  }
  // The result is not checked here because GetCnf also leaves it in m_Error, which is returned.
  GetCnf(buffer, length, false);
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CCNFData::%s() buffer[%p] length[%ld]", what,
         static_cast<void*>(buffer), *length);
  return m_Error;
}

unsigned CCNFData::GetDefaultPhoneCnf(unsigned char* const& buffer, long* length) {
  return defaultCnf("GetDefaultPhoneCnf", 7, buffer, length);
}

unsigned CCNFData::GetDefaultAnalogCnf(unsigned char* const& buffer, long* length) {
  return defaultCnf("GetDefaultAnalogCnf", 30, buffer, length);
}

unsigned CCNFData::GetDefaultDigitalCnf(unsigned char* const& buffer, long* length) {
  return defaultCnf("GetDefaultDigitalCnf", 42, buffer, length);
}

unsigned CCNFData::GetCnfXML(unsigned char* const& /*buffer*/, long* length,
                             bool /*loadInfoOnly*/) {
  *length = 0;
  return m_Error;
}

unsigned CCNFData::GetCnfXMLDefault(unsigned char* const& /*buffer*/, long* length) {
  *length = 0;
  return m_Error;
}
