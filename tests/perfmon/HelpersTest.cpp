// Small pieces of the counter library: string helpers, object names, the growable area's control
// object, and the XML document helper.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>

#include "perfmon/CPIClass.h"
#include "perfmon/DOMParserHelper.h"
#include "perfmon/LRUCacheManager.h"
#include "perfmon/MMFList.h"
#include "perfmon/PIUtil.h"
#include "perfmon/XercesString.h"
#include "tests/perfmon/StoreFixture.h"

namespace perfmon {
namespace {

using qtftp::test::Bytes;
using qtftp::test::StoreRoot;
using qtftp::test::TempRoot;

// normalizeString drops every space, inside as well as at the ends, but keeps a tab, and a string
// of spaces alone becomes empty.
TEST(StringHelpersTest, NormaliseCastAndCopy) {
  EXPECT_EQ(normalizeString(L"  Ab  Cd "), L"AbCd");
  EXPECT_EQ(normalizeString(L"   "), L"");
  EXPECT_EQ(normalizeString(L"a\tb"), L"a\tb");
  EXPECT_EQ(do_cast(std::wstring(L"Norva TFTP")), "Norva TFTP");
  // The test expects the unconvertible middle character to become '@' in place, with the
  // characters around it kept.
  EXPECT_EQ(do_cast(std::wstring(L"a\x20AC"
                                 L"b")),
            "a@b");  // no 8-bit form in the C locale
  EXPECT_EQ(do_cast(std::string("xyz")), L"xyz");
  // name_copyW gets the target's full size, 4, and copies three characters plus the terminator, so
  // "abcdef" is cut to "abc".
  wchar_t target[4];
  name_copyW(target, L"abcdef", 4);
  EXPECT_EQ(std::wstring(target), L"abc");
  EXPECT_EQ(instanceNameHash("abc"), 96354);
}

TEST(StringHelpersTest, ObjectNamesCarryTheRootsFolderName) {
  StoreRoot root;
  const std::string name = shmObjectName("/Category_A_MDB");
  const std::string folder = root.path().filename().string();
  // rfind from position 0 can only match at the start, so this is a prefix test: the root's folder
  // name followed by '-'.
  EXPECT_EQ(name.rfind("/" + folder + "-", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - std::string(".Category_A_MDB").size()), ".Category_A_MDB");
  // storeFilePath puts an absolute path under the root and returns a relative one unchanged.
  EXPECT_EQ(storeFilePath("/dev/shm/x"), (root.path() / "dev/shm/x").string());
  EXPECT_EQ(storeFilePath("relative/x"), "relative/x");
}

// Each checkout runs its demo under its own "run/root": the stores of two such roots must not
// meet, while two spellings of one root must name the same store.
TEST(StringHelpersTest, RootsOfTheSameFolderNameHaveStoresOfTheirOwn) {
  TempRoot base;
  const auto first = base.makeDir("/a/run/root");
  const auto second = base.makeDir("/b/run/root");
  // The link points at the first root. Along with the trailing-slash and relative spellings below,
  // it shows the name follows the resolved directory, not the text of QTFTP_ROOT.
  std::filesystem::create_directory_symlink(first, base.path() / "link");
  const auto nameUnder = [](const std::string& root) {
    ::setenv("QTFTP_ROOT", root.c_str(), 1);
    return shmObjectName("/Category_A_MDB");
  };
  const std::string ofFirst = nameUnder(first.string());
  // Both roots end in "root", yet their names differ, so the folder name alone is not the whole
  // tag.
  EXPECT_NE(ofFirst, nameUnder(second.string()));
  EXPECT_EQ(ofFirst, nameUnder(first.string() + "/"));
  EXPECT_EQ(ofFirst, nameUnder((base.path() / "link").string()));
  const auto cwd = std::filesystem::current_path();
  // "run/root" is resolved against the working directory. It is switched to base/a here and
  // restored on the next line so later tests are unaffected.
  std::filesystem::current_path(base.path() / "a");
  EXPECT_EQ(ofFirst, nameUnder("run/root"));
  std::filesystem::current_path(cwd);
  EXPECT_EQ(ofFirst.rfind("/root-", 0), 0u) << ofFirst;
  ::unsetenv("QTFTP_ROOT");
  // With QTFTP_ROOT unset, the name is returned exactly as given, with no tag.
  EXPECT_EQ(shmObjectName("/Category_A_MDB"), "/Category_A_MDB");
}

TEST(StringHelpersTest, ALongOrStrangeRootNameGivesAShortPlainName) {
  TempRoot base;
  // The folder name is over 200 bytes long and holds a space and a two-byte UTF-8 letter.
  const auto root = base.makeDir("/" + std::string(200, 'x') + " \xc3\xa9.d");
  ::setenv("QTFTP_ROOT", root.c_str(), 1);
  const std::string name = shmObjectName("/Category_A_MDB");
  ::unsetenv("QTFTP_ROOT");
  // The tag runs from after the leading '/' to the first '.'. If the folder's own '.' were carried
  // over, the tag would end early and fail the size check.
  const std::string tag = name.substr(1, name.find('.') - 1);
  EXPECT_EQ(tag.size(), 32u + 1u + 16u) << name;
  for (char c : tag) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << name;
  }
}

TEST(ClassNamesTest, BlanksAreDroppedFromObjectNames) {
  tagCPIClassCtrBlk config;
  name_copyW(config.m_szClassName, L"C D", 256);
  config.m_nClassId = 10;
  // Blanks are dropped from both names: " A B " becomes "AB" and the configured "C D" becomes
  // "CD".
  CPIClass piClass(nullptr, L" A B ", &config, nullptr);
  EXPECT_EQ(piClass.processMutexName(), L"/dev/shm/Category_AB_PIClass_CD_Mutex");
  EXPECT_EQ(piClass.controlFileName(), L"/Category_AB_PIClass_CD_MDB");
  // With class id 10, counter id 12 maps to index 0 and the class id itself maps to none.
  EXPECT_EQ(piClass.getCounterIndexFromCounterId(12), 0);
  EXPECT_EQ(piClass.getCounterIndexFromCounterId(10), -1);
  // The class was never opened, so instance and value calls return kMmfNotOpen.
  EXPECT_EQ(piClass.createInstance(0, L"x"), kMmfNotOpen);
  EXPECT_EQ(piClass.setValue(0, 0, 1, true), kMmfNotOpen);
}

TEST(ClassCacheTest, TheHundredAndFirstKeyEvictsTheFirstInsertedEvenIfLookedUpSince) {
  LRUCacheManager<int, int, 100> cache;
  int values[101] = {};
  for (int k = 0; k < 100; ++k) {
    cache.insert(k, &values[k]);
  }
  EXPECT_EQ(cache.find(0), &values[0]);  // a hit does not refresh the key
  // Eviction follows insertion order: key 0 goes although it was just found, and key 1, inserted
  // second, stays.
  cache.insert(100, &values[100]);
  EXPECT_EQ(cache.find(0), nullptr);
  EXPECT_EQ(cache.find(1), &values[1]);
  EXPECT_EQ(cache.size(), 100u);
  // Inserting an existing key changes neither its stored pointer nor the size.
  cache.insert(1, &values[0]);  // a known key keeps its class
  EXPECT_EQ(cache.find(1), &values[1]);
}

TEST(MMFListTest, DataObjectsFormOneRangeOfOffsets) {
  StoreRoot root;
  MMFList writer("/area_under_test");
  ASSERT_EQ(writer.createMem(1000), 0);
  Bytes control = root.shmObject("/area_under_test");
  // 207208 = an 8-byte header plus 200 entries of 1036 bytes, the stride StoreRoot::area walks;
  // the control object has this size even with one data object.
  EXPECT_EQ(control.size(), 207208u);
  // Header word 0 counts data objects and word 4 holds the total size. Entry 0 starts at byte 8,
  // with its end offset at 16 and its name at 20.
  EXPECT_EQ(control.u32(0), 1u);
  EXPECT_EQ(control.u32(4), 1000u);
  EXPECT_EQ(control.u32(16), 1000u);
  EXPECT_EQ(control.text(20, 1024), "/area_under_test_mmf_0");
  // Valid offsets run from 0 to size - 1; 1000 is one past the end.
  EXPECT_NE(writer.getMemAddressAtOffset(999), nullptr);
  EXPECT_EQ(writer.getMemAddressAtOffset(1000), nullptr);

  // Growing to 1500 adds a second data object: entry 1, at 8 + 1036, records start 1000, size 500
  // and end 1500.
  ASSERT_EQ(writer.resizeMem(1500), 0);
  control = root.shmObject("/area_under_test");
  EXPECT_EQ(control.u32(8 + 1036), 1000u);
  EXPECT_EQ(control.u32(12 + 1036), 500u);
  EXPECT_EQ(control.u32(16 + 1036), 1500u);
  auto* byte = static_cast<char*>(writer.getMemAddressAtOffset(1000));
  ASSERT_NE(byte, nullptr);
  *byte = 'Q';
  // Offset 1000 is byte 0 of the new object, so the data objects form one continuous range of
  // offsets.
  EXPECT_EQ(root.shmObject("/area_under_test_mmf_1").data().at(0), 'Q');
  EXPECT_EQ(writer.getOffsetOfMemAddress(byte), 1000u);
  int outside = 0;
  EXPECT_EQ(writer.getOffsetOfMemAddress(&outside), 0xFFFFFFFFu);

  {
    // A reader opens the existing objects by name. Resizing is refused by throwing a C string, not
    // by a return code.
    MMFList reader("/area_under_test");
    ASSERT_EQ(reader.openMem(), 0);
    EXPECT_EQ(*static_cast<char*>(reader.getMemAddressAtOffset(1000)), 'Q');
    bool threw = false;
    try {
      reader.resizeMem(2000);
    } catch (const char* text) {
      threw =
          std::string(text) == "Operation aborted because reader does not have resize permission";
    }
    EXPECT_TRUE(threw);
  }
  EXPECT_TRUE(root.shmExists("/area_under_test_mmf_1"));  // a reader's close leaves them
  // Only the writer's closeMem removes the control object and the data objects.
  ASSERT_EQ(writer.closeMem(), 0);
  EXPECT_FALSE(root.shmExists("/area_under_test"));
  EXPECT_FALSE(root.shmExists("/area_under_test_mmf_0"));
}

TEST(MMFListTest, TheTwoHundredAndFirstDataObjectGrowsTheControlObject) {
  StoreRoot root;
  MMFList writer("/many");
  ASSERT_EQ(writer.createMem(8), 0);
  // The loop starts at 1 because createMem already made data object 0; afterwards all 200 entries
  // are used.
  for (int i = 1; i < 200; ++i) {
    ASSERT_EQ(writer.addNewMMF(8), 0) << i;
  }
  EXPECT_EQ(root.shmObject("/many").size(), 207208u);
  ASSERT_EQ(writer.addNewMMF(8), 0);
  const Bytes control = root.shmObject("/many");
  // The 201st object doubles the room for entries: 8 + 1036 * 400 = 414408. Its name sits in entry
  // 200 at 8 + 1036 * 200 + 12.
  EXPECT_EQ(control.size(), 414408u);
  EXPECT_EQ(control.u32(0), 201u);
  EXPECT_EQ(control.text(20 + 1036 * 200, 1024), "/many_mmf_200");
}

class XmlHelperTest : public ::testing::Test {
 protected:
  std::string file(const std::string& text) {
    m_root.write("/doc.xml", text);
    return m_root.under("/doc.xml").string();
  }
  StoreRoot m_root;
  DOMParserHelper m_parser;
};

TEST_F(XmlHelperTest, AMissingFileFailsWithoutRoot) {
  // init returns -1 for a missing file and for malformed XML alike, and a failed init leaves no
  // root node.
  EXPECT_EQ(m_parser.init(m_root.under("/none.xml").c_str(), 0), -1);
  EXPECT_EQ(m_parser.getRootNode(), nullptr);
  EXPECT_EQ(m_parser.init(file("<a><b></a>").c_str(), 0), -1);
}

TEST_F(XmlHelperTest, ChildrenAttributesAndText) {
  ASSERT_EQ(m_parser.init(file("<r x=\"\"><g><Category n=\"1\"/></g><Category n=\"2\">t</Category>"
                               "<c><!-- c -->t</c></r>")
                              .c_str(),
                          1),
            0);
  auto* root = m_parser.getRootNode();
  std::list<xercesc::DOMNode*> direct;
  // A non-recursive search sees only direct children, so the Category inside <g> is skipped.
  ASSERT_EQ(m_parser.getChildrenOfName(root, std::wstring(L"Category"), direct, false), 0);
  EXPECT_EQ(direct.size(), 1u);
  std::list<xercesc::DOMNode*> all;
  m_parser.getChildrenOfName(root, std::wstring(L"Category"), all, true);
  // The recursive search also finds n="1" inside <g>, listed first because it comes earlier in the
  // document.
  ASSERT_EQ(all.size(), 2u);
  std::wstring value = L"default";
  EXPECT_EQ(m_parser.getNodeAttribute(all.front(), L"n", value), 0);
  EXPECT_EQ(value, L"1");
  value = L"1";
  // A missing attribute returns -1 and leaves the caller's value untouched, while an empty
  // attribute succeeds and empties it.
  EXPECT_EQ(m_parser.getNodeAttribute(root, L"missing", value), -1);
  EXPECT_EQ(value, L"1");
  EXPECT_EQ(m_parser.getNodeAttribute(root, L"x", value), 0);
  EXPECT_EQ(value, L"");
  EXPECT_EQ(m_parser.getNodeAttribute(root, L"x\x20AC", value), -1);
  std::wstring text;
  EXPECT_EQ(m_parser.getTextChildValue(direct.front(), text), 0);
  EXPECT_EQ(text, L"t");
  std::list<xercesc::DOMNode*> c;
  m_parser.getChildrenOfName(root, std::string("c"), c, false);
  EXPECT_EQ(m_parser.getTextChildValue(c.front(), text), -1);  // a comment comes first
  EXPECT_EQ(countChildElements(root, false, true), 5);
  EXPECT_EQ(countChildElements(root, false, false), 1);
}

// A recursive search also looks inside an element it matched and lists in document pre-order;
// the name is compared case-sensitively and a comment naming it is no element.
TEST_F(XmlHelperTest, ARecursiveSearchLooksInsideMatchesInDocumentOrder) {
  ASSERT_EQ(m_parser.init(file("<r><Category n=\"1\"><Category n=\"2\"><x><Category n=\"3\"/></x>"
                               "</Category></Category><!--Category--><g><Category n=\"4\"/></g>"
                               "t<category n=\"0\"/><Category n=\"5\"><![CDATA[c]]></Category>"
                               "</r>")
                              .c_str(),
                          0),
            0);
  auto* root = m_parser.getRootNode();
  // Joins the n attributes in list order. A node without n adds nothing, because n starts empty
  // and a failed lookup leaves it so.
  const auto numbers = [this](const std::list<xercesc::DOMNode*>& nodes) {
    std::string out;
    for (xercesc::DOMNode* node : nodes) {
      std::string n;
      m_parser.getNodeAttribute(node, "n", n);
      out += n;
    }
    return out;
  };
  for (const bool recursive : {true, false}) {
    SCOPED_TRACE(recursive);
    std::list<xercesc::DOMNode*> found;
    ASSERT_EQ(m_parser.getChildrenOfName(root, std::string("Category"), found, recursive), 0);
    // Matches are searched inside (1 holds 2, which holds 3 within <x>); lowercase "category"
    // never matches.
    EXPECT_EQ(numbers(found), recursive ? "12345" : "15");
    std::list<xercesc::DOMNode*> none;
    // The root's first child is Category 1 and its next sibling is the comment, which holds no
    // elements, so the result is -1.
    EXPECT_EQ(m_parser.getChildrenOfName(root->getFirstChild()->getNextSibling(),
                                         std::string("Category"), none, recursive),
              -1);  // the comment
    EXPECT_TRUE(none.empty());
  }
  std::list<xercesc::DOMNode*> elements;
  // Only the root's direct element children are listed; the text "t" and the comment are skipped.
  ASSERT_EQ(m_parser.getAllElementNodes(root, elements), 0);
  EXPECT_EQ(numbers(elements), "105");  // <g> has no n, <category> has 0
  EXPECT_EQ(elements.size(), 4u);
  // A CDATA section first is no text child.
  std::string text = "kept";
  EXPECT_EQ(m_parser.getTextChildValue(elements.back(), text), -1);
  EXPECT_EQ(text, "kept");
}

TEST(XercesStringTest, EraseAndAppend) {
  // Xerces must be initialised before any XercesString exists. The inner block ends both strings
  // before Terminate.
  xercesc::XMLPlatformUtils::Initialize();
  {
    XercesString text("abc");
    EXPECT_EQ(text.size(), 3u);
    // A range whose first iterator lies past its last is refused with false, and the text is kept.
    EXPECT_FALSE(text.erase(text.end(), text.begin()));
    EXPECT_TRUE(text.erase(text.begin() + 1, text.begin() + 2));
    EXPECT_EQ(text.size(), 2u);
    XercesString more("de");
    EXPECT_TRUE(text.append(more));
    EXPECT_EQ(text.size(), 4u);
    EXPECT_TRUE(text.erase(text.begin(), text.end()));
    EXPECT_EQ(text.size(), 0u);
  }
  xercesc::XMLPlatformUtils::Terminate();
}

}  // namespace
}  // namespace perfmon
