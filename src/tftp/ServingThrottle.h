// What the file cache asks of the service while it swaps a file that is being served: hold the
// serving off (HTTP answers 503, TFTP read requests get error 3) and let it resume. The service
// object implements it; called on the thread that reloads (the file-system monitor).
#pragma once

namespace tftp {

class ServingThrottle {
 public:
  virtual ~ServingThrottle() = default;
  virtual void SendThrottleSignal() = 0;
  virtual void SendListenSignal() = 0;
};

}  // namespace tftp
