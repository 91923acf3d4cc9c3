// One small cluster of rows for the phone document tests, of the demo cluster's kind: a SIP
// phone with two lines and eight feature buttons, an SCCP phone, a visiting cross-cluster
// phone, an extension-mobility login, and a phone whose user logged in on another cluster; with
// the pool, configurations, security profiles, users, services and enumeration rows they name.
// seed() fills the in-memory tables and the parameters; tests vary single rows afterwards.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "generated/imdb/blfdirectedcallpark.h"
#include "generated/imdb/blfspeeddial.h"
#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/commonphoneconfigxml.h"
#include "generated/imdb/defaults.h"
#include "generated/imdb/deviceaddonmodulemap.h"
#include "generated/imdb/devicexml4k.h"
#include "generated/imdb/emccdynamic.h"
#include "generated/imdb/emremotedynamic.h"
#include "generated/imdb/enterprisephoneconfigxml.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "generated/imdb/mlppdomain.h"
#include "generated/imdb/mraservicedomain.h"
#include "generated/imdb/numplanuri.h"
#include "generated/imdb/quillonservice.h"
#include "generated/imdb/quillonsubscribedservice.h"
#include "generated/imdb/remotecluster.h"
#include "generated/imdb/securityprofile.h"
#include "generated/imdb/sipprofile.h"
#include "generated/imdb/speeddial.h"
#include "generated/imdb/typeautoanswer.h"
#include "generated/imdb/typedscpsetting.h"
#include "generated/imdb/typefeature.h"
#include "generated/imdb/typemodel.h"
#include "generated/imdb/typepreemption.h"
#include "generated/imdb/typesoftkey.h"
#include "generated/imdb/typestatus.h"
#include "phonexml/PhoneTestSupport.h"
#include "servicecore/DaylightSaving.h"
#include "support/ClusterRows.h"

namespace qtftp::test::cluster {

// Models, products and protocols of the fixture.
constexpr int kSipModel = 501;
constexpr int kSipProduct = 601;
constexpr int kSccpModel = 502;
constexpr int kSccpProduct = 602;
constexpr int kKemModel = 503;
constexpr int kSip = 11;
constexpr int kSccp = 0;

using rows::add;
using rows::key;

// Builds a device row on top of rows::device and points it at the fixture's pool dp1,
// configurations cdc1 and cpc1, security profile sp1 and user u1. It also fills the columns that
// the own-value cases fall back from. Callers change single columns after the call and before
// add(), as sip1 and sccp1 do.
inline QTFTPDB_DEVICE device(const std::string& pkid, const std::string& name, int tkclass,
                             int model, int product, int protocol) {
  QTFTPDB_DEVICE d = rows::device(pkid, name, tkclass, model, product, protocol);
  d.ctiid_m = 7;
  d.fkdevicepool_m = key("dp1");
  d.fkcommondeviceconfig_m = key("cdc1");
  d.fkcommonphoneconfig_m = key("cpc1");
  d.fksecurityprofile_m = key("sp1");
  d.fkenduser_m = key("u1");
  d.md5hash_m = "0a1b2c";
  // The device's own barge (3) and join-across-lines (2) equal the values pool dp1 sets at its own
  // rows below.
  d.tkbarge_m = 3;
  d.tkstatus_joinacrosslines_m = 2;
  d.tkphonepersonalization_m = 3;
  d.tkphoneservicedisplay_m = 3;
  d.tkstatus_audiblealertingidle_m = 2;
  d.tkstatus_audiblealertingbusy_m = 1;
  d.tkstatus_alwaysuseprimeline_m = 2;
  d.tkstatus_alwaysuseprimelineforvm_m = 0;
  d.tkstatus_mlppindicationstatus_m = 2;
  d.tkpreemption_m = 2;
  d.tkcertificateoperation_m = 1;
  d.tkoutboundcallrollover_m = 4;
  return d;
}

// A function-local static, so product-feature ids rise across every supports() call in the
// process. seed() never resets it, so a later test's rows get ids after the earlier ones (e.g. 14
// onward on the second seed).
inline int& featureCounter() {
  static int counter = 0;
  return counter;
}

// A product-supports-feature row for the product and model.
inline void supports(int product, int model, int protocol, int feature,
                     const std::string& param = "") {
  // The pre-increment makes the first id 1, not 0.
  add(rows::productFeature(++featureCounter(), product, model, protocol, feature, param));
}

inline void button(const std::string& tmpl, int num, int feature, int paramn1,
                   const std::string& label = "") {
  QTFTPDB_PHONEBUTTON b = rows::button(tmpl, num, feature, paramn1);
  b.label_m = label;
  // Only buttons of feature 9 are left unfixed. The templates put their line buttons on feature 9
  // (pt1's buttons 1 and 2, pt2's 2 and 3).
  b.isfixedfeature_m = feature != 9;
  add(b);
}

inline void phoneTemplate(const std::string& pkid, int buttons, int model, int protocol) {
  // The template's name is derived from its key, e.g. "Template pt1" for pkid pt1.
  QTFTPDB_PHONETEMPLATE t = rows::phoneTemplate(pkid, "Template " + pkid, buttons);
  t.tkmodel_m = model;
  t.tkdeviceprotocol_m = protocol;
  add(t);
}

inline void numplan(const std::string& pkid, const std::string& dn,
                    const std::string& intercomOwner = "") {
  QTFTPDB_NUMPLAN n = rows::numPlan(pkid, dn);
  // With no owner given this stores key(""). n3 passes "sip1", which makes sip1 the owner the
  // intercom line m3 stands on.
  n.fkdevice_intercomdefault_m = key(intercomOwner);
  n.prefixdigitsout_m = "*9";
  add(n);
}

// Returns the row without adding it, so a caller can change columns first. The second line and the
// intercom line of sip1 do this before add().
inline QTFTPDB_DEVICENUMPLANMAP line(const std::string& pkid, const std::string& device,
                                     const std::string& np, int index, int usage) {
  QTFTPDB_DEVICENUMPLANMAP m = rows::deviceLine(pkid, device, np, index);
  m.tkpartitionusage_m = usage;
  m.label_m = "Line " + std::to_string(index);
  m.display_m = "";
  m.displayascii_m = "Alice";
  m.e164mask_m = "+1408555XXXX";
  m.maxnumcalls_m = 4;
  m.busytrigger_m = 2;
  m.logmissedcalls_m = true;
  m.tkstatus_audiblemwi_m = 2;
  m.callinfodisplaymask_m = 9;
  return m;
}

// A remote-login row of `device`: its four temporary servers are `v4` and `v6` followed by 1
// and 2.
inline void remoteLogin(const std::string& pkid, const std::string& device, const std::string& v4,
                        const std::string& v6, const std::string& uri, const std::string& cluster) {
  // Written with put() into the remote-login table directly rather than through rows::add.
  QTFTPDB_EMREMOTEDYNAMIC remote;
  remote.pkid_m = pkid;
  remote.fkdevice_m = key(device);
  remote.temptftp1v4_m = v4 + "1";
  remote.temptftp1v6_m = v6 + "1";
  remote.temptftp2v4_m = v4 + "2";
  remote.temptftp2v6_m = v6 + "2";
  remote.emuri_m = uri;
  remote.remoteclusterid_m = cluster;
  put(qtftpdb_get_emremotedynamic_table(), remote);
}

// Time-zone facts whose two file names differ, so that the one a model's capability picks shows.
class TimeZoneFacts : public DaylightSaving {
 public:
  // Returns the same fixed triple on every call, independent of any row.
  TimeZoneFiles current() override { return {"2026a", "tzupdater.jar", "tzupdater-lodown.jar"}; }
};

// The whole cluster.
inline void seed(PhoneDbTest& db, const std::string& sshStored, const std::string& digestStored,
                 const std::string& enterpriseStored) {
  // Installed on every seed, so each test starts from a fresh TimeZoneFacts before any document is
  // built.
  installDaylightSaving(std::make_unique<TimeZoneFacts>());
  // Enterprise parameters of the whole cluster. The own-value cases then change single ones per
  // level.
  db.params({
      {"EnableIPV6", "T"},
      {"MWLPolicy", "0"},
      {"RollBackToPreRookmoor", "F"},
      {"DSCPForAudioCalls", "184"},
      {"DSCPForVideoCalls", "136"},
      {"DSCPForAudioPortionOfVideoCalls", "28"},
      {"DSCPforTelepresence", "30"},
      {"DSCPForAudioPortionOfTelepresence", "32"},
      {"DSCPForPriorityAudioCalls", "46"},
      {"DSCPForImmediateAudioCalls", "41"},
      {"DSCPForFlashAudioCalls", "42"},
      {"DSCPForFlashOverrideAudioCalls", "43"},
      {"DSCPForExecutiveOverrideAudioCalls", "44"},
      {"DSCPForPriorityVideoCalls", "45"},
      {"DSCPForImmediateVideoCalls", "47"},
      {"DSCPForFlashVideoCalls", "48"},
      {"DSCPForFlashOverrideVideoCalls", "49"},
      {"DSCPForExecutiveOverrideVideoCalls", "50"},
      {"CAPFPhonePort", "3804"},
      {"DSCPForSCCPPhoneConfig", "20"},
      {"DSCPForSCCPPhoneServices", "22"},
      {"DSCPForVx2Dvce", "24"},
      {"AlwaysUseDialtoneSetting", "5"},
      {"AlwayUsePrimeLine", "T"},
      {"ConsecutiveRingOption", "6"},
      {"MLPPIndicationStatus", "MLPP Indication turned off"},
      {"MLPPPreemptionSetting", "No preemption allowed"},
      {"ExecutiveOverrideCallPreemptable", "F"},
      {"SingleButtonBargeCBargePolicy", "2"},
      {"JoinAcrossLinesPolicy", "1"},
      {"PhonePersonalization", "1"},
      {"PhoneServiceDisplay", "2"},
      {"BLFAudibleAlertSettingIdleStation", "1"},
      {"AutoCallPickupEnabled", "T"},
      {"TLSResumptionTimer", "3600"},
      {"AdvertiseG722Codec", "9"},
      {"IPAddressingModePrefControl", "3"},
      {"IPAddressingModePrefMedia", "4"},
      {"AllowAutoConfigurationForPhones", "1"},
      {"AcceptRedirectMessages", "3"},
      {"DefaultUserLocale", "1"},
      {"AudibleMWIPolicy", "1"},
  });
  // Capabilities of the SIP model and product.
  for (int f : {1, 38, 91, 92, 103, 105}) {
    // The SIP product supports twelve features; 30 and 100 carry a parameter text, the rest none.
    supports(kSipProduct, kSipModel, kSip, f);
  }
  supports(kSipProduct, kSipModel, kSip, 30, "2:1:1");
  for (int f : {51, 98, 101, 144, 146}) {
    supports(kSipProduct, kSipModel, kSip, f);
  }
  supports(kSipProduct, kSipModel, kSip, 100, "1");
  // The SCCP product supports only features 1 and 92, so a SIP-only capability should not appear
  // in the SCCP document.
  for (int f : {1, 92}) {
    supports(kSccpProduct, kSccpModel, kSccp, f);
  }

  // The pool names server group tg1, which exists only through the serverGroup and groupMember
  // rows added further down.
  QTFTPDB_DEVICEPOOL pool = rows::devicePool("dp1", "Default", "tg1");
  pool.tkbarge_m = 3;
  pool.tkstatus_joinacrosslines_m = 2;
  add(pool);
  // Filled field by field and put() into its table directly. Its MLPP domain md1 is the row put
  // below, with id "000042" kept as text.
  QTFTPDB_COMMONDEVICECONFIG cdc;
  cdc.pkid_m = "cdc1";
  cdc.tkipaddressingmode_m = 1;
  cdc.tkipaddressingmodeprefcontrol_m = 2;
  cdc.tkstatus_allowipv6autoconfigforphones_m = 2;
  cdc.tkstatus_allowipv6duplicateaddressdetection_m = 1;
  cdc.tkstatus_ipv6acceptredirectmessages_m = 2;
  cdc.tkstatus_ipv6replymulticastechorequest_m = 1;
  cdc.tkstatus_mlppindicationstatus_m = 1;
  cdc.tkpreemption_m = 0;
  cdc.fkmlppdomain_m = key("md1");
  put(qtftpdb_get_commondeviceconfig_table(), cdc);
  QTFTPDB_COMMONPHONECONFIG cpc;
  cpc.pkid_m = "cpc1";
  cpc.sshuserid_m = "cpcadmin";
  // This holds the stored form the test passes in (storedCredential of the clear text), not the
  // clear text itself.
  cpc.sshpassword_m = sshStored;
  cpc.tkphonepersonalization_m = 3;
  cpc.tkphoneservicedisplay_m = 1;
  cpc.tkringsetting_dnd_m = 2;
  cpc.tkstatus_alwaysuseprimeline_m = 2;
  // A VPN group, so that the configuration the VPN section is looked up by shows.
  cpc.fkvpngroup_m = key("vg1");
  put(qtftpdb_get_commonphoneconfig_table(), cpc);
  QTFTPDB_COMMONPHONECONFIGXML cpcXml;
  cpcXml.pkid_m = "cpcx1";
  cpcXml.fkcommonphoneconfig_m = key("cpc1");
  cpcXml.xml_m = key("<webAccess>0</webAccess>");
  put(qtftpdb_get_commonphoneconfigxml_table(), cpcXml);
  QTFTPDB_ENTERPRISEPHONECONFIGXML ent;
  ent.pkid_m = "ent1";
  // The enterprise password is embedded inside the stored XML fragment rather than held in a
  // column of its own.
  ent.xml_m = key("<pcPort>1</pcPort><password>" + enterpriseStored + "</password>");
  put(qtftpdb_get_enterprisephoneconfigxml_table(), ent);
  QTFTPDB_MLPPDOMAIN domain;
  domain.pkid_m = "md1";
  domain.id_m = "000042";
  put(qtftpdb_get_mlppdomain_table(), domain);
  // Enumeration names that show their values, so that a value read from the wrong column or
  // looked up in the other table shows.
  rows::addEnumeration(qtftpdb_get_typestatus_table(), 0, "Status-0");
  rows::addEnumeration(qtftpdb_get_typestatus_table(), 1, "Status-1");
  rows::addEnumeration(qtftpdb_get_typepreemption_table(), 0, "Preempt-0");
  rows::addEnumeration(qtftpdb_get_typepreemption_table(), 1, "Preempt-1");

  // sp1 is shared by every device through device() and by the visiting phone's visit row. Tests
  // that change its flags therefore change all of their documents.
  QTFTPDB_SECURITYPROFILE sp;
  sp.pkid_m = "sp1";
  sp.digestauthall_m = true;
  sp.incomingport_m = 5070;
  sp.tktransport_m = 2;
  sp.tkauthenticationmode_m = 4;
  sp.tkdevicesecuritymode_m = 3;
  put(qtftpdb_get_securityprofile_table(), sp);
  // Only sip1 names this SIP profile. Its DSCP columns differ from the DSCP parameters, so it
  // shows which source a value came from.
  QTFTPDB_SIPPROFILE sip;
  sip.pkid_m = "sipp1";
  sip.tkdscpvalue_audiocalls_m = 26;
  sip.tkdscpvalue_videocalls_m = 34;
  sip.tkdscpvalue_audioportionofvideocalls_m = 36;
  sip.tkdscpvalue_telepresencecalls_m = 38;
  sip.tkdscpvalue_audioportionoftelepresencecalls_m = 40;
  put(qtftpdb_get_sipprofile_table(), sip);
  // Each traffic-class element its own class text but the last, which has none; of two rows of
  // one element the later counts, even when its text is empty.
  for (auto [id, tag, text] : std::initializer_list<std::tuple<int, const char*, const char*>>{
           {1, "dscpForAudio", "EF"},
           {2, "dscpVideo", "AF41"},
           {3, "dscpAudioForVideo", "AF42"},
           {4, "dscpForTelepresence", "CS4"},
           {5, "dscpVideo", "AF43"},
           {6, "dscpForAudio", ""}}) {
    // Traced over the six rows: dscpForAudio ends with "" from id 6 over "EF", and dscpVideo with
    // "AF43" from id 5 over "AF41". dscpAudioForVideo keeps "AF42" and dscpForTelepresence keeps
    // "CS4".
    QTFTPDB_TYPEDSCPSETTING tcl;
    tcl.enum_m = id;
    tcl.dscpsettingxmltag_m = tag;
    tcl.tclstring_m = text;
    put(qtftpdb_get_typedscpsetting_table(), tcl);
  }

  add(rows::endUser("u1", "alice"));
  // The digest credential is attached to sip1 in its stored form, like the SSH and enterprise
  // secrets.
  rows::addDigestUser("sip1", digestStored);

  // The node carries both an IPv4 host name and the IPv6 name "::1".
  QTFTPDB_PROCESSNODE capf = rows::processNode("pn1", "localhost");
  capf.ipv6name_m = "::1";
  capf.tkprocessnoderole_m = 1;
  add(capf);
  add(rows::nodeService("pns1", "pn1", 19, true));
  // Server tv1 runs on node pn1 with SIP OAuth port 5090 and is linked into group tg1 with order
  // 1.
  QTFTPDB_TELVANE server = rows::server("tv1", "pn1");
  server.sipoauthport_m = 5090;
  add(server);
  add(rows::groupMember("tgm1", "tg1", "tv1", 1));
  add(rows::serverGroup("tg1", "Default"));
  // The single MRA domain row is marked default; sip1 is the only device with MRA mode allowed.
  QTFTPDB_MRASERVICEDOMAIN mra;
  mra.pkid_m = "mra1";
  mra.isdefault_m = true;
  mra.servicedomains_m = "mra.example.com";
  put(qtftpdb_get_mraservicedomain_table(), mra);

  // The SIP phone: two lines, an intercom line and the feature buttons.
  QTFTPDB_DEVICE sip1 = device("sip1", "KXP000000000001", 1, kSipModel, kSipProduct, kSip);
  sip1.fkphonetemplate_m = key("pt1");
  sip1.fksipprofile_m = key("sipp1");
  sip1.fkdialrules_m = key("dr1");
  sip1.allowmramode_m = true;
  sip1.specialloadinformation_m = "SIP501.1-2-3";
  // Overrides the 1 that device() set, so sip1's certificate operation differs from every other
  // device's.
  sip1.tkcertificateoperation_m = 2;
  add(sip1);
  QTFTPDB_DEVICEXML4K vendor;
  vendor.pkid_m = "x1";
  vendor.fkdevice_m = key("sip1");
  vendor.xml_m = key("<disableSpeaker>false</disableSpeaker>");
  put(qtftpdb_get_devicexml4k_table(), vendor);
  // Ten buttons, matching the template's count of 10. The visiting phone emcc1 uses this template
  // too.
  phoneTemplate("pt1", 10, kSipModel, kSip);
  button("pt1", 1, 9, 1);
  button("pt1", 2, 9, 2);
  button("pt1", 3, 23, 1);
  button("pt1", 4, 2, 1);
  button("pt1", 5, 21, 1);
  button("pt1", 6, 22, 1);
  button("pt1", 7, 20, 1);
  // Feature 130 is the one feature given a typefeature row: softkey 5, whose help id 77 is put
  // below.
  button("pt1", 8, 130, 0, "Do Not Disturb");
  button("pt1", 9, 19, 0, "Privacy");
  button("pt1", 10, 255, 0);
  // The C++ escape stores the text \+14085550100, with a literal backslash before the plus.
  numplan("n1", "\\+14085550100");
  numplan("n2", "1001");
  numplan("n3", "2000", "sip1");
  numplan("n4", "3000");
  // Two lines at indices 1 and 2 with usage 99, plus the intercom row m3 at index 1 with usage 13.
  add(line("m1", "sip1", "n1", 1, 99));
  // The second line differs from the first in missed-call logging, its display text and its MWL
  // policy.
  QTFTPDB_DEVICENUMPLANMAP second = line("m2", "sip1", "n2", 2, 99);
  second.logmissedcalls_m = false;
  second.display_m = "Front desk";
  second.tkmwlpolicy_m = 2;
  add(second);
  QTFTPDB_DEVICENUMPLANMAP intercom = line("m3", "sip1", "n3", 1, 13);
  intercom.speeddial_m = "2001";
  add(intercom);
  // Gives line n1 a URI tied to an end-user map key; no end-user map row is put here.
  QTFTPDB_NUMPLANURI uri;
  uri.pkid_m = "uri1";
  uri.fknumplan_m = key("n1");
  uri.fkendusernumplanmap_m = key("eunm1");
  uri.uri_m = "alice@example.com";
  put(qtftpdb_get_numplanuri_table(), uri);
  QTFTPDB_SPEEDDIAL sd;
  sd.pkid_m = "sd1";
  sd.fkdevice_m = key("sip1");
  sd.speeddialindex_m = 1;
  sd.speeddialnumber_m = "5551234";
  sd.label_m = "Home";
  put(qtftpdb_get_speeddial_table(), sd);
  QTFTPDB_BLFSPEEDDIAL blf;
  blf.pkid_m = "blf1";
  blf.fkdevice_m = key("sip1");
  blf.blfindex_m = 1;
  // Like n1's pattern, the destination is stored with a literal backslash, as \+1999.
  blf.blfdestination_m = "\\+1999";
  blf.blfsdoptionbitmask_m = 1;
  blf.label_m = "Bob";
  put(qtftpdb_get_blfspeeddial_table(), blf);
  QTFTPDB_BLFDIRECTEDCALLPARK park;
  park.pkid_m = "park1";
  park.fkdevice_m = key("sip1");
  park.blfindex_m = 1;
  // The park button points at n4, the same number plan as the SCCP phone's intercom row m22.
  park.fknumplan_m = key("n4");
  park.label_m = "Park";
  put(qtftpdb_get_blfdirectedcallpark_table(), park);
  QTFTPDB_QUILLONSUBSCRIBEDSERVICE svc;
  svc.pkid_m = "qs1";
  svc.fkdevice_m = key("sip1");
  svc.urlbuttonindex_m = 1;
  svc.urllabel_m = "News";
  // The URL holds '&', which XML text must write as an entity, and a '+'.
  svc.serviceurl_m = "http://news.example.com/?a=1&b=2+3";
  svc.servicename_m = "News";
  svc.fkquillonservice_m = key("qsvc1");
  put(qtftpdb_get_quillonsubscribedservice_table(), svc);
  for (auto [pkid, name, enterprise] :
       std::initializer_list<std::tuple<const char*, const char*, bool>>{
           {"qsvc1", "News", false}, {"qsvc0", "Directory", true}}) {
    QTFTPDB_QUILLONSERVICE service;
    service.pkid_m = pkid;
    service.name_m = name;
    service.enabled_m = true;
    service.enterprisesubscription_m = enterprise;
    service.urltemplate_m = std::string("http://svc.example.com/") + name;
    put(qtftpdb_get_quillonservice_table(), service);
  }
  QTFTPDB_TYPEFEATURE dnd;
  dnd.enum_m = 130;
  dnd.tksoftkey_m = 5;
  put(qtftpdb_get_typefeature_table(), dnd);
  QTFTPDB_TYPESOFTKEY softkey;
  softkey.enum_m = 5;
  softkey.helpid_m = 77;
  put(qtftpdb_get_typesoftkey_table(), softkey);
  // The add-on module's model gets an enumeration name, so the module appears by name in sip1's
  // document.
  rows::addEnumeration(qtftpdb_get_typemodel_table(), kKemModel, "KEM 12 Module");
  QTFTPDB_DEVICEADDONMODULEMAP module;
  module.pkid_m = "am1";
  module.fkdevice_m = key("sip1");
  module.moduleindex_m = 1;
  module.tkmodel_m = kKemModel;
  module.specialloadinformation_m = "KEM.1-2-3";
  put(qtftpdb_get_deviceaddonmodulemap_table(), module);

  // The SCCP phone.
  QTFTPDB_DEVICE sccp1 = device("sccp1", "KXP000000000002", 1, kSccpModel, kSccpProduct, kSccp);
  sccp1.fkphonetemplate_m = key("pt2");
  // Overrides the u1 user that device() set with an empty key.
  sccp1.fkenduser_m = key("");
  add(sccp1);
  // The lines stand on buttons 2 and 3, so that a button number read for a line index shows;
  // line 2 has no line row, only an intercom row of its index that logs missed calls.
  phoneTemplate("pt2", 3, kSccpModel, kSccp);
  button("pt2", 1, 2, 1);
  button("pt2", 2, 9, 1);
  button("pt2", 3, 9, 2);
  add(line("m21", "sccp1", "n2", 1, 99));
  // The SCCP model's default load, which the SCCP phone's document names (it has none of its own).
  QTFTPDB_DEFAULTS sccpDefaults;
  // Matched by model and protocol, kSccpModel with kSccp, and names the load "SCCP502.4-5-6".
  sccpDefaults.pkid_m = "def-sccp";
  sccpDefaults.tkmodel_m = kSccpModel;
  sccpDefaults.tkdeviceprotocol_m = kSccp;
  sccpDefaults.loadinformation_m = "SCCP502.4-5-6";
  put(qtftpdb_get_defaults_table(), sccpDefaults);
  add(line("m22", "sccp1", "n4", 2, 13));

  // A visiting phone of another cluster (model 15) and its cross-cluster record.
  QTFTPDB_DEVICE emcc1 = device("emcc1", "EMCC000000000003", 249, 15, 0, 0);
  // The device row itself holds model 15, product 0 and protocol 0. The visit row below carries
  // the SIP model, product and protocol, and its own security columns.
  emcc1.fkphonetemplate_m = key("pt1");
  add(emcc1);
  QTFTPDB_EMCCDYNAMIC visit;
  visit.pkid_m = "ecd1";
  visit.fkdevice_m = key("emcc1");
  visit.devicename_m = "KXP0000000000AA";
  visit.tkmodel_m = kSipModel;
  visit.tkproduct_m = kSipProduct;
  visit.tkdeviceprotocol_m = kSip;
  visit.fksecurityprofile_m = key("sp1");
  visit.tkipaddressingmode_m = 2;
  visit.tkstatus_allowipv6autoconfigforphones_m = 1;
  visit.tkstatus_ipv6acceptredirectmessages_m = 1;
  visit.md5hash_m = "ffee";
  visit.addonmoduleinfo_m = "2:503:KEMLoad.A";
  visit.tktransport_m = 3;
  visit.tkdevicesecuritymode_m = 2;
  put(qtftpdb_get_emccdynamic_table(), visit);
  // The visiting phone's remote-login row has an empty cluster id, unlike away1's.
  remoteLogin("emr2", "emcc1", "10.2.2.", "fd00::2", "http://visit/logout", "");

  // A local phone whose user logged in on another cluster.
  QTFTPDB_DEVICE away = device("away1", "KXP000000000004", 1, kSipModel, kSipProduct, kSip);
  // away1 keeps only what device() sets, with no template or SIP profile of its own.
  add(away);
  // Cluster id "east" matches remote cluster rc1. Its version "8.6.2" is the one the golden test
  // later raises to "9".
  remoteLogin("emr1", "away1", "10.1.1.", "fd00::1", "http://remote/logout", "east");
  QTFTPDB_REMOTECLUSTER east;
  east.pkid_m = "rc1";
  east.clusterid_m = "east";
  east.version_m = "8.6.2";
  put(qtftpdb_get_remotecluster_table(), east);
}

}  // namespace qtftp::test::cluster
