// The XML element tree from which every XML file and cached fragment is written, and its one
// text form (CRLF line ends, no indentation, no self-closing tags, values escaped once when
// stored). Builders subclass it; caches keep only the text. No lock and no shared state: one
// tree belongs to one build on one thread.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

class CGenericBuffer;

class CXMLElement {
 public:
  CXMLElement() = default;
  explicit CXMLElement(const char* name);
  CXMLElement(const std::string& name, const std::string& value);
  CXMLElement(const char* name, const char* value);
  // Deep copies: the five texts and a copy of every child, whatever the source's dynamic type.
  CXMLElement(const CXMLElement& other);
  explicit CXMLElement(const CXMLElement* other);
  CXMLElement& operator=(const CXMLElement& other);
  virtual ~CXMLElement();

  // Stored as given, without escaping, replacing what was there.
  void PutName(const std::string& name) { m_Name = name; }
  void PutXML(const std::string& text) { m_XML = text; }
  void PutHeader(const std::string& text) { m_Header = text; }
  // The escaped value; an empty value leaves the stored one as it is.
  void PutValue(const std::string& value);
  // Appends ` name="escaped value"`; the name is not escaped, an empty value still adds it.
  void PutAttribute(const std::string& name, const std::string& value);

  // A new empty child owned by this node; the caller fills it through the pointer.
  CXMLElement* NewChild();
  // Appends a deep copy of `child`.
  void PutChild(const CXMLElement& child);
  // Appends a leaf with that name and, when `value` is not empty, its escaped form.
  void PutChild(const std::string& name, const std::string& value);

  const std::string& GetName() const { return m_Name; }
  const std::string& GetValue() const { return m_Value; }
  const std::string& GetAttribute() const { return m_Attributes; }
  std::size_t childCount() const { return m_Children.size(); }

  // & < > " ' become their entities; every other byte is copied unchanged.
  static std::string xmlEscape(const std::string& text);
  // Every "+" becomes "%2B"; nothing else changes.
  static std::string encodeServUrl(const std::string& url);

  // Appends the text form of the tree at `e` to `buffer`, piece by piece. A fixed buffer that
  // cannot take a piece throws "FIELD_TOO_LONG" (const char*) and keeps the pieces before it.
  static void FillBuffer(CGenericBuffer& buffer, const CXMLElement* e);
  friend std::ostringstream& operator<<(std::ostringstream& os, const CXMLElement* e);

 protected:
  std::string m_Name;        // empty: a nameless container
  std::string m_Value;       // stored escaped
  std::string m_Attributes;  // each attribute rendered as ` name="value"`, in call order
  std::string m_XML;         // when set, written instead of everything else of the node
  std::string m_Header;      // written before the node (the XML declaration of a file)
  std::vector<std::unique_ptr<CXMLElement>> m_Children;  // owned, in insertion order

 private:
  template <class Sink>
  static void write(const CXMLElement& e, Sink& sink);
  void copyFrom(const CXMLElement& other);
};

// The text form of `e`, as operator<< writes it.
std::string toXmlText(const CXMLElement& e);
