// The dispatcher's catalog operations: binding reads a catalog file through the configuration
// source, parses it with the XML library's DOM parser and keeps the definitions; unbinding
// drops them. Text is converted to UTF-8 explicitly, so binding never touches the process's
// locale. Runs under the AlarmInterface mutex, which also serialises use of the one parser.
#include "alarm/AlarmInterfaceImpl.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

#include <iostream>

#include "alarm/DOMTreeErrorReport.h"
#include "platform/PlatformPath.h"

using xercesc::DOMDocument;
using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

// Converts explicitly to UTF-8 rather than through the process locale. A null input yields an
// empty string.
std::string utf8(const XMLCh* text) {
  if (text == nullptr) {
    return "";
  }
  xercesc::TranscodeToStr converted(text, "UTF-8");
  return reinterpret_cast<const char*>(converted.str());
}

// Compares an XML name with an ASCII name, exactly.
bool named(const DOMNode* node, const char* name) {
  const XMLCh* nodeName = node->getNodeName();
  // Walks both strings together. The final test accepts only names of equal length, so "Name" does
  // not match "NameX".
  for (; *name != '\0'; ++name, ++nodeName) {
    if (*nodeName != static_cast<XMLCh>(*name)) {
      return false;
    }
  }
  return *nodeName == 0;
}

// The value of attribute `name` of `element` when it is present with a value.
bool attribute(const DOMNode* element, const char* name, std::string& value) {
  const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
  // `getAttributes` returns null for non-element nodes, so the loop guard covers that case as well
  // as the end of the list.
  for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
    const DOMNode* item = attributes->item(i);
    // An attribute that is present but empty counts as absent. `value` is then left untouched and
    // false is returned.
    if (named(item, name) && item->getNodeValue() != nullptr && *item->getNodeValue() != 0) {
      value = utf8(item->getNodeValue());
      return true;
    }
  }
  return false;
}

// The value of the element's first child node: false when it has no child.
bool firstChildValue(const DOMNode* element, std::string& value) {
  const DOMNode* child = element->getFirstChild();
  if (child == nullptr) {
    return false;
  }
  // Returns true even when the first child is an element whose node value is null. `value` then
  // becomes an empty string.
  value = utf8(child->getNodeValue());
  return true;
}

template <class Visit>
void forEachChildElement(DOMNode* node, Visit&& visit) {
  for (DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
    // Text, comment and whitespace nodes between elements are skipped, so callers see only element
    // children.
    if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
      visit(child);
    }
  }
}

AlarmDefStruct::Severity severityOf(const std::string& text) {
  static const std::pair<const char*, AlarmDefStruct::Severity> kSeverities[] = {
      {"EMERGENCY_ALARM", AlarmDefStruct::Emergency},
      {"ALERT_ALARM", AlarmDefStruct::Alert},
      {"CRITICAL_ALARM", AlarmDefStruct::Critical},
      {"ERROR_ALARM", AlarmDefStruct::Error},
      {"WARNING_ALARM", AlarmDefStruct::Warning},
      {"NOTICE_ALARM", AlarmDefStruct::Notice},
      {"INFORMATIONAL_ALARM", AlarmDefStruct::Information},
  };
  for (const auto& [name, severity] : kSeverities) {
    if (text == name) {
      return severity;
    }
  }
  // Any text not in the table, including lower-case spellings, maps to `Debug`.
  return AlarmDefStruct::Debug;
}

// Enumerated parameters are sent as integers; an unknown tag declares a text.
ParamType typeOfTag(const DOMNode* element) {
  static const std::pair<const char*, ParamType> kTags[] = {
      {"Int", Integer},        {"UInt", UnsignedInteger}, {"Long", Long},
      {"ULong", UnsignedLong}, {"String", String},        {"Float", Float},
      {"VoidPtr", Ptr},        {"Bool", Boolean},         {"Enum", Integer},
  };
  for (const auto& [tag, type] : kTags) {
    // Matching uses the parameter element's own tag name. For example, an `<Enum>` parameter is
    // declared as `Integer`.
    if (named(element, tag)) {
      return type;
    }
  }
  return String;
}

}  // namespace

void AlarmInterfaceImpl::setUpParser() {
  try {
    // If `Initialize` throws, the flag stays false. If a later step throws, the flag is already
    // true, so `doTerminate` still ends the library.
    xercesc::XMLPlatformUtils::Initialize();
    mXmlInitialized = true;
    xercesc::XMLPlatformUtils::recognizeNEL(true);
    errorHandler = std::make_unique<DOMTreeErrorReport>();
    parser = std::make_unique<xercesc::XercesDOMParser>();
    parser->setErrorHandler(errorHandler.get());
    parser->resetDocumentPool();
    parser->setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    parser->setDoNamespaces(false);
    parser->setDoSchema(false);
    parser->setValidationSchemaFullChecking(false);
    // Catalogs are local files of the platform: no external entities or DTDs are fetched.
    parser->setLoadExternalDTD(false);
    parser->setDisableDefaultEntityResolution(true);
  } catch (const xercesc::XMLException& exception) {
    std::cerr << "Error during Xerces-c Initialization.\n"
              << "  Exception message:" << utf8(exception.getMessage()) << std::endl;
    // A null parser is how `doBind` later knows setup failed. The error handler may still exist.
    parser.reset();
  }
}

int AlarmInterfaceImpl::doBind(const char* catalogId) {
  if (catalogId == nullptr) {
    return 31;
  }
  // A catalog that is already bound returns 0 without being read again, so a changed file needs
  // `doUnBind` first.
  if (mAlarmCatalogMap.count(catalogId) != 0) {
    return 0;
  }
  const std::string path = platform::platformPath(kCatalogFolder) + std::string(catalogId) + ".xml";
  // Paths of 500 characters or more are refused with the same code as a null id.
  if (path.size() >= kPathBufferSize || parser == nullptr) {
    return 31;
  }
  std::string bytes;
  bool isContentOrPath = false;
  // The catalog's bytes come through the configuration source, not from the file system directly.
  // A nonzero result from that source is returned unchanged.
  if (const int result = mPConfigData->GetCatalogContent(path.c_str(), bytes, isContentOrPath);
      result != 0) {
    return result;
  }
  return parseCatalog(catalogId, bytes);
}

int AlarmInterfaceImpl::parseCatalog(const char* catalogId, const std::string& bytes) {
  // Stays 31 when parsing yields no document.
  int result = 31;
  try {
    // The final false means the input source does not adopt the buffer. `bytes` is a caller-owned
    // reference that outlives the parse.
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                      catalogId, false);
    // Errors are reset before and after each parse, so one catalog's errors are not carried into
    // the next parse.
    errorHandler->resetErrors();
    parser->parse(source);
    DOMDocument* document = parser->getDocument();
    if (document != nullptr) {
      result = readXMLData(document, catalogId);
      // Taking the document over releases it with the parser's other state.
      parser->adoptDocument()->release();
    }
  } catch (const xercesc::XMLException& exception) {
    std::cerr << "An error occurred during parsing\n"
              << "   Message: " << utf8(exception.getMessage()) << std::endl;
    result = 31;
  } catch (const xercesc::DOMException& exception) {
    std::cerr << "\nDOM Error during parsing: '" << catalogId << "'\n"
              << "DOMException code is:  " << exception.code << std::endl;
    // The buffer holds 2048 characters but only 2047 are requested, which leaves room for the
    // terminator.
    XMLCh message[2048];
    if (xercesc::DOMImplementation::loadDOMExceptionMsg(exception.code, message, 2047)) {
      std::cerr << "Message is: " << utf8(message) << std::endl;
    }
    result = 31;
  } catch (...) {
    std::cerr << "An error occurred during parsing\n " << std::endl;
    result = 31;
  }
  errorHandler->resetErrors();
  return result;
}

int AlarmInterfaceImpl::readXMLData(DOMDocument* pDoc, const char* catalogId) {
  DOMElement* root = pDoc != nullptr ? pDoc->getDocumentElement() : nullptr;
  if (root == nullptr) {
    return 32;
  }
  DOMNode* catalogList = nullptr;
  // Only the first `CatalogList` child of the root is read. Any later one is ignored.
  forEachChildElement(root, [&](DOMNode* child) {
    if (catalogList == nullptr && named(child, "CatalogList")) {
      catalogList = child;
    }
  });
  if (catalogList == nullptr) {
    return 32;
  }
  return readCatalogData(catalogList, catalogId);
}

int AlarmInterfaceImpl::readCatalogData(DOMNode* pCatalogNode, const char* catalogId) {
  // The catalog is built completely before it is stored, so a parse that throws leaves nothing
  // bound under `catalogId`.
  auto catalog = std::make_unique<CatalogAlarms>();
  std::string subFacility;
  // A missing SubFacility attribute leaves every alarm of the catalog with an empty sub-facility.
  attribute(pCatalogNode, "SubFacility", subFacility);
  forEachChildElement(pCatalogNode, [&](DOMNode* alarmNode) {
    // Every element child of the catalog list is treated as an alarm, whatever its tag name.
    auto alarm = std::make_unique<ParsedAlarmData>();
    alarm->m_strSubFacility = subFacility;
    // Stays empty when the alarm has no Name attribute. The alarm is then stored under "".
    std::string name;
    readAlarmNameSeverity(alarmNode, alarm.get(), name);
    forEachChildElement(alarmNode, [&](DOMNode* child) {
      if (named(child, "Description")) {
        firstChildValue(child, alarm->m_strDescription);
      } else if (named(child, "Explanation")) {
        firstChildValue(child, alarm->m_strExplanation);
      } else if (named(child, "RecommendedAction")) {
        firstChildValue(child, alarm->m_strRecommendedAction);
      } else if (named(child, "ParameterList")) {
        readParameters(child, alarm.get());
      } else if (named(child, "RoutingList")) {
        readRoutingList(child, alarm.get());
      } else if (named(child, "StatedAlarmDefinition")) {
        readStatedDefn(child, alarm.get());
      }
    });
    catalog->mAlarmMap.emplace(name, std::move(alarm));  // a duplicate keeps the first
  });
  mAlarmCatalogMap[catalogId] = std::move(catalog);
  return 0;
}

int AlarmInterfaceImpl::readAlarmNameSeverity(DOMNode* pSeverityNode, ParsedAlarmData* alarm,
                                              std::string& strAlarmName) {
  // Attributes that are missing or empty leave the defaults in place. For example, an alarm
  // without a Severity attribute keeps the severity `ParsedAlarmData` starts with.
  std::string value;
  if (attribute(pSeverityNode, "Name", value)) {
    strAlarmName = value;
  }
  if (attribute(pSeverityNode, "Severity", value)) {
    alarm->m_severity = severityOf(value);
  }
  return 0;
}

int AlarmInterfaceImpl::readParameters(DOMNode* pParamListNode, ParsedAlarmData* alarm) {
  // The marks are kept per parameter element: a parameter needs its own name and text.
  forEachChildElement(pParamListNode, [&](DOMNode* parameter) {
    std::string name;
    const bool haveName = attribute(parameter, "ParamName", name);
    std::string text;
    bool haveText = false;
    forEachChildElement(parameter, [&](DOMNode* child) {
      if (!named(child, "ParamNameText")) {
        return;
      }
      std::string value;
      // A ParamNameText element that is empty or has no child makes the parameter's name serve as
      // its text, but does not set `haveText`.
      if (firstChildValue(child, value) && !value.empty()) {
        text = value;
        haveText = true;
      } else {
        text = name;
      }
    });
    // A parameter is kept only if it has both a ParamName attribute and a non-empty ParamNameText.
    // A repeated ParamName keeps its first declaration.
    if (parameter->hasChildNodes() && haveName && haveText) {
      auto declaration = std::make_unique<AlarmValueStaticData>();
      declaration->mParamNameText = text;
      declaration->mParamType = typeOfTag(parameter);
      alarm->m_paramListMap.emplace(name, std::move(declaration));
    }
  });
  return 0;
}

int AlarmInterfaceImpl::readRoutingList(DOMNode* pRoutingListNode, ParsedAlarmData* alarm) {
  std::string mode;
  // Without a RouteTo attribute, the alarm has no exclusions and every monitor may take it. An
  // unrecognised mode excludes nothing either, because neither branch below runs.
  const bool directed = attribute(pRoutingListNode, "RouteTo", mode);
  if (directed && mode == "ListedOnly") {
    // Only the monitors configured now are excluded; one configured later is not.
    for (const auto& [name, record] : mMonitorMap) {
      // ListedOnly starts with every configured name excluded, and the listed names are then
      // erased. For example, with monitors A, B and C and a route list of B, `m_routeListMap` ends
      // as {A, C}.
      alarm->m_routeListMap[name] = 1;
    }
  }
  // The alternate-log flag is reset for every routing list. Only a listed "Alternate Syslog" entry
  // under ListedOnly sets it again.
  alarm->m_bAlternateLogMonitorPresent = false;
  if (!directed) {
    return 0;
  }
  forEachChildElement(pRoutingListNode, [&](DOMNode* route) {
    std::string name;
    // Route elements with no child or empty text are skipped.
    if (!firstChildValue(route, name) || name.empty()) {
      return;
    }
    if (mode == "ListedOnly") {
      if (name == "Alternate Syslog") {
        alarm->m_bAlternateLogMonitorPresent = true;
      }
      alarm->m_routeListMap.erase(name);
    } else if (mode == "UnListedOnly") {
      // UnListedOnly excludes exactly the listed names. A name listed twice is stored once.
      alarm->m_routeListMap[name] = 1;
    }
  });
  return 0;
}

int AlarmInterfaceImpl::readStatedDefn(DOMNode* pSingleAlarmNode, ParsedAlarmData* alarm) {
  // A missing or empty KeyParameter leaves the alarm's key parameter as it was.
  attribute(pSingleAlarmNode, "KeyParameter", alarm->m_strKeyParameter);
  return 0;
}

int AlarmInterfaceImpl::doUnBind(const char* catalogId) {
  if (catalogId == nullptr) {
    return 31;
  }
  // Any pointers that `getAlarmIfWillTrace` handed out from this catalog point into the
  // definitions erased here.
  return mAlarmCatalogMap.erase(catalogId) != 0 ? 0 : 32;
}

int AlarmInterfaceImpl::findCatalog(const char* catalogId) const {
  if (catalogId == nullptr) {
    return 31;
  }
  return mAlarmCatalogMap.count(catalogId) != 0 ? 0 : 32;
}

std::string AlarmInterfaceImpl::getAlarm(const std::string& catalogId, const char* alarmName,
                                         int* iRetCode) const {
  int result = 0;
  findAlarm(catalogId, alarmName, result);
  // The lookup code from `findAlarm` is reported only when the caller passed a place for it.
  if (iRetCode != nullptr) {
    *iRetCode = result;
  }
  return "";
}
