// The BIO method "SDL_Asynch_BIO" that lets OpenSSL read and write a TLS connection's records
// through the connection process's asynchronous socket operations instead of a socket. Runs on
// the thread that drives the connection's TLS exchange (the network service's queue reader).
#pragma once

#include <openssl/bio.h>

class SdlSSLTCPConnection;

// The process-wide method table, made on first use.
const BIO_METHOD* sdlSSLBIOMethods();
// A BIO of this kind bound to `connection` (never freed by the BIO); null when none can be had.
BIO* sdlSSLBIONew(SdlSSLTCPConnection* connection);

int sdlSSLBIOWrite(BIO* bio, const char* buffer, int length);
int sdlSSLBIORead(BIO* bio, char* buffer, int length);
int sdlSSLBIOPuts(BIO* bio, const char* text);
long sdlSSLBIOCtrl(BIO* bio, int command, long number, void* pointer);
int sdlSSLBIONew(BIO* bio);
int sdlSSLBIOFree(BIO* bio);
