// The runtime's own exception: a message of up to 255 characters and an error id. Thrown by the
// id registries, the state machines and the threaded-process start; caught by the dispatcher, the
// router and the process classes' create functions, which trace it. Any thread.
#pragma once

class SdlExceptionBase {
 public:
  SdlExceptionBase(int errorId, const char* message);
  virtual ~SdlExceptionBase() = default;

  char mMessage[256];
  int mErrorId;
};
