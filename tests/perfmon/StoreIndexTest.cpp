// The store index and the categories it lists: enable flags, the product filter, file paths,
// trace switches, and the failures statsInit reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "perfmon/CPIStore.h"
#include "perfmon/PITrace.h"
#include "perfmon/PIWriter.h"
#include "perfmon/PlatformProductInfo.h"
#include "perfmon/ProductInfo.h"
#include "platform/ProductInformation.h"
#include "support/ProductStandIn.h"
#include "tests/perfmon/TestCategory.h"

namespace perfmon {
namespace {

using qtftp::test::StoreRoot;

// A ProductInfo whose answers are fixed when it is built, so each case can set the product and the
// deployment without the platform; stand-alone is always the opposite of co-resident.
class FixedProduct : public ProductInfo {
 public:
  FixedProduct(std::string product, bool coresident)
      : m_product(std::move(product)), m_coresident(coresident) {}
  std::optional<std::string> firstProduct() override { return m_product; }
  bool isDeployedCoresident() override { return m_coresident; }
  bool isDeployedStandalone() override { return !m_coresident; }

 private:
  std::string m_product;
  bool m_coresident;
};

// Builds one self-closing Category element and inserts the attributes verbatim, so category("C0",
// "") gives a Category with only a Name.
std::string category(const std::string& name, const std::string& attributes) {
  return "<Category Name=\"" + name + "\" " + attributes + "/>";
}

// Reads an index with the given Category lines and returns each listed category's flag.
int flagOf(CPIStore& store, const std::wstring& name) {
  // -100 marks a name the store does not list. No case expects that value, so a missing category
  // fails the comparison instead of passing as flag 0.
  CPICategory* c = store.getPICategory(name);
  return c != nullptr ? c->getEnableFlag() : -100;
}

class StoreIndexTest : public ::testing::Test {
 protected:
  // Writes the whole index into the configuration folder under the test root, replacing any
  // earlier index; listAttributes goes inside the CategoryList start tag.
  void writeIndex(const std::string& categories, const std::string& listAttributes = "") {
    m_root.write("/usr/local/vx/conf/PIStore.xml", "<Any><CategoryList " + listAttributes + ">" +
                                                       categories + "</CategoryList></Any>");
  }
  StoreRoot m_root;
};

TEST_F(StoreIndexTest, EnableFlagsAreReadAsTheIndexSays) {
  struct Case {
    const char* attribute;
    int flag;
  };
  // As the expectations show, a missing EnableFlag reads as 1 and the values 0, 2 and 3 are kept.
  // Other numbers such as 7, -1 and 4 become 1, and text that is not a number, like "x5", reads as
  // 0.
  const Case cases[] = {{"", 1},
                        {"EnableFlag=\"2\"", 2},
                        {"EnableFlag=\"7\"", 1},
                        {"EnableFlag=\"-1\"", 1},
                        {"EnableFlag=\"x5\"", 0},
                        {"EnableFlag=\"0\"", 0},
                        {"EnableFlag=\"3\"", 3},
                        {"EnableFlag=\"4\"", 1}};
  std::string lines;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    lines += category("C" + std::to_string(i), cases[i].attribute);
  }
  // The duplicate's flag 3 must not replace C0's flag 1, and the count stays at eight.
  writeIndex(lines + category("C0", "EnableFlag=\"3\""));  // a second C0 is dropped
  CPIStore store;
  // Before readInit the count is the not-initialised marker rather than zero.
  EXPECT_EQ(store.getNumOfPICategory(), kStoreNotInitialised);
  ASSERT_EQ(store.readInit(), 0);
  EXPECT_EQ(store.getNumOfPICategory(), static_cast<int>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].attribute);
    EXPECT_EQ(flagOf(store, L"C" + std::to_wstring(i)), cases[i].flag);
  }
}

TEST_F(StoreIndexTest, TheProductProfileFiltersCategories) {
  struct Case {
    const char* name;
    const char* product;
    bool coresident;
    int telvane, orvix, common;
  };
  // Product names match the index's ProductID without regard to case ("telvane" against
  // "Telvane"). A category of the other product gets flag 0, Common keeps its flag in every case,
  // an unknown product is treated like call control, and a co-resident node keeps all three.
  const Case cases[] = {
      {"call control", "telvane", false, 2, 0, 2},
      {"voice mail", "OrvixConnection", false, 0, 2, 2},
      {"co-resident", "", true, 2, 2, 2},
      {"unknown product", "Other", false, 2, 0, 2},
  };
  writeIndex(category("T", "EnableFlag=\"2\" ProductID=\"Telvane\"") +
             category("O", "EnableFlag=\"2\" ProductID=\"ORVIXCONNECTION\"") +
             category("C", "EnableFlag=\"2\" ProductID=\"Common\""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Installed before the store is built, since readInit applies the filter while it reads the
    // index.
    setProductInfo(std::make_unique<FixedProduct>(c.product, c.coresident));
    CPIStore store;
    ASSERT_EQ(store.readInit(), 0);
    EXPECT_EQ(flagOf(store, L"T"), c.telvane);
    EXPECT_EQ(flagOf(store, L"O"), c.orvix);
    EXPECT_EQ(flagOf(store, L"C"), c.common);
  }
  // Clears the process-wide product information so later tests run without it.
  setProductInfo(nullptr);
  CPIStore store;
  EXPECT_EQ(store.get_system_profile(), 0);  // no information: the default profile
}

// The stand-in's data: each line of `lines` as a line of its "getCacheInfo" answer.
std::string cacheAnswer(const std::string& lines) {
  // Prefixes each line with the program name: for "a\nb" the loop yields "getCacheInfo: a\n" and
  // then "getCacheInfo: b\n". When no newline is left, find returns npos and min clamps the end to
  // the size. A trailing newline adds no empty line, and an empty input gives an empty answer.
  std::string out;
  std::size_t from = 0;
  while (from < lines.size()) {
    const std::size_t end = std::min(lines.find('\n', from), lines.size());
    out += "getCacheInfo: " + lines.substr(from, end - from) + "\n";
    from = end + 1;
  }
  return out;
}

class RecordingSink : public ITrace {
 public:
  // Keeps a copy of each traced text in order; the level is ignored.
  void trace(int, const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// The daemon's set-up: the platform's product-information program (the stand-in, answering what
// each case writes) through the library installed for the store.
TEST_F(StoreIndexTest, ThePlatformsProductInformationDecidesTheCategoriesOfANode) {
  const std::string info = "[CRITIAL INFO]: platform install api ";
  const std::string standalone = info + "isDeployedStandalone()= true";
  const auto profile = [](int n) {
    return "[CRITIAL INFO]: Platform Box Configuration :" + std::to_string(n) +
           " (0: Telvane, 1: OrvixConnection, 2: co-resident, 3: undetermined)";
  };
  struct Case {
    const char* name;
    std::string answers;
    int telvane, orvix, common;
    std::vector<std::string> traces;
  };
  // deployment_cores=1 from a program that succeeds makes the node co-resident. Otherwise the
  // first word of product_list decides, so "Telvane OrvixConnection" gives profile 0. An empty
  // first word, no product_list, or a failing program gives profile 3 with the call-control flags.
  // A failed program is reported as stand-alone even though its answer said deployment_cores=1.
  const Case cases[] = {
      {"co-resident",
       cacheAnswer("deployment_cores=1\nproduct_list=Telvane"),
       2,
       2,
       2,
       {info + "isDeployedCoresident()= true", profile(2)}},
      {"stand-alone call control",
       cacheAnswer("deployment_cores=0\nproduct_list=Telvane OrvixConnection"),
       2,
       0,
       2,
       {standalone, info + "prods[0]=Telvane", profile(0)}},
      {"stand-alone voice mail",
       cacheAnswer("product_list=orvixconnection"),
       0,
       2,
       2,
       {standalone, info + "prods[0]=orvixconnection", profile(1)}},
      {"stand-alone, no product",
       cacheAnswer("deployment_cores=0"),
       2,
       0,
       2,
       {standalone, profile(3)}},
      {"an empty first product",
       cacheAnswer("product_list= OrvixConnection"),
       2,
       0,
       2,
       {standalone, info + "prods[0]=", profile(3)}},
      {"the program failed",
       cacheAnswer("deployment_cores=1") + "exit getCacheInfo: 1\n",
       2,
       0,
       2,
       {standalone, profile(3)}},
  };
  writeIndex(category("T", "EnableFlag=\"2\" ProductID=\"Telvane\"") +
             category("O", "EnableFlag=\"2\" ProductID=\"OrvixConnection\"") +
             category("C", "EnableFlag=\"2\""));
  const qtftp::test::ProductStandIn program(m_root.path());
  program.install();
  setProductInfo(std::make_unique<PlatformProductInfo>());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program.answer(c.answers);
    // Called after answer() so that the library is set up with this case's answer already in
    // place.
    platform::initProductLibrary();
    RecordingSink sink;
    // Registered before readInit so that the traces the store emits while reading the index reach
    // the sink.
    CPITraceBase::instance().AddITraceObjWithAsssociatedName(L"Any", &sink, true);
    CPIStore store;
    ASSERT_EQ(store.readInit(), 0);
    // Removed while the sink is still alive; the sink is a local of this iteration and would
    // otherwise stay in the process-wide registry.
    CPITraceBase::instance().RemoveAllITraceObjs();
    EXPECT_EQ(flagOf(store, L"T"), c.telvane);
    EXPECT_EQ(flagOf(store, L"O"), c.orvix);
    EXPECT_EQ(flagOf(store, L"C"), c.common);
    std::vector<std::string> traces;
    // Keeps only the product-information lines, so other traces from readInit do not affect the
    // comparison.
    for (const std::string& line : sink.lines) {
      if (line.find("platform install api") != std::string::npos ||
          line.find("Platform") != std::string::npos) {
        traces.push_back(line);
      }
    }
    EXPECT_EQ(traces, c.traces);
  }
  setProductInfo(nullptr);
}

// The working directory for as long as it lives.
class WorkingDirectory {
 public:
  // Saves the current directory before changing it, so the destructor can return there.
  explicit WorkingDirectory(const std::filesystem::path& path)
      : m_old(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  // Restoring matters because later tests resolve relative paths from the working directory.
  ~WorkingDirectory() { std::filesystem::current_path(m_old); }

 private:
  std::filesystem::path m_old;
};

// A path with a slash or a backslash is used as it is (a relative one from the working directory),
// a bare file name is looked for in the configuration folder. Each relative path names a good
// category file in the working directory and an empty one under the folder.
TEST_F(StoreIndexTest, ABareFileNameLivesInTheConfigurationFolder) {
  // Provides TestCat.xml in the configuration folder. Its index is then replaced by writeIndex
  // below, while the category file stays.
  qtftp::test::installTestStore(m_root);
  struct Case {
    const char* name;
    const char* path;
    bool loaded;
  };
  const Case cases[] = {{"Back Slash", "Back\\Slash.xml", true},
                        {"Sub Dir", "sub/Dir.xml", true},
                        {"Bare", "Bare.xml", false}};
  std::string lines;
  // Both sub folders are needed so that "sub/Dir.xml" can be written in the configuration folder
  // and in the root.
  std::filesystem::create_directories(m_root.under("/usr/local/vx/conf/sub"));
  std::filesystem::create_directories(m_root.path() / "sub");
  for (const Case& c : cases) {
    lines += category(c.name, std::string("XmlFilePath=\"") + c.path + "\"");
    // Each path gets an empty file in the configuration folder and a loadable one relative to the
    // working directory, so whichever copy loads shows how the path was resolved. On POSIX
    // "Back\Slash.xml" is a single file name that contains a backslash, yet the store treats it as
    // a path.
    m_root.write("/usr/local/vx/conf/" + std::string(c.path), "");
    std::ofstream(m_root.path() / c.path)
        << "<R CategoryName=\"" << c.name << "\"><PIClass ClassEnum=\"1\"/></R>";
  }
  writeIndex(category("Test Cat", "XmlFilePath=\"TestCat.xml\"") +
             category("Elsewhere", "XmlFilePath=\"/opt/else/TestCat.xml\"") + lines);
  m_root.write("/opt/else/TestCat.xml", "");
  // Must come after all the writes and before readInit, since relative category paths are resolved
  // against it.
  const WorkingDirectory inRoot(m_root.path());
  CPIStore store;
  ASSERT_EQ(store.readInit(), 0);
  EXPECT_TRUE(store.isCategoryInited("Test Cat", false));
  EXPECT_FALSE(store.isCategoryInited("Elsewhere", false));  // not the folder's file, and empty
  // A name that is not in the index is not inited, even with the second argument true.
  EXPECT_FALSE(store.isCategoryInited("Unlisted", true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(store.isCategoryInited(c.name, false), c.loaded);
  }
  std::list<std::wstring> names;
  ASSERT_EQ(store.getPIcategoryNames(names), 0);
  // The names come back sorted rather than in index order (Test Cat, Elsewhere, then the cases),
  // and they include categories whose file did not load.
  EXPECT_EQ(names, (std::list<std::wstring>{L"Back Slash", L"Bare", L"Elsewhere", L"Sub Dir",
                                            L"Test Cat"}));
  // The category file pads this display name with spaces.
  EXPECT_NE(store.getPIClassByDisplayName(L"Growing Class"), nullptr);  // trimmed
  // Repeated lookups give the same object, which destroy() then releases.
  EXPECT_EQ(store.getPIClassByEnum(3), store.getPIClassByEnum(3));
  EXPECT_EQ(store.destroy(), 0);
  // After destroy() the classes are gone and lookups return null.
  EXPECT_EQ(store.getPIClassByEnum(3), nullptr);
}

// Only the first CategoryList counts: its switches and its categories.
TEST_F(StoreIndexTest, TraceSwitchesAreOnUnlessFalse) {
  // The second list's DetailedTrace="false", its StandaloneFileTrace="true" and its category
  // Second are all ignored.
  m_root.write("/usr/local/vx/conf/PIStore.xml",
               "<Any><CategoryList Trace=\"FALSE\" StandaloneFileTrace=\"false\">" +
                   category("First", "") +
                   "</CategoryList><CategoryList DetailedTrace=\"false\" "
                   "StandaloneFileTrace=\"true\">" +
                   category("Second", "") + "</CategoryList></Any>");
  CPIStore store;
  ASSERT_EQ(store.readInit(), 0);
  EXPECT_FALSE(CPITraceBase::instance().standaloneFileTrace());
  EXPECT_TRUE(CPITraceBase::instance().detailedTrace());  // missing: on
  std::list<std::wstring> names;
  ASSERT_EQ(store.getPIcategoryNames(names), 0);
  EXPECT_EQ(names, std::list<std::wstring>{L"First"});
}

// When the index file is absent, statsInit throws the message as a const char*; rfind(prefix, 0)
// == 0 checks that the text starts with the prefix.
TEST_F(StoreIndexTest, AMissingIndexThrowsItsTextOutOfStatsInit) {
  std::string text;
  try {
    statsInit(nullptr, "Test Cat", false);
  } catch (const char* thrown) {
    text = thrown;
  }
  EXPECT_EQ(
      text.rfind("Intended Fatal Error, CPIStore::loadXmlIndexFile() failed, please make sure "
                 "the xml file is there : ",
                 0),
      0u);
  EXPECT_NE(text.find("/usr/local/vx/conf/PIStore.xml"), std::string::npos);
  std::recursive_mutex* mutex = nullptr;
  // The failed statsInit leaves no trace entry for the category, and statsUpdate then fails with
  // -1 because no category is open.
  EXPECT_EQ(CPITraceBase::instance().GetITraceObjMutexWithAsssociatedName(L"Test Cat", mutex), -1);
  EXPECT_EQ(statsUpdate(0, 2, SET_VALUE, "", 1), -1);
}

TEST_F(StoreIndexTest, AnIndexWithoutCategoryListOpensNothing) {
  m_root.write("/usr/local/vx/conf/PIStore.xml", "<Any><Other/></Any>");
  // An index without a CategoryList gives a return value of -1, not a throw.
  EXPECT_EQ(statsInit(nullptr, "Test Cat", false), -1);
}

}  // namespace
}  // namespace perfmon
