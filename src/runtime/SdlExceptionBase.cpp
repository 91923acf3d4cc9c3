/*
 * Builds the exception, copying the message cut to the buffer's size; a null message becomes
 * empty.
 */
#include "runtime/SdlExceptionBase.h"

#include <cstdio>

SdlExceptionBase::SdlExceptionBase(int errorId, const char* message) : mErrorId(errorId) {
  std::snprintf(mMessage, sizeof mMessage, "%s", message != nullptr ? message : "");
}
