// The TFTP side of the off-cluster search: starting a search for a name found nowhere in this
// cluster, recording search answers in the route map, parking a request on a serve request and
// completing it when the fetched file arrives. StartSearchReq and the parking run on request
// workers; SearchRspCb runs on the cluster thread that delivers the answer (search answers on
// the gateway's thread, serve answers on the writer's). The map of parked requests is guarded
// by its own mutex, and each entry is removed exactly once.
#pragma once

#include <ctime>

#include "servicecore/ClusterServices.h"

namespace tftp {

struct CReqContext;

// The next transaction id; never 0, also across the counter's wrap.
unsigned long generateTransactionID();

// Marks the record "Searching", stores it and sends a search request; 0.
int StartSearchReq(CRMDB_CLUSTERROUTEMAP& record, bool isStaticFile);

// "RequestsToOffCluster" counts a search or serve request before it is handed to the gateway,
// whose answer may come back on another thread before the hand-over returns; a hand-over the
// gateway refuses is taken back (TFTP and HTTP requests).
void countOffClusterRequest();
void uncountOffClusterRequest();

// The cluster gateway's answer callback: *type is 1 for a search answer, 2 for a serve answer.
void SearchRspCb(void* type, CSearchReq& result);
// Records a search answer (TFTP and HTTP searches), moving a found static file's copy to its
// requested name below "/common/log/remote/"; a copy that cannot be moved is removed and the
// search recorded as failed. 0.
int UpdateSearchRsp(CSearchReq& result);
// Completes the parked TFTP request of the answer's transaction; -1 when none is parked.
int ReceivedTFTPServeRsp(CSearchReq& result);
// Serves a parked request from the file fetched for it, or answers and releases it.
void SendFileFromProxy(CReqContext* request);
// Removes the copy a serve answer brought when no request is left to read it (TFTP and HTTP
// serves); a search answer's static file is left alone.
void dropUnreadServeCopy(const CSearchReq& result);

// Puts the request into the map of parked requests under its transaction id.
void parkRequest(unsigned long transId, CReqContext& request, std::time_t now);
// Removes the entry of transId; true when there was one (the caller now owns the request).
bool unparkRequest(unsigned long transId);
// Answers "try again later" to every request parked longer than maxSeconds and releases it;
// returns how many. A serve request the other cluster never answers would otherwise hold its
// request forever.
int expireParkedRequests(std::time_t now, std::time_t maxSeconds);
// Longest wait of a parked request for its serve answer.
inline constexpr std::time_t kMaxParkSeconds = 30;
// Parked requests at the moment.
[[nodiscard]] std::size_t parkedRequestCount();

// Waits for one descriptor: 0 readable, 1 writable, 2 error or no descriptor, 3 error condition
// on the descriptor, 4 timed out.
int pollFor(int fd, short events, int seconds, bool monitorLink);

}  // namespace tftp
