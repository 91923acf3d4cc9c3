// A thin layer over the Xerces-C DOM parser for the counter store's XML files (the store index
// and the category files): parse one document from a file, URL or buffer, then read element
// names, attributes and text as narrow or wide strings. Results are 0 or -1. Node pointers stay
// valid until the next init() or the object's end. One object per document and thread.
#pragma once

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/InputSource.hpp>

#include <list>
#include <memory>
#include <string>

#include "perfmon/DOMTreeErrorReporter.h"

namespace perfmon {

class DOMParserHelper {
 public:
  DOMParserHelper();
  ~DOMParserHelper();
  DOMParserHelper(const DOMParserHelper&) = delete;
  DOMParserHelper& operator=(const DOMParserHelper&) = delete;

  // encoding 1 reads the input as UTF-8 whatever it declares; any other value follows it.
  int init(const char* fileName, int encoding);
  int init(const char* url, const char* protocol, int encoding);
  int init(const unsigned char* bytes, unsigned byteCount, const char* systemId, int encoding);

  xercesc::DOMDocument* getDocument() const { return m_pDoc; }
  xercesc::DOMElement* getRootNode() const { return m_pRoot; }
  const char* fileName() const { return m_szXmlFileName; }

  int getChildrenOfName(xercesc::DOMNode* node, const std::wstring& name,
                        std::list<xercesc::DOMNode*>& list, bool recursive);
  int getChildrenOfName(xercesc::DOMNode* node, const std::string& name,
                        std::list<xercesc::DOMNode*>& list, bool recursive);
  int getAllElementNodes(xercesc::DOMNode* node, std::list<xercesc::DOMNode*>& list);
  int getNodeName(xercesc::DOMNode* node, std::string& out);
  int getNodeName(xercesc::DOMNode* node, std::wstring& out);
  int getNodeValue(xercesc::DOMNode* node, std::string& out);
  int getTextChildValue(xercesc::DOMNode* node, std::string& out);
  int getTextChildValue(xercesc::DOMNode* node, std::wstring& out);
  int getNodeAttribute(xercesc::DOMNode* node, const char* name, std::string& out);
  int getNodeAttribute(xercesc::DOMNode* node, const wchar_t* name, std::wstring& out);

  static std::string do_cast(const std::wstring& wide);
  static std::wstring do_cast(const std::string& narrow);

 private:
  int initParser();
  int parse(const xercesc::InputSource& source);
  void recordName(const char* name);
  // Encoding 1 reads the source as UTF-8 whatever it declares.
  void applyEncoding(xercesc::InputSource& source, int encoding);
  void collect(xercesc::DOMNode* node, const std::string& name, std::list<xercesc::DOMNode*>& list,
               bool recursive);

  bool m_bInitialized = false;
  XMLCh* m_encoding = nullptr;
  char m_szXmlFileName[2049] = {};
  DOMTreeErrorReporter errReporter;
  std::unique_ptr<xercesc::XercesDOMParser> parser;
  xercesc::DOMDocument* m_pDoc = nullptr;
  xercesc::DOMElement* m_pRoot = nullptr;
};

// Number of element nodes under `node` (itself included), optionally printing them.
int countChildElements(xercesc::DOMNode* node, bool printOutEncounteredEles, bool printChildren);

}  // namespace perfmon
