// What the HTTP server needs of the service, in the HTTP area's own terms: the serving limit
// and the DSCP value of its port (both parameters of the service), and the report that the port
// listens (which releases the configuration thread's first build). The service implements it;
// tests fake it. Called on the runtime's router thread; implementations must be thread-safe.
#pragma once

class HttpServiceHooks {
 public:
  virtual ~HttpServiceHooks() = default;
  // "MaximumServingThreadCount": open connections at which the server throttles itself.
  virtual unsigned maximumServingCount() = 0;
  // "DSCPForSCCPPhoneServices": the type of service of the listening socket.
  virtual int dscpForPhoneServices() = 0;
  // The port listens; called once.
  virtual void listening() = 0;
};
