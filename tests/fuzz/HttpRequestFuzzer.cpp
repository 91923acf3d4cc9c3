// libFuzzer target for the HTTP request parser: any bytes as a client may send them go through
// the parser as one request head, and every answer builder runs on the record it leaves; the
// parsed name must be what the validator then judges. Built only with -DQTFTP_FUZZ=ON and clang;
// single-threaded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/http_header_data.h"
#include "servicecore/RequestedNameValidator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  http_header_data request;
  request.parseMessage(text);
  static_cast<void>(isSafeRequestedName(request.filename));
  request.createResponse(request.command == HTTP_HEAD);
  request.createErrorResponse(request.keep_alive, request.tokenPresent);
  request.createInvalidRangeResponse();
  request.createPartialContentResponse(
      request.fileRange.getStartRange(), request.fileRange.getEndRange(),
      static_cast<std::int64_t>(request.fileRange.getRangeBytes()));
  request.createRedirectResponse(request.proxyreq, request.sslInfo.clientCN, request.filename);
  return 0;
}
