// The TFTP wire format: request decoding (good, rewritten and hostile datagrams), the read
// request checks, and ERROR and DATA packet building.
#include "tftp/TftpPacket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

namespace tftp {
namespace {

// Builds a request datagram: a two-byte big-endian opcode, the name, a NUL, the mode and a NUL.
// For example, opcode 0x4141 puts the bytes 'A' 'A' first, and an empty name gives two NULs in a
// row.
std::string rrq(const std::string& name, const std::string& mode = "octet", int opcode = RRQ) {
  std::string d;
  d += static_cast<char>(opcode >> 8);
  d += static_cast<char>(opcode & 0xff);
  d += name;
  d += '\0';
  d += mode;
  d += '\0';
  return d;
}

// One datagram with the opcode, file name and mode parseRequest must decode from it, and whether
// isAcceptableReadRequest must then accept it.
struct RequestCase {
  const char* name;
  std::string datagram;
  int opcode;
  std::string fileName;
  std::string mode;
  bool accepted;
};

// Makes gtest print only the case name for a failing case, not the raw datagram bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class RequestTest : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestTest, DecodesAndChecks) {
  const RequestCase& c = GetParam();
  const ReceivedRequest r = parseRequest({c.datagram.data(), c.datagram.size()});
  EXPECT_EQ(r.opcode, c.opcode);
  EXPECT_EQ(r.fileName, c.fileName);
  EXPECT_EQ(r.mode, c.mode);
  // Acceptance is checked on the decoded request, so a datagram cut short can still be accepted,
  // as the noNulAnywhere and modeWithoutNul cases expect.
  EXPECT_EQ(isAcceptableReadRequest(r), c.accepted);
}

// A 254-character name is the longest accepted; 255 is refused although it decodes whole.
const std::string k254(254, 'a');
const std::string k255(255, 'a');
const std::string kLong(600, 'b');

// The expected values encode the decoding rules: backslashes become slashes; from an "AXG/" or
// "axg/" segment after a slash, only that segment onward is kept; a VDPC path is cut to its file
// name; the mode is cut to 15 characters; a 600-byte name decodes to 259 bytes with an empty mode;
// extra data after the mode is ignored. The name generator uses each case's name, so names must be
// unique and valid test identifiers.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestTest,
    testing::Values(
        RequestCase{"plain", rrq("KXPAABBCCDDEEFF.cnf.xml"), 1, "KXPAABBCCDDEEFF.cnf.xml", "octet",
                    true},
        RequestCase{"netascii", rrq("a.txt", "NetASCII"), 1, "a.txt", "NetASCII", true},
        RequestCase{"backslashes", rrq("dir\\sub\\f.bin"), 1, "dir/sub/f.bin", "octet", true},
        RequestCase{"axgUpper", rrq("x/y/AXG/f.loads"), 1, "AXG/f.loads", "octet", true},
        RequestCase{"axgLower", rrq("x/axg/f"), 1, "axg/f", "octet", true},
        RequestCase{"axgWithoutSlash", rrq("xAXG/f"), 1, "xAXG/f", "octet", true},
        RequestCase{"dialRules", rrq("VDPC\\AppDialRules.xml"), 1, "AppDialRules.xml", "octet",
                    true},
        RequestCase{"dirLookup", rrq("q/VDPC/DirLookupDialRules.xml"), 1, "DirLookupDialRules.xml",
                    "octet", true},
        RequestCase{"longestAccepted", rrq(k254), 1, k254, "octet", true},
        RequestCase{"tooLong", rrq(k255), 1, k255, "octet", false},
        RequestCase{"oversizeCutAt516", rrq(kLong), 1, std::string(259, 'b'), "", false},
        RequestCase{"directory", rrq("dir/"), 1, "dir/", "octet", false},
        RequestCase{"emptyName", rrq(""), 1, "", "octet", false},
        RequestCase{"write", rrq("f", "octet", WRQ), 2, "f", "octet", false},
        RequestCase{"ack", rrq("f", "octet", ACK), 4, "f", "octet", false},
        RequestCase{"badOpcode", rrq("f", "octet", 0x4141), 0x4141, "f", "octet", false},
        RequestCase{"empty", std::string(), 0, "", "", false},
        RequestCase{"oneByte", std::string("\0", 1), 0, "", "", false},
        RequestCase{"opcodeOnly", std::string("\0\1", 2), 1, "", "", false},
        RequestCase{"noNulAnywhere", std::string("\0\1name", 6), 1, "name", "", true},
        RequestCase{"modeWithoutNul", std::string("\0\1f\0oct", 7), 1, "f", "oct", true},
        RequestCase{"longMode", rrq("f", std::string(40, 'm')), 1, "f", std::string(15, 'm'), true},
        RequestCase{"trailingGarbage",
                    rrq("f") + "blksize" +
                        std::string("\0"
                                    "8",
                                    2),
                    1, "f", "octet", true}),
    [](const testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// Error packet layout is opcode ERROR, code, text and a NUL, so its size is the text length plus 5
// (2 + 2 + 1).
TEST(TftpPacketTest, ErrorPacketsCarryCodeTextAndNul) {
  for (int code = 0; code <= 7; ++code) {
    SCOPED_TRACE(code);
    const auto p = buildErrorPacket(code);
    const std::string text = errorText(code);
    // ASSERT, not EXPECT, so a wrong size stops the loop before the reads from fixed offsets
    // below.
    ASSERT_EQ(p.size(), text.size() + 5);
    EXPECT_EQ(readNumber(p.data()), ERROR);
    EXPECT_EQ(readNumber(p.data() + 2), code);
    EXPECT_EQ(std::string(p.data() + 4), text);
    EXPECT_EQ(p.back(), '\0');
  }
  // Codes outside 0 to 7 have texts of their own.
  EXPECT_EQ(std::string(errorText(kUnknownTransferId)), "Unknown transfer ID");
  EXPECT_EQ(std::string(errorText(kServerBusy)), "processing allocation exceeded, try again later");
}

// A code of kSystemErrorBase plus an errno value goes out as TFTP code 0 with the system's text.
// An unknown code such as -3 also goes out as code 0, with a fixed text.
TEST(TftpPacketTest, SystemErrorsGoOutAsCodeZeroWithTheSystemText) {
  const auto p = buildErrorPacket(kSystemErrorBase + ENOENT);
  EXPECT_EQ(readNumber(p.data() + 2), 0);
  EXPECT_EQ(std::string(p.data() + 4), std::strerror(ENOENT));
  const auto unknown = buildErrorPacket(-3);
  EXPECT_EQ(readNumber(unknown.data() + 2), 0);
  EXPECT_EQ(std::string(unknown.data() + 4), "Undefined error code");
}

TEST(TftpPacketTest, DataHeaderIsBigEndian) {
  char packet[4];
  writeDataHeader(packet, 0x1234);
  EXPECT_EQ(readNumber(packet), DATA);
  EXPECT_EQ(readNumber(packet + 2), 0x1234);
  // 65535 checks the top block number, whose high byte has its top bit set.
  writeDataHeader(packet, 65535);
  EXPECT_EQ(readNumber(packet + 2), 65535);
}

}  // namespace
}  // namespace tftp
