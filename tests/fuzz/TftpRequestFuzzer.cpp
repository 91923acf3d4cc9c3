// libFuzzer target for what a TFTP read request meets before any file is touched: the datagram
// goes through the engine's receive (over a local datagram socket pair) and read-request check,
// the decoded name through the name validator, the static-name test and the requested-name
// analysis of the on-the-fly build, and the last bytes choose an error packet that is built and
// sent. Properties the server relies on are checked, so a breach is a finding. Built only with
// -DQTFTP_FUZZ=ON and clang; single-threaded.
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "servicecore/RequestedNameAnalysis.h"
#include "servicecore/RequestedNameValidator.h"
#include "tftp/CReqContext.h"
#include "tftp/FakeServerHooks.h"
#include "tftp/TFTPEngine.h"
#include "tftp/TftpPacket.h"

namespace {

void require(bool property) {
  if (!property) {
    std::abort();
  }
}

// Devices whose names begin "kxp" (any case): the class comes from the name's length, so
// included and excluded classes both occur.
class NameDevices : public DeviceDirectory {
 public:
  std::optional<Device> findDevice(const std::string& name) override { return lookup(name, 0); }
  std::optional<Device> findCrossClusterDevice(const std::string& name) override {
    return lookup(name, 1);
  }

 private:
  static std::optional<Device> lookup(const std::string& name, std::size_t shift) {
    if (name.size() < 3 || ::strncasecmp(name.c_str(), "kxp", 3) != 0) {
      return std::nullopt;
    }
    constexpr int kClasses[] = {1, 2, 3, 4, 5, 249};
    return Device{"pkid-" + name, kClasses[(name.size() + shift) % std::size(kClasses)]};
  }
};

// The socket pair that carries the request to the engine, made once.
struct Wire {
  Wire() {
    int fds[2];
    require(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) == 0);
    client = fds[0];
    server = fds[1];
    request.m_engine = std::make_unique<tftp::TFTPEngine>(request, hooks);
    request.m_engine->setServerSocket(server);
  }
  // The datagrams the engine sent back, oldest first.
  std::vector<std::string> sent() const {
    std::vector<std::string> all;
    char buffer[1024];
    for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;) {
      all.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }
  int client = -1;
  int server = -1;
  tftp::test::FakeServerHooks hooks;
  tftp::CReqContext request;
};

// What the validator promises, checked the long way round.
void checkValidator(const std::string& name) {
  if (!isSafeRequestedName(name)) {
    return;
  }
  require(!name.empty() && name.front() != '/' && name.front() != '\\');
  require(std::none_of(name.begin(), name.end(), [](unsigned char c) { return std::iscntrl(c); }));
  std::size_t begin = 0;
  while (begin <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", begin), name.size());
    require(std::string_view(name).substr(begin, end - begin) != "..");
    begin = end + 1;
  }
}

void analyse(std::string name) {
  static NameDevices devices;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const RequestedFileType type = RequestedNameAnalysis::retrieveTypeOfRequest(name);
  require(type >= FILE_CNF && type <= FILE_INVALID);
  RequestedNameAnalysis analysis(devices);
  RequestedNameAnalysis::getDeviceNameFromRequest(name);
  std::string id = analysis.getIDForRequest(name);
  if (id.empty() && RequestedNameAnalysis::getUpdatedFileName(name)) {
    id = analysis.getIDForRequest(name);
  }
  std::string dashed = name;
  replaceDashWithSlash(dashed);
  require(dashed.size() == name.size());
}

void checkErrorPacket(int argument) {
  const std::vector<char> packet = tftp::buildErrorPacket(argument);
  require(packet.size() >= 5 && packet[0] == 0 && packet[1] == tftp::ERROR);
  require(packet.back() == '\0');
  const int code = tftp::readNumber(packet.data() + 2);
  require(code >= tftp::kUndefined && code <= tftp::kNoSuchUser);
  require(packet.size() <= tftp::kMaxSystemErrorText + 5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Wire wire;
  const std::span<const char> bytes(reinterpret_cast<const char*>(data), size);

  // Request decoding, as the wire format sees it and as the engine receives it.
  const tftp::ReceivedRequest decoded = tftp::parseRequest(bytes);
  require(decoded.fileName.size() <= tftp::kMaxFileName);
  require(decoded.mode.size() <= tftp::kMaxMode);
  require(decoded.fileName.find('\\') == std::string::npos);
  const bool acceptable = tftp::isAcceptableReadRequest(decoded);
  if (acceptable) {
    require(decoded.opcode == tftp::RRQ && !decoded.fileName.empty() &&
            decoded.fileName.size() <= tftp::kMaxAcceptedName && decoded.fileName.back() != '/');
  }

  tftp::CReqContext& request = wire.request;
  tftp::TFTPEngine& engine = *request.m_engine;
  request.resetForRequest(TFTP, 0);
  // An empty datagram is received as 0 bytes and never looked at.
  if (size > 0 && ::send(wire.client, data, size, 0) == static_cast<ssize_t>(size)) {
    // The engine keeps at most a packet's worth, which is what parseRequest looks at.
    const int got = engine.getRequest();
    require(got == static_cast<int>(std::min(size, tftp::kPacketSize)));
    require(request.m_szFileName == decoded.fileName);
    require(engine.isReadRequest() == acceptable);
  }

  // The name checks every routed name meets.
  checkValidator(decoded.fileName);
  request.CheckAndSetIsStatic(decoded.fileName);
  analyse(decoded.fileName);

  // An error packet for an argument taken from the last bytes, built and sent.
  int argument = 0;
  if (size > 0) {
    const std::size_t n = std::min(size, sizeof argument);
    std::memcpy(&argument, data + size - n, n);
  }
  checkErrorPacket(argument);
  checkErrorPacket(tftp::kSystemErrorBase + (argument & 0xfff));
  static_cast<void>(wire.sent());
  if (size > 0 && engine.sendNAK(argument)) {
    const std::vector<char> expected = tftp::buildErrorPacket(argument);
    const std::vector<std::string> sent = wire.sent();
    require(sent.size() == 1 && sent[0] == std::string(expected.begin(), expected.end()));
  }
  static_cast<void>(wire.sent());
  return 0;
}
