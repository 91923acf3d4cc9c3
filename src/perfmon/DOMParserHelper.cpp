// XML document helper over Xerces-C (see DOMParserHelper.h).
#include "perfmon/DOMParserHelper.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/URLInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLURL.hpp>

#include <cstring>
#include <iostream>

#include "perfmon/PIUtil.h"
#include "perfmon/XercesString.h"

namespace perfmon {

using xercesc::DOMNode;

namespace {

bool isElement(const DOMNode* node) {
  // Null-safe. Every query below uses it to reject null and non-element nodes with -1.
  return node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE;
}

}  // namespace

std::string DOMParserHelper::do_cast(const std::wstring& wide) { return perfmon::do_cast(wide); }
std::wstring DOMParserHelper::do_cast(const std::string& narrow) {
  return perfmon::do_cast(narrow);
}

// m_bInitialized records whether Xerces started and the parser was built. If Initialize throws,
// parser stays null and every init overload returns -1.
DOMParserHelper::DOMParserHelper() { m_bInitialized = initParser() == 0; }

DOMParserHelper::~DOMParserHelper() {
  // Xerces objects have to be released before Terminate, so the parser and the encoding text go
  // first.
  parser.reset();
  if (m_encoding != nullptr) {
    xercesc::XMLString::release(&m_encoding);
  }
  // One Terminate per object, matching the Initialize of its constructor.
  xercesc::XMLPlatformUtils::Terminate();
  m_bInitialized = false;
}

int DOMParserHelper::initParser() {
  try {
    xercesc::XMLPlatformUtils::Initialize();
  } catch (const xercesc::XMLException& e) {
    std::cerr << "Error during initialization! :\n" << transcode(e.getMessage()) << std::endl;
    return -1;
  }
  parser = std::make_unique<xercesc::XercesDOMParser>();
  // Val_Auto validates only documents that declare a grammar. With entity reference nodes off,
  // entity text appears inline in the tree. Errors go to errReporter, which parse checks
  // afterwards.
  parser->setValidationScheme(xercesc::XercesDOMParser::Val_Auto);
  parser->setDoNamespaces(false);
  parser->setDoSchema(false);
  parser->setValidationSchemaFullChecking(false);
  parser->setCreateEntityReferenceNodes(false);
  parser->setErrorHandler(&errReporter);
  errReporter.resetErrors();
  return 0;
}

void DOMParserHelper::applyEncoding(xercesc::InputSource& source, int encoding) {
  // Only encoding 1 forces UTF-8; any other value leaves the source's own detection. The
  // transcoded text is owned here until the next call or the destructor.
  if (encoding != 1) {
    return;
  }
  if (m_encoding != nullptr) {
    xercesc::XMLString::release(&m_encoding);
  }
  m_encoding = xercesc::XMLString::transcode("utf-8");
  source.setEncoding(m_encoding);
}

void DOMParserHelper::recordName(const char* name) {
  // A long name is cut to the buffer size minus one and always terminated; null becomes the empty
  // string.
  std::strncpy(m_szXmlFileName, name != nullptr ? name : "", sizeof m_szXmlFileName - 1);
  m_szXmlFileName[sizeof m_szXmlFileName - 1] = '\0';
}

int DOMParserHelper::parse(const xercesc::InputSource& source) {
  // Root and document are cleared first, so any failure leaves both null. resetDocumentPool frees
  // the documents of earlier parses, so nodes taken from a previous init are invalid after this.
  m_pRoot = nullptr;
  m_pDoc = nullptr;
  errReporter.resetErrors();
  parser->resetDocumentPool();
  try {
    parser->parse(source);
    m_pDoc = parser->getDocument();
  } catch (const xercesc::XMLException& e) {
    std::cerr << "\nError during parsing: '" << m_szXmlFileName << "'\n"
              << "Exception message is:  \n"
              << transcode(e.getMessage()) << "\n"
              << std::endl;
    return -1;
  } catch (const xercesc::DOMException& e) {
    std::cerr << "\nDOM Error during parsing: '" << m_szXmlFileName << "'\n"
              << "DOMException code is:  " << e.code << std::endl;
    XMLCh message[2048];
    if (xercesc::DOMImplementation::loadDOMExceptionMsg(e.code, message, 2047)) {
      std::cerr << "Message is: " << transcode(message) << std::endl;
    }
    return -1;
  } catch (...) {
    std::cerr << "\nUnexpected exception during parsing: '" << m_szXmlFileName << "'\n";
    return -1;
  }
  // Errors reported through the handler, rather than thrown, also fail the parse.
  if (errReporter.getSawErrors()) {
    std::cout << "\nErrors occurred, no output available\n" << std::endl;
    return -1;
  }
  // The root is the document element, not the document node.
  m_pRoot = m_pDoc != nullptr ? m_pDoc->getDocumentElement() : nullptr;
  return 0;
}

int DOMParserHelper::init(const char* fileName, int encoding) {
  if (!parser) {
    return -1;
  }
  recordName(fileName);
  try {
    // The file is opened by the recorded, possibly truncated, name. An XMLException from building
    // the source is caught below, just like one from parsing.
    const XercesString name(m_szXmlFileName);
    xercesc::LocalFileInputSource source(name);
    applyEncoding(source, encoding);
    return parse(source);
  } catch (const xercesc::XMLException& e) {
    std::cerr << "\nError during parsing: '" << m_szXmlFileName << "'\n"
              << "Exception message is:  \n"
              << transcode(e.getMessage()) << "\n"
              << std::endl;
    return -1;
  }
}

int DOMParserHelper::init(const char* url, const char*, int encoding) {
  if (!parser) {
    return -1;
  }
  recordName(url);
  const XercesString text(m_szXmlFileName);
  xercesc::XMLURL parsed(text);  // an unacceptable URL throws to the caller
  xercesc::URLInputSource source(parsed);
  applyEncoding(source, encoding);
  return parse(source);
}

int DOMParserHelper::init(const unsigned char* bytes, unsigned byteCount, const char* systemId,
                          int encoding) {
  if (!parser) {
    return -1;
  }
  // The final false tells Xerces not to adopt the buffer, so the caller keeps ownership and must
  // keep the bytes alive until parse returns. The name buffer is not updated here, so parse error
  // messages show the previously recorded name.
  const XercesString id(systemId != nullptr ? systemId : "");
  xercesc::MemBufInputSource source(bytes, byteCount, id, false);
  applyEncoding(source, encoding);
  return parse(source);
}

void DOMParserHelper::collect(DOMNode* node, const std::string& name, std::list<DOMNode*>& list,
                              bool recursive) {
  // Depth-first and in document order. With recursive set, the search also descends into nodes
  // that matched. Names are compared exactly, including case.
  for (DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
    if (!isElement(child)) {
      continue;
    }
    if (transcode(child->getNodeName()) == name) {
      list.push_back(child);
    }
    if (recursive) {
      collect(child, name, list, true);
    }
  }
}

int DOMParserHelper::getChildrenOfName(DOMNode* node, const std::string& name,
                                       std::list<DOMNode*>& list, bool recursive) {
  if (!isElement(node)) {
    return -1;
  }
  // Matches are appended; the list is not cleared first.
  collect(node, name, list, recursive);
  return 0;
}

int DOMParserHelper::getChildrenOfName(DOMNode* node, const std::wstring& name,
                                       std::list<DOMNode*>& list, bool recursive) {
  return getChildrenOfName(node, do_cast(name), list, recursive);
}

int DOMParserHelper::getAllElementNodes(DOMNode* node, std::list<DOMNode*>& list) {
  if (!isElement(node)) {
    return -1;
  }
  // Only direct element children are collected, with no descent.
  for (DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
    if (isElement(child)) {
      list.push_back(child);
    }
  }
  return 0;
}

int DOMParserHelper::getNodeName(DOMNode* node, std::string& out) {
  if (!isElement(node)) {
    return -1;
  }
  out = transcode(node->getNodeName());
  return 0;
}

int DOMParserHelper::getNodeName(DOMNode* node, std::wstring& out) {
  std::string narrow;
  if (getNodeName(node, narrow) != 0) {
    return -1;
  }
  out = do_cast(narrow);
  return 0;
}

int DOMParserHelper::getNodeValue(DOMNode* node, std::string& out) {
  if (!isElement(node)) {
    return -1;
  }
  out = transcode(node->getNodeValue());
  return 0;
}

int DOMParserHelper::getTextChildValue(DOMNode* node, std::string& out) {
  // Only the first child is examined. A leading comment or element fails, while leading whitespace
  // text is returned as the value.
  if (!isElement(node) || node->getFirstChild() == nullptr ||
      node->getFirstChild()->getNodeType() != DOMNode::TEXT_NODE) {
    return -1;
  }
  out = transcode(node->getFirstChild()->getNodeValue());
  return 0;
}

int DOMParserHelper::getTextChildValue(DOMNode* node, std::wstring& out) {
  std::string narrow;
  if (getTextChildValue(node, narrow) != 0) {
    return -1;
  }
  out = do_cast(narrow);
  return 0;
}

int DOMParserHelper::getNodeAttribute(DOMNode* node, const char* name, std::string& out) {
  if (!isElement(node) || name == nullptr) {
    return -1;
  }
  xercesc::DOMNamedNodeMap* attributes = node->getAttributes();
  if (attributes == nullptr) {
    return -1;
  }
  // The scan is linear with a case-sensitive name match. A present attribute returns 0 even when
  // its value is empty.
  for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
    DOMNode* attribute = attributes->item(i);
    if (transcode(attribute->getNodeName()) == name) {
      out = transcode(attribute->getNodeValue());
      return 0;
    }
  }
  return -1;
}

int DOMParserHelper::getNodeAttribute(DOMNode* node, const wchar_t* name, std::wstring& out) {
  if (name == nullptr) {
    return -1;
  }
  std::string narrow;
  // The wide name is narrowed and matched against the transcoded attribute names.
  if (getNodeAttribute(node, do_cast(std::wstring(name)).c_str(), narrow) != 0) {
    return -1;
  }
  out = do_cast(narrow);
  return 0;
}

// The node counts 1 only if it is an element. printChildren decides whether to descend, and
// recursive calls always descend. For example, an element with two element children and one text
// child gives 3 with printChildren and 1 without.
int countChildElements(DOMNode* node, bool printOutEncounteredEles, bool printChildren) {
  if (node == nullptr) {
    return 0;
  }
  int count = 0;
  if (isElement(node)) {
    count = 1;
    if (printOutEncounteredEles) {
      std::cout << std::string(58, '-') << std::endl;
      std::cout << "Encountered Element : " << transcode(node->getNodeName()) << std::endl;
      xercesc::DOMNamedNodeMap* attributes = node->getAttributes();
      if (attributes != nullptr && attributes->getLength() > 0) {
        std::cout << "\tAttributes" << std::endl << "\t----------" << std::endl;
        for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
          std::cout << "\t" << transcode(attributes->item(i)->getNodeName()) << "="
                    << transcode(attributes->item(i)->getNodeValue()) << std::endl;
        }
      }
    }
  }
  if (printChildren) {
    for (DOMNode* child = node->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
      count += countChildElements(child, printOutEncounteredEles, true);
    }
  }
  return count;
}

}  // namespace perfmon
