// The element tree's copying, escaping and its text form, written by one routine into either a
// build buffer or a string stream.
#include "xml/CXMLElement.h"

#include "servicecore/CGenericBuffer.h"

namespace {

// Every closing tag, and every start tag of an element with children, ends its line with CRLF,
// whatever the platform.
constexpr const char* kLineEnd = "\r\n";

// The build buffer takes NUL-terminated pieces.
struct BufferSink {
  CGenericBuffer& buffer;
  void operator()(const std::string& piece) { buffer.append(piece.c_str()); }
  void operator()(const char* piece) { buffer.append(piece); }
};

// Writes pieces to a string stream, for operator<< and so for toXmlText and the fragment caches.
struct StreamSink {
  std::ostringstream& os;
  void operator()(const std::string& piece) { os << piece; }
  void operator()(const char* piece) { os << piece; }
};

}  // namespace

// A null name gives a nameless container.
CXMLElement::CXMLElement(const char* name) : m_Name(name != nullptr ? name : "") {}

CXMLElement::CXMLElement(const std::string& name, const std::string& value) : m_Name(name) {
  PutValue(value);
}

// A null name or value is read as empty. An empty value then leaves m_Value empty, because
// PutValue skips it.
CXMLElement::CXMLElement(const char* name, const char* value)
    : CXMLElement(std::string(name != nullptr ? name : ""),
                  std::string(value != nullptr ? value : "")) {}

CXMLElement::CXMLElement(const CXMLElement& other) { copyFrom(other); }

CXMLElement::CXMLElement(const CXMLElement* other) {
  if (other != nullptr) {
    copyFrom(*other);
  }
}

// Members are moved from the finished copy, so this node's old children are released only after
// all of `other` has been copied.
CXMLElement& CXMLElement::operator=(const CXMLElement& other) {
  if (this != &other) {
    // Copy first: `other` may be a node of this subtree.
    CXMLElement copy(other);
    m_Name = std::move(copy.m_Name);
    m_Value = std::move(copy.m_Value);
    m_Attributes = std::move(copy.m_Attributes);
    m_XML = std::move(copy.m_XML);
    m_Header = std::move(copy.m_Header);
    m_Children = std::move(copy.m_Children);
  }
  return *this;
}

CXMLElement::~CXMLElement() = default;

// Called only from constructors, so it assigns rather than merges. Each child is copied as a plain
// CXMLElement through the copy constructor, which recurses down the subtree.
void CXMLElement::copyFrom(const CXMLElement& other) {
  m_Name = other.m_Name;
  m_Value = other.m_Value;
  m_Attributes = other.m_Attributes;
  m_XML = other.m_XML;
  m_Header = other.m_Header;
  m_Children.reserve(other.m_Children.size());
  for (const auto& child : other.m_Children) {
    m_Children.push_back(std::make_unique<CXMLElement>(*child));
  }
}

// The value is escaped here, once, and writing adds no further escaping. PutValue("a&b") is
// therefore written as a&amp;b.
void CXMLElement::PutValue(const std::string& value) {
  if (!value.empty()) {
    m_Value = xmlEscape(value);
  }
}

// Repeated names are not merged: calling this twice with the same name writes that attribute
// twice.
void CXMLElement::PutAttribute(const std::string& name, const std::string& value) {
  m_Attributes += ' ';
  m_Attributes += name;
  m_Attributes += "=\"";
  m_Attributes += xmlEscape(value);
  m_Attributes += '"';
}

// The pointer stays valid as more children are added, because the vector holds unique_ptrs.
CXMLElement* CXMLElement::NewChild() {
  m_Children.push_back(std::make_unique<CXMLElement>());
  return m_Children.back().get();
}

void CXMLElement::PutChild(const CXMLElement& child) {
  m_Children.push_back(std::make_unique<CXMLElement>(child));
}

void CXMLElement::PutChild(const std::string& name, const std::string& value) {
  CXMLElement* leaf = NewChild();
  leaf->PutName(name);
  leaf->PutValue(value);
}

// Twice the input length is reserved up front; text full of entities can still grow beyond it.
std::string CXMLElement::xmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string CXMLElement::encodeServUrl(const std::string& url) {
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    if (c == '+') {
      out += "%2B";
    } else {
      out += c;
    }
  }
  return out;
}

// Writes one node and its subtree depth-first. Example: name a, attribute x="1", value v and one
// child b with value c give <a  x="1">v and CRLF, then <b>c</b> and CRLF, then </a> and CRLF. A
// nameless node writes only its header and its children.
template <class Sink>
void CXMLElement::write(const CXMLElement& e, Sink& sink) {
  // Raw text stands for the whole node and carries its own line ends.
  if (!e.m_XML.empty()) {
    sink(e.m_XML);
    return;
  }
  const bool named = !e.m_Name.empty();
  // A header on a nameless node is written with no line end after it.
  if (!e.m_Header.empty()) {
    sink(e.m_Header);
    if (named) {
      sink(kLineEnd);
    }
  }
  if (named) {
    sink("<");
    sink(e.m_Name);
    if (!e.m_Attributes.empty()) {
      // Every rendered attribute starts with a blank, so a start tag with attributes has
      // two blanks before the first one; devices have always been given that form.
      sink(" ");
      sink(e.m_Attributes);
    }
    sink(">");
    if (!e.m_Value.empty()) {
      sink(e.m_Value);
    }
    if (!e.m_Children.empty()) {
      sink(kLineEnd);
    }
  }
  for (const auto& child : e.m_Children) {
    write(*child, sink);
  }
  if (named) {
    sink("</");
    sink(e.m_Name);
    sink(">");
    sink(kLineEnd);
  }
}

void CXMLElement::FillBuffer(CGenericBuffer& buffer, const CXMLElement* e) {
  if (e != nullptr) {
    BufferSink sink{buffer};
    write(*e, sink);
  }
}

// A null element writes nothing and returns the stream unchanged.
std::ostringstream& operator<<(std::ostringstream& os, const CXMLElement* e) {
  if (e != nullptr) {
    StreamSink sink{os};
    CXMLElement::write(*e, sink);
  }
  return os;
}

std::string toXmlText(const CXMLElement& e) {
  std::ostringstream os;
  os << &e;
  return os.str();
}
