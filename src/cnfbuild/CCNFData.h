// The legacy binary configuration file ("<device>.cnf" and the five legacy default files): the
// writer CCNFData, which fills typed lists of call-control servers and service URLs from the
// in-memory tables and serialises them into a buffer the caller owns, and VXMIDList, the short
// list of call-control server ids the server-group map keeps per device pool. A writer and a
// list are values used by one thread at a time; the tables and caches lock themselves.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

class QTFTPDB_DEVICE;
class QTFTPDB_PROCESSNODE;
class QTFTPDB_TELVANE;

// The error state of the legacy writers (shared numbering; this writer sets 0, 1, 2, 5 and 8).
enum CNF_ERROR {
  CNF_FILE_NO_ERROR = 0,
  CNF_ATTEMPT_TO_WRITE_NUMBER_LIST_AS_STRING = 1,
  CNF_ATTEMPT_TO_WRITE_STRING_LIST_AS_NUMBER = 2,
  CNF_FILE_CREATION = 3,
  CNF_FILE_OPEN = 4,
  CNF_VXGROUP_NOT_FOUND = 5,
  CNF_DEVICE_NOT_FOUND = 6,
  CNF_DB_ERROR = 7,
  CNF_GENERAL = 8,
  CNF_FMTCTLR_ERROR = 9,
  CNF_INVALID_TYPE = 10,
};

// The list types of the file, in the order they are written.
enum TYPEID {
  TELVANE_SERVER_NAME = 1,
  TELVANE_SERVER_IP = 2,
  TELVANE_SERVER_PORT = 3,
  KEYMANAGER_SERVER_NAME = 4,
  KEYMANAGER_SERVER_IP = 5,
  KEYMANAGER_SERVER_PORT = 6,
  GENERIC_STRING = 7,
  GENERIC_NUMBER = 8,
  MAX_TYPEID = 9,
  END_OF_FILE = 255,
};

// The device-pool id by which the default files ask for the auto-registration server group.
inline constexpr const char* T_DEFAULT = "DDDDDDDD-EEEE-FFFF-AAAA-123456789012";

// Up to three call-control server pkids of a device pool, in group order; every Add is counted,
// stored or not.
class VXMIDList {
 public:
  // The most ids a list keeps: the SIP text file numbers servers 1 to 3 and gives 4 and 5 to
  // the remote site and a placeholder.
  static constexpr int kMaxIds = 3;

  void Add(std::string id);
  // id1 for 0, id2 for 1, id3 for anything else.
  std::string Get(long i) const;
  // How many ids the list holds (m_count, at most kMaxIds): the servers a writer may list.
  // Walking m_count instead would list the third server again for every member past it.
  int stored() const { return m_count < kMaxIds ? m_count : kMaxIds; }

  std::string id1;
  std::string id2;
  std::string id3;
  bool m_empty = true;
  int m_count = 0;
};

// The empty list the server-group map answers for an unknown device pool.
extern const VXMIDList nullVxList;

// The call-control server `telvanePkid` and the node it runs on; false when either row is
// missing (such a server is left out of every legacy file).
bool findServerAndNode(const std::string& telvanePkid, QTFTPDB_TELVANE& server,
                       QTFTPDB_PROCESSNODE& node);

class CCNFData {
 public:
  // A count byte holds at most this many entries; a longer list refuses the file.
  static constexpr size_t kMaxListEntries = 255;
  // The port of every server in the analog (models 30, 47) and digital (42, 43) gateway files.
  static constexpr long kAnalogGatewayPort = 2002;
  static constexpr long kDigitalGatewayPort = 2001;

  // Raises "NoTelvaneFound" with the text of its "Error" parameter.
  using NoServerAlarm = std::function<void(const std::string& error)>;
  static void raiseNoTelvaneFound(const std::string& error);

  // `noServerAlarm` is raised when a server group yields no server (tests replace it).
  explicit CCNFData(NoServerAlarm noServerAlarm = raiseNoTelvaneFound);
  CCNFData(const CCNFData&) = delete;
  CCNFData& operator=(const CCNFData&) = delete;

  // Every operation returns the error state.
  unsigned Clear();
  // One server, by name (a dotted IPv4 name becomes its address) or by address; nothing is added
  // while the error state is set, for an empty name with address 0, or for 0.0.0.0.
  unsigned AddTelvane(std::string name, long IP, long port);
  // Appends to the string list 7 whatever the error state.
  unsigned AddGenericString(const std::string& str);
  // Resets the error state and puts the device's four service URLs into list 7 when its product
  // supports phone services: the device's own (its first quillon row), else the enterprise's.
  unsigned AddUrlFromDatabase(const QTFTPDB_DEVICE& device);
  // The servers of the device pool `id` (T_DEFAULT or empty: the auto-registration group) with
  // the ports of model eModel. 0, or CNF_VXGROUP_NOT_FOUND for an unknown pool or no server.
  unsigned BuildFromDatabase(int eModel, const std::string& id);
  // The file into buffer: *length is its capacity on entry and the bytes written on return
  // (0 on any error). loadInfoOnly has no effect.
  unsigned GetCnf(unsigned char* const& buffer, long* length, bool loadInfoOnly);
  // The three default files: the auto-registration group's servers with the phone ports, with
  // 2002 and with 2001.
  unsigned GetDefaultPhoneCnf(unsigned char* const& buffer, long* length);
  unsigned GetDefaultAnalogCnf(unsigned char* const& buffer, long* length);
  unsigned GetDefaultDigitalCnf(unsigned char* const& buffer, long* length);
  // The binary file has no XML form: *length 0.
  unsigned GetCnfXML(unsigned char* const& buffer, long* length, bool loadInfoOnly);
  unsigned GetCnfXMLDefault(unsigned char* const& buffer, long* length);

  CNF_ERROR error() const { return m_Error; }

 private:
  unsigned defaultCnf(const char* what, int model, unsigned char* const& buffer, long* length);
  bool Append(const void* content, long length);
  // Whether the list fits its count byte; a longer one sets `error` with a trace.
  bool countFits(TYPEID type, size_t entries, CNF_ERROR error);
  void AppendStringList(TYPEID type);
  void AppendNumberList(TYPEID type);

  // Constant after construction.
  const NoServerAlarm m_noServerAlarm;

  unsigned char* m_CnfStart = nullptr;
  unsigned char* m_CnfPtr = nullptr;
  long m_Size = 0;
  CNF_ERROR m_Error = CNF_FILE_NO_ERROR;
  std::array<std::vector<long>, MAX_TYPEID> m_NumberList;
  std::array<std::vector<std::string>, MAX_TYPEID> m_StringList;
};
