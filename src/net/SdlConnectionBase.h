// The process that stands for one open socket carrying data for one owner: its state machine
// (initing, wfConnAck, active, closing, wfCloseAck), the owner's read, write and sendfile
// requests turned into network service operations through the socket protocol, their
// completions, the close protocol and the hand-over to another owner. Concrete classes
// (SdlTCPConnection) add the process type and the table. Queue-reader thread only, except
// updateSendfileOperation (sigpoll worker, under the network service's lock).
#pragma once

#include <ace/INET_Addr.h>

#include <atomic>
#include <cstddef>

#include "net/SdlDoSConnectionsMap.h"
#include "net/SdlSocket.h"
#include "runtime/SdlState.h"

class SdlConnectionBase : public SdlSocket {
 public:
  // Transfers above this many bytes ask before each step whether the size changed.
  static constexpr size_t kSendfileTrackingBytes = 104857600;

  SdlConnectionBase(const SdlProcessId& parentPid, const SdlProcessId& ownerPid, int handle,
                    const char* peerIPAddress, unsigned peerPort, const char* localIPAddress,
                    unsigned localPort, unsigned appCorr, const SdlStringBuffer& protocolName,
                    SdlProcessType processType, int family, int protocol,
                    const SdlDoSConnectionsMap* pDoSConnectionsMap, unsigned dataRateInterval,
                    unsigned dataRateAllowed, const char* rxbuf = nullptr, int rxlen = 0);
  ~SdlConnectionBase() override;

  // SdlSocket
  bool initiateRead(int numberBytes, bool allowPartialRead, int maxMsgLength) override;
  bool initiateWrite(const char* buffer, int numberBytes) override;
  bool initiateWrite(const char* buffer, int numberBytes, const sockaddr_storage* addr,
                     unsigned addrLen) override;
  bool initiateSendfile(const char* filePath, const SharedOpenedFile& opened, int& error,
                        FileRange& range, unsigned offset) override;
  bool initiateHeaderWrite(const char* buffer, int numberBytes) override;
  void initiateClose(int error) override;

  // Requests to the network service; false when it refused.
  virtual bool writeIt(const char* buffer, int size);
  virtual bool writeIt(const char* buffer, int size, const sockaddr_storage* addr,
                       unsigned addrLen);
  virtual bool readIt(int numBytes, bool allowPartialRead);
  virtual bool sendIt(bool needsTracking);

  // SdlEventHandler
  void handleWriteComplete(int fd) override;
  void handleSendfileComplete(int fd) override;
  void updateSendfileOperation(AsyncOperation* operation) override;
  void handleReadComplete(int fd, const char* data, int size) override;
  void handleReadComplete(int fd, const char* data, int size, const sockaddr_storage* addr,
                          unsigned addrLen) override;
  void handleCloseComplete(int fd, int error) override;
  virtual void outputSdlConnectionRsp();

  // Handlers bound by the concrete classes' tables.
  void StartTransition(SdlSignal& signal);
  void initing_SdlConnectionInd(SdlSignal& signal);
  void initing_SdlConnectReq(SdlSignal& signal);
  void initing_SdlConnectionErrInd(SdlSignal& signal);
  void wfConnAck_SdlConnectionAck(SdlSignal& signal);
  void wfConnAck_SdlConnectionRej(SdlSignal& signal);
  void active_SdlCloseReq(SdlSignal& signal);
  void active_SdlReassociateReq(SdlSignal& signal);
  void active_SdlReassociateAck(SdlSignal& signal);
  void active_SdlReadReq(SdlSignal& signal);
  void active_SdlWriteReq(SdlSignal& signal);
  void active_SdlSendfileReq(SdlSignal& signal);
  void active_SdlSendfileUpdate(SdlSignal& signal);
  void closing_SdlCloseReq(SdlSignal& signal);
  void wfCloseAck_SdlCloseAck(SdlSignal& signal);

  // Fills `FSM` with the rows every connection class shares.
  template <class Table, class T>
  static void declareRows(Table& FSM, bool withSendfile);

  static SdlState active;
  static SdlState initing;
  static SdlState wfConnAck;
  static SdlState closing;
  static SdlState wfCloseAck;

  int mFamily;
  int mProtocol;
  bool mWriteInProgress = false;
  bool mMoreFollows = false;  // the write under way is a header its file follows
  bool mReadInProgress = false;
  int mHandle;
  SdlDataBuffer mRxBuf;
  ACE_INET_Addr mPeerAddr;
  int mSendfileFD = 0;
  // The opened file mSendfileFD belongs to, held until the transfer ends; null when mSendfileFD
  // was opened here (and is closed here).
  SharedOpenedFile mSendfileFile;
  // Read by the sigpoll worker in updateSendfileOperation.
  std::atomic<size_t> mSendfileSize{0};
  off_t mSendfileOffset = 0;
  SdlDoSConnectionsMap mDoSConnectionsMap;
  SdlDoSConnectionsMap mDataRateLimitMap;

 protected:
  // Registers the socket with the network service; `caller` names the start handler.
  void start(const char* caller);
  void closeStream();
  void doStart();
  void closeSendfile();
  void sendDoSInd(const char* address);
};

template <class Table, class T>
void SdlConnectionBase::declareRows(Table& FSM, bool withSendfile) {
  FSM.state(initing);
  FSM.input(SdlConnectReq::myType.id);
  FSM.transition(&T::initing_SdlConnectReq, 1);
  FSM.input(SdlConnectionInd::myType.id);
  FSM.transition(&T::initing_SdlConnectionInd, 1);
  FSM.state(wfConnAck);
  FSM.input(SdlConnectionAck::myType.id);
  FSM.transition(&T::wfConnAck_SdlConnectionAck, 1);
  FSM.input(SdlConnectionRej::myType.id);
  FSM.transition(&T::wfConnAck_SdlConnectionRej, 1);
  FSM.state(active);
  FSM.input(SdlCloseReq::myType.id);
  FSM.transition(&T::active_SdlCloseReq, 1);
  FSM.input(SdlReassociateReq::myType.id);
  FSM.transition(&T::active_SdlReassociateReq, 1);
  FSM.input(SdlReassociateAck::myType.id);
  FSM.transition(&T::active_SdlReassociateAck, 1);
  FSM.input(SdlReadReq::myType.id);
  FSM.transition(&T::active_SdlReadReq, 1);
  FSM.input(SdlWriteReq::myType.id);
  FSM.transition(&T::active_SdlWriteReq, 1);
  if (withSendfile) {
    FSM.input(SdlSendfileReq::myType.id);
    FSM.transition(&T::active_SdlSendfileReq, 1);
    FSM.input(SdlSendfileUpdate::myType.id);
    FSM.transition(&T::active_SdlSendfileUpdate, 1);
  }
  FSM.state(closing);
  FSM.input(SdlCloseReq::myType.id);
  FSM.transition(&T::closing_SdlCloseReq, 1);
  FSM.input(kAllSignals);
  FSM.transition(&T::consumeSignal, 1);
  FSM.state(wfCloseAck);
  FSM.input(SdlCloseReq::myType.id);
  FSM.transition(&T::closing_SdlCloseReq, 1);
  FSM.input(SdlCloseAck::myType.id);
  FSM.transition(&T::wfCloseAck_SdlCloseAck, 1);
  FSM.input(kAllSignals);
  FSM.transition(&T::consumeSignal, 1);
}
