// The softkey template document.
#include "xml/CXMLSoftkeyTemplate.h"

#include <cstdio>
#include <cstdlib>

#include "generated/imdb/typecallstate.h"
#include "generated/imdb/typesoftkey.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/RowDocuments.h"
#include "xml/Tokenizer.h"

namespace {

// The number of softKeySet children written, one per call state 0 to 11, however many pieces the
// clause holds.
constexpr int kCallStates = 12;

// The softkey of the decimal text `piece` (an empty piece reads as 0). An unknown softkey is
// left out of the document with an error trace rather than ending the build: a template cut off
// half way would be cached and served as if it were whole.
bool findSoftkey(const std::string& piece, QTFTPDB_TYPESOFTKEY& row) {
  // atoi gives 0 for empty or non-numeric text, so such a piece is looked up as softkey 0.
  const int value = std::atoi(piece.c_str());
  if (qtftpdb_get_typesoftkey_row_given_typesoftkey_enum(value, row)) {
    return true;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
         "CXMLSoftkeyTemplate::BuildFromRecord() Unknown key id[%d]. It maybe caused by DB issue. "
         "Key left out",
         value);
  return false;
}

void addSoftkeyDefinitions(CXMLElement& typeSoftKey, const std::string& clause) {
  Tokenizer pieces(clause);
  std::string piece;
  // The clause is a colon-separated list of softkey enums; each known one becomes a softKeyDef, in
  // clause order.
  while (pieces.next(":", piece)) {
    QTFTPDB_TYPESOFTKEY key;
    if (!findSoftkey(piece, key)) {
      continue;
    }
    CXMLElement* def = typeSoftKey.NewChild();
    def->PutName("softKeyDef");
    def->PutAttribute("keyID", key.englishlabel_m);
    def->PutChild("tag", stringFromLong(CXMLSoftkeyTemplate::softkeyCode(key.tag_m)));
    // The key's service goes in the high 16 bits and its enum in the low 16: service 1 with enum 5
    // gives 65541.
    def->PutChild("eventID",
                  stringFromLong((static_cast<long>(key.tkservice_m) << 16) | key.enum_m));
    def->PutChild("helpID", stringFromLong(key.helpid_m));
  }
}

void addSoftkeySets(CXMLElement& sets, const std::string& clause) {
  Tokenizer setPieces(clause);
  for (int state = 0; state < kCallStates; ++state) {
    CXMLElement* set = sets.NewChild();
    set->PutName("softKeySet");
    std::string piece;
    // A clause with fewer than twelve ';' pieces still gets twelve sets; the sets past its end
    // stay empty and have no id.
    if (!setPieces.next(";", piece)) {
      continue;
    }
    QTFTPDB_TYPECALLSTATE callState;
    // The set's index is the call-state enum; a state without a row gives a set with no id
    // attribute that still lists its keys.
    if (qtftpdb_get_typecallstate_row_given_typecallstate_enum(state, callState)) {
      set->PutAttribute("id", callState.name_m);
    }
    Tokenizer keys(piece);
    std::string value;
    while (keys.next(":", value)) {
      QTFTPDB_TYPESOFTKEY key;
      if (!findSoftkey(value, key)) {
        continue;
      }
      CXMLElement* softKey = set->NewChild();
      softKey->PutName("softKey");
      softKey->PutAttribute("keyID", key.englishlabel_m);
    }
  }
}

// Reads `text` as hexadecimal into `code`; a text that does not read leaves it unchanged.
void readHex(const std::string& text, long& code) {
  unsigned long value = 0;
  if (std::sscanf(text.c_str(), "%lx", &value) == 1) {
    code = static_cast<long>(value);
  }
}

}  // namespace

long CXMLSoftkeyTemplate::softkeyCode(const std::string& tag) {
  long code = 0;
  // "0x80A1" reads 0x80A1, which has no bits outside 0x80FF, so "A1" is read again and gives 0xA1;
  // "0x1234" keeps 0x1234; "0x80" keeps 0x80 because the empty rest does not read.
  if (tag.size() > 3) {
    std::string rest = tag.substr(2);
    readHex(rest, code);
    if ((code & ~0x80FFL) == 0) {
      rest = rest.substr(2);
      readHex(rest, code);
    }
  }
  return code;
}

void CXMLSoftkeyTemplate::BuildFromRecord(const QTFTPDB_SOFTKEYTEMPLATE& skRow) {
  PutName("softKeyCfg");
  PutChild("versionStamp", skRow.versionstamp_m);
  CXMLElement* typeSoftKey = NewChild();
  typeSoftKey->PutName("typeSoftKey");
  addSoftkeyDefinitions(*typeSoftKey, skRow.softkeyclause_m);
  CXMLElement* sets = NewChild();
  sets->PutName("softKeySets");
  // The definitions come before the sets, each group under its own container element.
  addSoftkeySets(*sets, skRow.softkeysetclause_m);
}

void CXMLSoftkeyTemplate::BuildFromId(const std::string& id) {
  BuildRowById(*this, id, qtftpdb_get_softkeytemplate_row_given_softkeytemplate_pkid,
               "CXMLSoftkeyTemplate");
}

bool CXMLSoftkeyTemplate::BuildFrom_ith_record(int idx, std::string& id) {
  return BuildIthRow<QTFTPDB_SOFTKEYTEMPLATE>(*this, qtftpdb_get_softkeytemplate_table(), idx, id,
                                              "CXMLSoftkeyTemplate", SDI_LEVEL_SIGNIFICANT);
}
