// DNS queries for one record type through the C library's resolver (libresolv) with the
// calling thread's own resolver state, decoded into a plain record list (A, AAAA, SRV, NAPTR;
// other types keep their type only). Used by the resolver threads; no shared state.
#pragma once

#include <netinet/in.h>
#include <resolv.h>

#include <cstdint>

struct dns_a_rr_t {
  unsigned char inaddr[4];
};
struct dns_aaaa_rr_t {
  unsigned char in6addr[16];
};
struct dns_srv_rr_t {
  std::uint16_t priority;
  std::uint16_t weight;
  std::uint32_t running_sum;
  std::uint16_t port_num;
  char* name;
};
struct dns_naptr_rr_t {
  std::uint16_t order;
  std::uint16_t pref;
  std::uint32_t running_sum;
  char* flags;
  char* service;
  char* regexp;
  char* replacement;
};
struct dns_generic_rr_t {
  std::uint16_t rr_type;
  union {
    dns_a_rr_t a;
    dns_aaaa_rr_t aaaa;
    dns_srv_rr_t srv;
    dns_naptr_rr_t naptr;
  } u;
};
struct dns_rr_list_t {
  dns_generic_rr_t* rr_array;
  std::uint8_t rr_count;
  std::int8_t next_to_use;
};

// The record list, or null with the host error in `state`.
dns_rr_list_t* do_dns_query(res_state& state, const char* name, int type);
void print_rr_list(dns_rr_list_t* list);
void free_rr_list(dns_rr_list_t* list);
