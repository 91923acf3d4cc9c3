// The element tree's byte form, case by case, written both ways (string stream and build
// buffer); copying; escaping; the full fixed buffer.
#include "xml/CXMLElement.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "servicecore/CGenericBuffer.h"

namespace {

// Writes through the buffer path instead of the string stream, then copies exactly length() bytes,
// not up to a zero byte.
std::string viaBuffer(const CXMLElement& e) {
  CGenericBuffer buffer(nullptr, 64);
  CXMLElement::FillBuffer(buffer, &e);
  return std::string(reinterpret_cast<const char*>(buffer.getContent()),
                     static_cast<size_t>(buffer.length()));
}

// The name becomes the test's name suffix, so it must stay letters and digits only, as GoogleTest
// requires.
struct TextCase {
  const char* name;
  std::function<void(CXMLElement&)> build;
  const char* expected;
};

// clang-format off
const std::vector<TextCase> kTextCases = {
    {"EmptyNamedNodeIsStartAndEndTagOnOneLine",
     [](CXMLElement& e) { e.PutName("a"); },
     "<a></a>\r\n"},
    {"LeafIsOneLine",
     [](CXMLElement& e) { e.PutName("a"); e.PutValue("1"); },
     "<a>1</a>\r\n"},
    {"ValueWithLessThanIsEscapedWhenStored",
     [](CXMLElement& e) { e.PutName("a"); e.PutValue("x<y"); },
     "<a>x&lt;y</a>\r\n"},
    {"EmptyValueKeepsTheFirst",
     [](CXMLElement& e) { e.PutName("a"); e.PutValue("v"); e.PutValue(""); },
     "<a>v</a>\r\n"},
    {"AttributesHaveTwoBlanksBeforeTheFirst",
     [](CXMLElement& e) { e.PutName("device"); e.PutAttribute("xsi:type", "axl:XIPPhone");
                          e.PutAttribute("ctiid", "7"); },
     "<device  xsi:type=\"axl:XIPPhone\" ctiid=\"7\"></device>\r\n"},
    {"AttributeWithEmptyValueHasEmptyQuotes",
     [](CXMLElement& e) { e.PutName("a"); e.PutAttribute("k", ""); },
     "<a  k=\"\"></a>\r\n"},
    {"AttributeValueIsEscaped",
     [](CXMLElement& e) { e.PutName("a"); e.PutAttribute("k", "it's \"A&B\""); },
     "<a  k=\"it&apos;s &quot;A&amp;B&quot;\"></a>\r\n"},
    {"SameAttributeTwiceIsWrittenTwice",
     [](CXMLElement& e) { e.PutName("a"); e.PutAttribute("k", "1"); e.PutAttribute("k", "2"); },
     "<a  k=\"1\" k=\"2\"></a>\r\n"},
    {"NodeWithValueAndChildHasThreeLines",
     [](CXMLElement& e) { e.PutName("a"); e.PutValue("v"); e.PutChild("b", "1"); },
     "<a>v\r\n<b>1</b>\r\n</a>\r\n"},
    {"ChildrenInInsertionOrderNoIndentation",
     [](CXMLElement& e) { e.PutName("r"); e.PutChild("b", "1"); e.NewChild()->PutName("c");
                          e.PutChild("d", ""); },
     "<r>\r\n<b>1</b>\r\n<c></c>\r\n<d></d>\r\n</r>\r\n"},
    {"RawTextReplacesEverythingAndAddsNoLineEnd",
     [](CXMLElement& e) { e.PutName("a"); e.PutHeader("h"); e.PutValue("v");
                          // PutXML comes last yet still replaces the header, name, value and child
                          // set before it.
                          e.PutChild("b", "1"); e.PutXML("<x>raw</x>"); },
     "<x>raw</x>"},
    {"RawTextIsNotEscaped",
     [](CXMLElement& e) { e.PutName("a"); e.NewChild()->PutXML("<b>&amp;</b>\r\n"); },
     "<a>\r\n<b>&amp;</b>\r\n</a>\r\n"},
    {"HeaderAndNameHaveALineEndBetween",
     [](CXMLElement& e) { e.PutHeader("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
                          e.PutName("device"); },
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<device></device>\r\n"},
    {"NamelessHeaderIsFollowedDirectlyByTheFirstChild",
     [](CXMLElement& e) { e.PutHeader("<?xml?>"); e.PutChild("a", "1"); },
     "<?xml?><a>1</a>\r\n"},
    {"NamelessNodeWritesNeitherValueNorAttributes",
     [](CXMLElement& e) { e.PutValue("v"); e.PutAttribute("k", "1"); e.PutChild("a", "");
                          // The nameless node's value and attribute are dropped, while its
                          // children are still written one after another.
                          e.PutChild("b", "2"); },
     "<a></a>\r\n<b>2</b>\r\n"},
    {"EmptyNamelessNodeWritesNothing",
     [](CXMLElement&) {},
     ""},
    {"ControlBytesAndUtf8AreCopied",
     [](CXMLElement& e) { e.PutName("a"); e.PutValue("l\xc3\xa9\r\n\t"); },
     "<a>l\xc3\xa9\r\n\t</a>\r\n"},
    {"SplicedFragmentInNestedTree",
     [](CXMLElement& e) { e.PutName("device"); CXMLElement* pool = e.NewChild();
                          // The spliced child writes its text unchanged, so its line ends come
                          // from the fragment itself and none is added after it.
                          pool->PutXML("<devicePool>\r\n<name>P</name>\r\n</devicePool>\r\n");
                          CXMLElement* lines = e.NewChild(); lines->PutName("lines");
                          lines->NewChild()->PutName("line"); },
     "<device>\r\n<devicePool>\r\n<name>P</name>\r\n</devicePool>\r\n<lines>\r\n<line></line>\r\n"
     "</lines>\r\n</device>\r\n"},
};
// clang-format on

class TextFormTest : public testing::TestWithParam<TextCase> {};

// Both writing paths must give the same bytes for every case.
TEST_P(TextFormTest, WritesTheExactBytesBothWays) {
  CXMLElement e;
  GetParam().build(e);
  EXPECT_EQ(toXmlText(e), GetParam().expected);
  EXPECT_EQ(viaBuffer(e), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFormTest, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CXMLElementTest, EscapeReplacesTheFiveCharactersOnceAndEscapesEntitiesAgain) {
  // Each of the five characters is replaced wherever it occurs, with no check for an entity
  // already present. That is why "&amp;" becomes "&amp;amp;".
  EXPECT_EQ(CXMLElement::xmlEscape("<a href='x'>\"&\"</a>"),
            "&lt;a href=&apos;x&apos;&gt;&quot;&amp;&quot;&lt;/a&gt;");
  EXPECT_EQ(CXMLElement::xmlEscape("&amp;"), "&amp;amp;");
  EXPECT_EQ(CXMLElement::xmlEscape(""), "");
}

TEST(CXMLElementTest, EncodeServUrlReplacesOnlyPlus) {
  // Only '+' becomes %2B. ':', '/', '?', '=' and '&' stay as they are.
  EXPECT_EQ(CXMLElement::encodeServUrl("a+b"), "a%2Bb");
  EXPECT_EQ(CXMLElement::encodeServUrl("http://h/x?a=1&b=2"), "http://h/x?a=1&b=2");
  EXPECT_EQ(CXMLElement::encodeServUrl("++"), "%2B%2B");
}

// A subclass, as every builder is; a copy of it is a plain element with the same text.
class Builder : public CXMLElement {
 public:
  // Named "built", with one child, so a copied tree must carry a subclass's children as plain
  // element text.
  Builder() : CXMLElement("built") { PutChild("x", "1"); }
};

TEST(CXMLElementTest, CopyOfAThreeLevelTreeOutlivesItsSource) {
  auto source = std::make_unique<CXMLElement>("root");
  source->PutAttribute("k", "v");
  CXMLElement* mid = source->NewChild();
  mid->PutName("mid");
  mid->PutValue("m");
  mid->PutChild("leaf", "l&");
  // The Builder temporary is copied in as a child. The tree's text shows it as <built> with its
  // child <x>.
  source->PutChild(Builder());
  const std::string text = toXmlText(*source);

  CXMLElement copy(*source);
  CXMLElement fromPointer(source.get());
  CXMLElement assigned;
  assigned = *source;
  // The source is destroyed before any copy is written. Equal text then shows that each copy holds
  // its own nodes, not pointers into the source.
  source.reset();
  EXPECT_EQ(toXmlText(copy), text);
  EXPECT_EQ(toXmlText(fromPointer), text);
  EXPECT_EQ(toXmlText(assigned), text);
  EXPECT_EQ(text,
            "<root  k=\"v\">\r\n<mid>m\r\n<leaf>l&amp;</leaf>\r\n</mid>\r\n<built>\r\n<x>1</x>\r\n"
            "</built>\r\n</root>\r\n");
}

TEST(CXMLElementTest, PutChildCopiesAndTheCallerKeepsItsNode) {
  CXMLElement parent("p");
  CXMLElement child("c");
  // The child is copied at this call, so the later change to `child` never reaches the parent's
  // text.
  parent.PutChild(child);
  child.PutValue("changed later");
  EXPECT_EQ(toXmlText(parent), "<p>\r\n<c></c>\r\n</p>\r\n");
}

TEST(CXMLElementTest, AssigningASubtreeOfItselfKeepsTheSubtree) {
  CXMLElement e("a");
  CXMLElement* child = e.NewChild();
  child->PutName("b");
  child->PutChild("c", "1");
  // Assigning from its own child must keep that subtree even though it belongs to the tree being
  // overwritten. The result is the <b> subtree alone.
  e = *child;
  EXPECT_EQ(toXmlText(e), "<b>\r\n<c>1</c>\r\n</b>\r\n");
}

TEST(CXMLElementTest, FullFixedBufferThrowsAndKeepsThePiecesBefore) {
  CXMLElement e("abc");
  e.PutValue("0123456789");
  // The storage is zeroed and 12 bytes long. "<abc>" takes 5, so adding the 10-byte value would
  // need 15 and overflows.
  unsigned char storage[12] = {};
  CGenericBuffer buffer(storage, sizeof storage);
  try {
    CXMLElement::FillBuffer(buffer, &e);
    FAIL() << "no exception";
  } catch (const char* what) {
    // The overflow is thrown as a C string, not as a std::exception.
    EXPECT_STREQ(what, "FIELD_TOO_LONG");
  }
  // The check reads up to the first zero byte. Finding "<abc>" alone means nothing of the value
  // was written before the throw.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.getContent())), "<abc>");
}

}  // namespace
