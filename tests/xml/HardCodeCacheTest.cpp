// The two fixed SIP parameter sets: which instance a model and protocol get, lookups by name
// with and without a trace, and the pre-rendered lines of models 7 and 8.
#include "xml/HardCodeCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "service/TraceCapture.h"

namespace {

// Protocol 11 is the only one these cases accept. Models 7 and 8 get one set and models 0 and 12
// the other, while protocols 0 and 1 give a null pointer. Each set is one shared instance, so a
// second request for the same kind returns the pointer of the first.
TEST(HardCodeCacheTest, ModelsSevenAndEightShareOneSetEveryOtherSipModelTheOther) {
  HardCodeCache* const text = HardCodeCache::instance(7, 11);
  HardCodeCache* const xml = HardCodeCache::instance(0, 11);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(xml, nullptr);
  EXPECT_NE(text, xml);
  EXPECT_EQ(HardCodeCache::instance(8, 11), text);
  EXPECT_EQ(HardCodeCache::instance(12, 11), xml);
  // The shared set keeps the model of the request that first created it. Model 0 was asked for
  // before model 12, so the later request does not change it.
  EXPECT_EQ(xml->model(), 0) << "the first request's model";
  EXPECT_EQ(HardCodeCache::instance(7, 0), nullptr);
  EXPECT_EQ(HardCodeCache::instance(0, 1), nullptr);
}

TEST(HardCodeCacheTest, ParametersByName) {
  qtftp::test::TraceCapture trace;
  const HardCodeCache* const xml = HardCodeCache::instance(0, 11);
  const HardCodeCache* const text = HardCodeCache::instance(7, 11);
  struct Case {
    const HardCodeCache* set;
    const char* name;
    const char* value;
  };
  // Each case names the set it reads from. An empty expected value marks a name that set does not
  // hold, such as proxy_backup in the XML set or kpml in the text set.
  const std::vector<Case> cases = {
      {xml, "kpml", "3"},
      {xml, "backupProxy", "USETELVANE"},
      {xml, "outboundProxyPort", "5060"},
      {xml, "dtmfOutofBand", "avt"},
      {xml, "disableLocalSpeedDialConfig", "true"},
      {xml, "proxy_backup", ""},
      {text, "network_media_type", "Auto"},
      {text, "remote_party_id", "1"},
      {text, "kpml", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xml == c.set ? xml->getParam(c.name) : text->getParam(c.name), c.value);
  }
  // A missing name returns an empty string and traces a not-found line. logo_url below also
  // returns empty but leaves no such line, which is how a stored empty value is told apart from an
  // absent one.
  EXPECT_TRUE(trace.contains("HardCodeCache::getParam(), param[proxy_backup] not found"));
  EXPECT_TRUE(trace.contains("HardCodeCache::getParam(), param[kpml] not found"));
  EXPECT_EQ(text->getParam("logo_url"), "");
  EXPECT_FALSE(trace.contains("param[logo_url] not found")) << "stored empty, not missing";
}

TEST(HardCodeCacheTest, LinesOfTheTextFileSet) {
  qtftp::test::TraceCapture trace;
  unsigned char buf[maxBufLenForQuillon];
  // Because of the 'x' fill, the string built below stops only where getCnfBuf wrote a terminating
  // NUL. The len check then shows that the reported length excludes that NUL.
  std::memset(buf, 'x', sizeof buf);
  unsigned short len = 0;
  HardCodeCache::instance(8, 11)->getCnfBuf(buf, len);
  const std::string lines(reinterpret_cast<const char*>(buf));
  EXPECT_EQ(len, lines.size());
  EXPECT_EQ(lines,
            "proxy_backup : \"USETELVANE\"\nproxy_backup_port : \"5060\"\n"
            "proxy_emergency : \"USETELVANE\"\nproxy_emergency_port : \"5060\"\n"
            "outbound_proxy : \"USETELVANE\"\noutbound_proxy_port : \"5060\"\n"
            "proxy_register : \"1\"\nlocal_cfwd_enable : \"1\"\ncall_waiting : \"3\"\n"
            "dtmf_outofband : \"avt\"\nlogo_url : \"\"\nnetwork_media_type : \"Auto\"\n"
            "autocomplete : \"2\"\npreferred_codec : \"none\"\npound_endof_dial : \"false\"\n"
            "remote_party_id : \"1\"\n");

  unsigned short untouched = 7;
  buf[0] = 'y';
  // The XML set has no pre-rendered lines. It leaves both the length and the buffer as they were
  // and traces "no cnfBuf".
  HardCodeCache::instance(0, 11)->getCnfBuf(buf, untouched);
  EXPECT_EQ(untouched, 7);
  EXPECT_EQ(buf[0], 'y');
  EXPECT_TRUE(trace.contains("no cnfBuf"));
}

TEST(HardCodeCacheTest, LinesThatWouldOverflowTheBufferAreLeftOut) {
  // A local set built directly, not one of the instances handed out by instance().
  HardCodeCache set(7, 11);
  const std::string big(maxBufLenForQuillon, 'v');
  // A value as long as the whole buffer cannot fit in a rendered line. insertParam still reports
  // success and stores the pair, and getCnfBuf leaves out only that line while still writing the
  // kpml line.
  EXPECT_TRUE(set.insertParam("big", big));
  EXPECT_EQ(set.getParam("big"), big) << "the pair is stored all the same";
  EXPECT_TRUE(set.insertParam("kpml", "4"));
  EXPECT_EQ(set.getParam("kpml"), "4");
  unsigned char buf[maxBufLenForQuillon];
  unsigned short len = 0;
  set.getCnfBuf(buf, len);
  const std::string lines(reinterpret_cast<const char*>(buf));
  EXPECT_EQ(lines.find("big"), std::string::npos);
  EXPECT_NE(lines.find("kpml : \"4\"\n"), std::string::npos);
  EXPECT_EQ(len, lines.size());
}

}  // namespace
