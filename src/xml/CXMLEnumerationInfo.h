// The small elements that write a setting of a gateway, media-resource or port document as the
// display name of its enumeration row (product, model, class, protocol, card type, ...). One
// template holds the behaviour; each element class is a line of the table below. Any thread: the
// enumeration tables lock themselves and the elements keep no state.
#pragma once

#include <string>

#include "generated/imdb/typebriprotocol.h"
#include "generated/imdb/typecallerid.h"
#include "generated/imdb/typecallingpartyselection.h"
#include "generated/imdb/typeclass.h"
#include "generated/imdb/typeclockreference.h"
#include "generated/imdb/typedeviceprotocol.h"
#include "generated/imdb/typedigitsending.h"
#include "generated/imdb/typemgcpslotmodule.h"
#include "generated/imdb/typemgcpvic.h"
#include "generated/imdb/typemodel.h"
#include "generated/imdb/typepriprotocol.h"
#include "generated/imdb/typeproduct.h"
#include "generated/imdb/typeprotocolside.h"
#include "generated/imdb/typesilencesuppressionthreshold.h"
#include "generated/imdb/typetrunkselectionorder.h"
#include "xml/CXMLElement.h"

// The detailed entry trace "<kClass>::BuildFromId(<id>)".
void traceEnumerationBuild(const char* className, long id);

// Element `kElement` whose value is the `name` of the enumeration row of `id`; no value when
// the table has no such row (the element is still written).
template <const char* kClass, const char* kElement, class Row, bool (*kLookup)(const int&, Row&)>
class CXMLEnumerationInfo : public CXMLElement {
 public:
  void BuildFromId(long id) {
    traceEnumerationBuild(kClass, id);
    PutName(kElement);
    Row row;
    if (kLookup(static_cast<int>(id), row)) {
      PutValue(row.name_m);
    }
  }
};

namespace enumeration_info {
inline constexpr char kProductInfo[] = "CXMLProductInfo";
inline constexpr char kModelInfo[] = "CXMLModelInfo";
inline constexpr char kClassInfo[] = "CXMLClassInfo";
inline constexpr char kProtocolInfo[] = "CXMLProtocolInfo";
inline constexpr char kProtocolSideInfo[] = "CXMLProtocolSideInfo";
inline constexpr char kCallerIdInfo[] = "CXMLCallerIdInfo";
inline constexpr char kDigitSendingInfo[] = "CXMLDigitSendingInfo";
inline constexpr char kCallingPartySelectionInfo[] = "CXMLCallingPartySelectionInfo";
inline constexpr char kTrunkSelectionOrderInfo[] = "CXMLTrunkSelectionOrderInfo";
inline constexpr char kClockReferenceInfo[] = "CXMLClockReferenceInfo";
inline constexpr char kSilenceSuppressionThresholdInfo[] = "CXMLSilenceSuppressionThresholdInfo";
inline constexpr char kPriProtocolInfo[] = "CXMLPriProtocolInfo";
inline constexpr char kBriProtocolInfo[] = "CXMLBriProtocolInfo";
inline constexpr char kMGCPSlotModuleInfo[] = "CXMLMGCPSlotModuleInfo";
inline constexpr char kMGCPVicInfo[] = "CXMLMGCPVicInfo";

inline constexpr char product[] = "product";
inline constexpr char model[] = "model";
inline constexpr char klass[] = "class";
inline constexpr char protocol[] = "protocol";
inline constexpr char protocolSide[] = "protocolSide";
inline constexpr char callerId[] = "callerId";
inline constexpr char digitSending[] = "digitSending";
inline constexpr char callingPartySelection[] = "callingPartySelection";
inline constexpr char trunkSelectionOrder[] = "trunkSelectionOrder";
inline constexpr char clockReference[] = "clockReference";
inline constexpr char silenceSuppressionThreshold[] = "silenceSuppressionThreshold";
inline constexpr char priProtocol[] = "priProtocol";
inline constexpr char briProtocol[] = "briProtocol";
}  // namespace enumeration_info

// clang-format off
using CXMLProductInfo = CXMLEnumerationInfo<enumeration_info::kProductInfo, enumeration_info::product, QTFTPDB_TYPEPRODUCT, qtftpdb_get_typeproduct_row_given_typeproduct_enum>;
using CXMLModelInfo = CXMLEnumerationInfo<enumeration_info::kModelInfo, enumeration_info::model, QTFTPDB_TYPEMODEL, qtftpdb_get_typemodel_row_given_typemodel_enum>;
using CXMLClassInfo = CXMLEnumerationInfo<enumeration_info::kClassInfo, enumeration_info::klass, QTFTPDB_TYPECLASS, qtftpdb_get_typeclass_row_given_typeclass_enum>;
using CXMLProtocolInfo = CXMLEnumerationInfo<enumeration_info::kProtocolInfo, enumeration_info::protocol, QTFTPDB_TYPEDEVICEPROTOCOL, qtftpdb_get_typedeviceprotocol_row_given_typedeviceprotocol_enum>;
using CXMLProtocolSideInfo = CXMLEnumerationInfo<enumeration_info::kProtocolSideInfo, enumeration_info::protocolSide, QTFTPDB_TYPEPROTOCOLSIDE, qtftpdb_get_typeprotocolside_row_given_typeprotocolside_enum>;
using CXMLCallerIdInfo = CXMLEnumerationInfo<enumeration_info::kCallerIdInfo, enumeration_info::callerId, QTFTPDB_TYPECALLERID, qtftpdb_get_typecallerid_row_given_typecallerid_enum>;
using CXMLDigitSendingInfo = CXMLEnumerationInfo<enumeration_info::kDigitSendingInfo, enumeration_info::digitSending, QTFTPDB_TYPEDIGITSENDING, qtftpdb_get_typedigitsending_row_given_typedigitsending_enum>;
using CXMLCallingPartySelectionInfo = CXMLEnumerationInfo<enumeration_info::kCallingPartySelectionInfo, enumeration_info::callingPartySelection, QTFTPDB_TYPECALLINGPARTYSELECTION, qtftpdb_get_typecallingpartyselection_row_given_typecallingpartyselection_enum>;
using CXMLTrunkSelectionOrderInfo = CXMLEnumerationInfo<enumeration_info::kTrunkSelectionOrderInfo, enumeration_info::trunkSelectionOrder, QTFTPDB_TYPETRUNKSELECTIONORDER, qtftpdb_get_typetrunkselectionorder_row_given_typetrunkselectionorder_enum>;
using CXMLClockReferenceInfo = CXMLEnumerationInfo<enumeration_info::kClockReferenceInfo, enumeration_info::clockReference, QTFTPDB_TYPECLOCKREFERENCE, qtftpdb_get_typeclockreference_row_given_typeclockreference_enum>;
using CXMLSilenceSuppressionThresholdInfo = CXMLEnumerationInfo<enumeration_info::kSilenceSuppressionThresholdInfo, enumeration_info::silenceSuppressionThreshold, QTFTPDB_TYPESILENCESUPPRESSIONTHRESHOLD, qtftpdb_get_typesilencesuppressionthreshold_row_given_typesilencesuppressionthreshold_enum>;
using CXMLPriProtocolInfo = CXMLEnumerationInfo<enumeration_info::kPriProtocolInfo, enumeration_info::priProtocol, QTFTPDB_TYPEPRIPROTOCOL, qtftpdb_get_typepriprotocol_row_given_typepriprotocol_enum>;
using CXMLBriProtocolInfo = CXMLEnumerationInfo<enumeration_info::kBriProtocolInfo, enumeration_info::briProtocol, QTFTPDB_TYPEBRIPROTOCOL, qtftpdb_get_typebriprotocol_row_given_typebriprotocol_enum>;
using CXMLMGCPSlotModuleInfo = CXMLEnumerationInfo<enumeration_info::kMGCPSlotModuleInfo, enumeration_info::product, QTFTPDB_TYPEMGCPSLOTMODULE, qtftpdb_get_typemgcpslotmodule_row_given_typemgcpslotmodule_enum>;
using CXMLMGCPVicInfo = CXMLEnumerationInfo<enumeration_info::kMGCPVicInfo, enumeration_info::product, QTFTPDB_TYPEMGCPVIC, qtftpdb_get_typemgcpvic_row_given_typemgcpvic_enum>;
// clang-format on

// `maxPorts` with the product's `maxports` in decimal; no value when the product has no row.
class CXMLMaxPorts : public CXMLElement {
 public:
  void BuildFromId(long id);
};

// `encode`: "A-law" for 0, "u-law" for any other code (no table is read).
class CXMLEncodeInfo : public CXMLElement {
 public:
  void BuildFromId(long id);
};

// `trunk` with the leaves `kind` (trunk row of `t`) and `direction` (direction row of `d`),
// always both; a missing row gives an empty leaf.
class CXMLTrunkInfo : public CXMLElement {
 public:
  void BuildFromId(long t, long d);
};
