// One DNS query, its answer section decoded into a record list, and the list's trace and release.
#include "net/DnsQuery.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/trace/SDITrace.h"

namespace {

// Both the query and the answer buffers have this size; an answer longer than this is clipped when
// its end is computed.
constexpr int kBufferSize = 65536;
// Category of the DNS helpers' application trace lines; detailed and error levels.
constexpr unsigned kDnsCategory = 2048;
constexpr unsigned kDetailed = 0x400000;
constexpr unsigned kError = 0x10000;

// Completes the sentence "doesn't have ..." in the NO_DATA message for the queried type. Each text
// ends in a newline because the format string has none, and a type without a case gets the generic
// phrase.
const char* missingText(int type) {
  switch (type) {
    case 1:
    case 28:
      return "an Internet address.\n";
    case 2:
      return "a Name Server.\n";
    case 3:
      return "a Mail Destination.\n";
    case 4:
      return "a Mail Forwarder.\n";
    case 5:
      return "a Canonical Name.\n";
    case 6:
      return "a Start of Authority record.\n";
    case 7:
      return "a Mailbox Domain Name.\n";
    case 8:
      return "a Mail Group Member.\n";
    case 9:
      return "a Mail Rename Name.\n";
    case 10:
      return "a Null Resource record.\n";
    case 11:
      return "any Well Known Service information.\n";
    case 12:
      return "a Pointer record.\n";
    case 13:
      return "any Host Information.\n";
    case 14:
      return "any Mailbox Information.\n";
    case 15:
      return "a Mail Exchanger record.\n";
    case 16:
      return "a Text record.\n";
    case 17:
      return "a Responsible Person.\n";
    case 33:
      return "a Server Selector.\n";
    case 35:
      return "a URN Naming Authority.\n";
    default:
      return "the information you requested.\n";
  }
}

// Text for the header's 4-bit response code, which can be 0 to 15; only 0 to 5 have names, and 6
// to 15 give the fallback.
const char* rcodeText(int rcode) {
  static const char* const texts[] = {"Success",         "Format error",
                                      "Server failed",   "Non-existent domain",
                                      "Not implemented", "Query refused"};
  return rcode >= 0 && rcode <= 5 ? texts[rcode] : "BAD ERROR VALUE";
}

// Reads a 16-bit field in network byte order: the bytes 0x01 0xBB give 443.
std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// A length-prefixed character string of NAPTR; an empty one reads as two double quotes.
char* characterString(const unsigned char*& p, const unsigned char* end) {
  // Bounds are checked against the end of the whole answer, not the end of the record. The pointer
  // moves past the length byte before the length check, so consecutive calls read consecutive
  // fields. The returned text is heap memory, and freeRecord releases it.
  if (p >= end) {
    return nullptr;
  }
  const unsigned length = *p++;
  if (p + length > end) {
    return nullptr;
  }
  char* text = length == 0 ? strdup("\"\"") : strndup(reinterpret_cast<const char*>(p), length);
  p += length;
  return text;
}

// Only SRV and NAPTR records own heap strings. Records come from calloc, so a field that was never
// set is null, and passing it to free does nothing.
void freeRecord(dns_generic_rr_t& r) {
  if (r.rr_type == ns_t_srv) {
    std::free(r.u.srv.name);
  } else if (r.rr_type == ns_t_naptr) {
    std::free(r.u.naptr.flags);
    std::free(r.u.naptr.service);
    std::free(r.u.naptr.regexp);
    std::free(r.u.naptr.replacement);
  }
}

// Decodes one record's data into `r`; false when it cannot be decoded completely.
bool decodeRecord(const unsigned char* answer, const unsigned char* end, const unsigned char* data,
                  unsigned length, dns_generic_rr_t& r) {
  const unsigned char* p = data;
  const unsigned char* recordEnd = data + length;
  // dn_expand is given one byte less than the buffer size.
  char name[1024];
  switch (r.rr_type) {
    case ns_t_a:
      if (length < 4) {
        return false;
      }
      std::memcpy(r.u.a.inaddr, p, 4);
      return true;
    case ns_t_aaaa:
      if (length < 16) {
        return false;
      }
      std::memcpy(r.u.aaaa.in6addr, p, 16);
      return true;
    case ns_t_srv: {
      if (length < 6) {
        return false;
      }
      r.u.srv.priority = get16(p);
      r.u.srv.weight = get16(p + 2);
      r.u.srv.port_num = get16(p + 4);
      p += 6;
      // The target name may be compressed, with pointers into any part of the message, so the
      // whole answer and its end are passed. The return value is the number of bytes the name
      // takes at `p`, not the length of the expanded text.
      const int n = dn_expand(answer, end, p, name, sizeof name - 1);
      if (n < 0) {
        return false;
      }
      p += n;
      r.u.srv.name = strdup(name);
      break;
    }
    case ns_t_naptr: {
      if (length < 4) {
        return false;
      }
      r.u.naptr.order = get16(p);
      r.u.naptr.pref = get16(p + 2);
      p += 4;
      // The three strings come one after another. If expanding the replacement fails, freeRecord
      // releases whichever strings were already copied before the decode reports failure.
      r.u.naptr.flags = characterString(p, end);
      r.u.naptr.service = characterString(p, end);
      r.u.naptr.regexp = characterString(p, end);
      const int n =
          r.u.naptr.regexp != nullptr ? dn_expand(answer, end, p, name, sizeof name - 1) : -1;
      if (n < 0) {
        freeRecord(r);
        return false;
      }
      p += n;
      r.u.naptr.replacement = strdup(name);
      break;
    }
    default:
      // Any other type keeps only its rr_type; the caller skips its data by the record's length.
      return true;
  }
  // A record whose decoded fields do not end exactly at the record's length is traced but still
  // kept.
  if (p != recordEnd) {
    tracef(kDnsCategory | kError, "packet size error (%p != %p)", static_cast<const void*>(p),
           static_cast<const void*>(recordEnd));
  }
  return true;
}

// Builds and sends the query, checks the header, skips the question section, then decodes at most
// 255 answer records. Every failure returns null, and most of them set res_h_errno first.
dns_rr_list_t* sendAndDecode(res_state& state, const char* name, int type) {
  std::vector<unsigned char> query(kBufferSize);
  const int queryLength = res_nmkquery(state, ns_o_query, name, ns_c_in, type, nullptr, 0, nullptr,
                                       query.data(), kBufferSize);
  if (queryLength < 0) {
    if ((state->options & RES_DEBUG) != 0) {
      tracef(kDnsCategory | kError, "res_nmkquery failed");
    }
    state->res_h_errno = NO_RECOVERY;
    return nullptr;
  }
  std::vector<unsigned char> buffer(kBufferSize);
  // The resolver fills in the answer buffer; its return value is the answer's length or a negative
  // value on failure.
  const int answerLength = res_nsend(state, query.data(), queryLength, buffer.data(), kBufferSize);
  if (answerLength < 0) {
    if ((state->options & RES_DEBUG) != 0) {
      tracef(kDnsCategory | kError, "res_nsend failed");
    }
    state->res_h_errno = TRY_AGAIN;
    return nullptr;
  }
  const unsigned char* answer = buffer.data();
  // The returned length can be larger than the buffer when the answer did not fit, so the end is
  // clipped to keep every read inside the buffer.
  const unsigned char* end = answer + (answerLength < kBufferSize ? answerLength : kBufferSize);
  if (answerLength < HFIXEDSZ) {
    tracef(kDnsCategory | kError, "Form error.");
    return nullptr;
  }
  // The header counts are at byte offsets 4, 6, 8 and 10, and the response code is in the low four
  // bits of byte 3.
  const int qdcount = get16(answer + 4);
  const int ancount = get16(answer + 6);
  const int nscount = get16(answer + 8);
  const int arcount = get16(answer + 10);
  const int rcode = answer[3] & 0x0f;
  if ((state->options & RES_DEBUG) != 0) {
    tracef(kDnsCategory | kError, "rcode = %d (%s), ancount=%d", rcode, rcodeText(rcode), ancount);
  }
  // The host error is taken from the table by response code: rcode 3 gives HOST_NOT_FOUND, and
  // rcode 0 with all sections empty gives NO_DATA. Codes 6 to 15 leave the error that was already
  // set.
  if (rcode != 0 || (ancount == 0 && nscount == 0 && arcount == 0)) {
    static const int errors[] = {NO_DATA,        NO_RECOVERY, TRY_AGAIN,
                                 HOST_NOT_FOUND, NO_RECOVERY, NO_RECOVERY};
    if (rcode <= 5) {
      state->res_h_errno = errors[rcode];
    }
    return nullptr;
  }
  // Each question entry is a name followed by QFIXEDSZ bytes of type and class; all of them are
  // skipped to reach the answers.
  const unsigned char* p = answer + HFIXEDSZ;
  for (int i = 0; i < qdcount; ++i) {
    const int n = dn_skipname(p, end);
    if (n < 0 || p + n + QFIXEDSZ > end) {
      tracef(kDnsCategory | kError, "Form error.");
      return nullptr;
    }
    p += n + QFIXEDSZ;
  }
  // An answer with only authority or additional records returns null here without setting a host
  // error.
  if (ancount == 0) {
    return nullptr;
  }
  auto* list = static_cast<dns_rr_list_t*>(std::calloc(1, sizeof(dns_rr_list_t)));
  // The cap matches the 8-bit rr_count: 300 answers give a list of 255 records.
  const int room = ancount < 255 ? ancount : 255;
  list->rr_array = static_cast<dns_generic_rr_t*>(std::calloc(room, sizeof(dns_generic_rr_t)));
  list->next_to_use = -1;
  if (list->rr_array == nullptr) {
    std::free(list);
    return nullptr;
  }
  int stored = 0;
  // Decoding stops at the first record that is malformed or does not fit. The records stored
  // before it are kept, so a damaged answer yields a shorter list.
  for (int i = 0; i < ancount && stored < room && p < end; ++i) {
    char owner[1023];
    // The owner name is expanded only to find where its fixed part begins.
    const int n = dn_expand(answer, end, p, owner, sizeof owner);
    if (n < 0 || p + n + RRFIXEDSZ > end) {
      break;
    }
    p += n;
    dns_generic_rr_t& r = list->rr_array[stored];
    // The fixed part holds type, class and TTL (2, 2 and 4 bytes), so the data length is at offset
    // 8.
    r.rr_type = get16(p);
    const unsigned length = get16(p + 8);
    p += RRFIXEDSZ;
    if (p + length > end || !decodeRecord(answer, end, p, length, r)) {
      // The failed slot is cleared and not counted, so free_rr_list never visits it.
      std::memset(&r, 0, sizeof r);
      break;
    }
    p += length;
    ++stored;
  }
  list->rr_count = static_cast<std::uint8_t>(stored);
  return list;
}

}  // namespace

// The name is copied, cut to 1024 characters, and a null name becomes an empty one. Clearing
// RES_DEFNAMES keeps the resolver from appending its default domain. TRY_AGAIN is set first so
// that failures that set no error of their own report it.
dns_rr_list_t* do_dns_query(res_state& state, const char* name, int type) {
  char copy[1025];
  std::snprintf(copy, sizeof copy, "%.*s", 1024, name != nullptr ? name : "");
  state->options &= ~RES_DEFNAMES;
  state->res_h_errno = TRY_AGAIN;
  dns_rr_list_t* list = sendAndDecode(state, copy, type);
  if (list != nullptr) {
    return list;
  }
  // Prints one line to stderr for each known host error; any other error prints nothing.
  switch (state->res_h_errno) {
    case HOST_NOT_FOUND:
      std::fputs("Host not found.\n", stderr);
      break;
    case TRY_AGAIN:
      std::fputs("Host not found, try again.\n", stderr);
      break;
    case NO_RECOVERY:
      std::fputs("No recovery, Host not found.\n", stderr);
      break;
    case NO_DATA:
      std::fprintf(stderr, "There is an entry for this host, but it doesn't have %s",
                   missingText(type));
      break;
    default:
      break;
  }
  return nullptr;
}

// Traces each stored record at the detailed level; types other than A, AAAA, SRV and NAPTR print
// nothing.
void print_rr_list(dns_rr_list_t* list) {
  const unsigned bits = kDnsCategory | kDetailed;
  if (list == nullptr) {
    tracef(bits, "Empty Record List!!!");
    return;
  }
  for (int i = 0; i < list->rr_count; ++i) {
    const dns_generic_rr_t& r = list->rr_array[i];
    char text[INET6_ADDRSTRLEN];
    switch (r.rr_type) {
      case ns_t_a:
        tracef(bits, "A Record: %u.%u.%u.%u", r.u.a.inaddr[0], r.u.a.inaddr[1], r.u.a.inaddr[2],
               r.u.a.inaddr[3]);
        break;
      case ns_t_aaaa:
        inet_ntop(AF_INET6, r.u.aaaa.in6addr, text, sizeof text);
        tracef(bits, "AAAA Record: %s", text);
        break;
      case ns_t_srv:
        tracef(bits, "***SRV Record: priority %d weight %d port %d name %s, sum %d",
               r.u.srv.priority, r.u.srv.weight, r.u.srv.port_num, r.u.srv.name,
               static_cast<int>(r.u.srv.running_sum));
        break;
      case ns_t_naptr:
        tracef(bits, "NAPTR Record : order %d pref %d flags %s service %s regexp %s replacement %s",
               r.u.naptr.order, r.u.naptr.pref, r.u.naptr.flags, r.u.naptr.service,
               r.u.naptr.regexp, r.u.naptr.replacement);
        break;
      default:
        break;
    }
  }
}

// Frees each counted record's strings, then the array, then the list itself; a null list is
// ignored.
void free_rr_list(dns_rr_list_t* list) {
  if (list == nullptr) {
    return;
  }
  for (int i = 0; i < list->rr_count; ++i) {
    freeRecord(list->rr_array[i]);
  }
  std::free(list->rr_array);
  std::free(list);
}
