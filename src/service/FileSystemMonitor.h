// Watching folders with inotify: an event (iNotifyEvent), a subject per watched path
// (INotifySubject) with the observers registered for a mask of events (INotifyObserver), and the
// monitor that owns the inotify descriptor, the watches and the thread (FileSystemMonitor).
// observe() and start() are called before the thread runs; after that the subjects and
// watches belong to the monitor thread, and only stop() is called from other threads. When the
// kernel's queue overflows, every subject is told, with its own watch descriptor, that events of
// its path were lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>

class iNotifyEvent {
 public:
  // IN_Q_OVERFLOW: the kernel's queue of the descriptor's events was full and events were
  // dropped. inotify(7) sends it whatever the watches asked for.
  static constexpr uint32_t kQueueOverflow = 0x4000;

  iNotifyEvent(int wd, uint32_t mask, uint32_t cookie, std::string name, bool destroyed = false)
      : _wd(wd), _mask(mask), _cookie(cookie), _name(std::move(name)), destroyed(destroyed) {}

  int wd() const { return _wd; }
  uint32_t mask() const { return _mask; }
  std::string name() const { return _name; }
  bool isDestroyed() const { return destroyed; }
  bool isOverflow() const { return (_mask & kQueueOverflow) != 0; }
  // The names of the set bits, each followed by a blank.
  std::string MaskString() const;

 private:
  int _wd;
  uint32_t _mask;
  uint32_t _cookie;
  std::string _name;
  bool destroyed;
};

class Notifiable {
 public:
  virtual ~Notifiable() = default;
  virtual void notify(iNotifyEvent event) = 0;
};

class Observable {
 public:
  virtual ~Observable() = default;
  virtual void addObserver(Notifiable* observer) = 0;
  virtual void removeObserver(Notifiable* observer) = 0;
};

class INotifySubject : public Observable {
 public:
  INotifySubject(std::string path, uint32_t mask) : path(std::move(path)), mask(mask) {}
  // Tells every observer that the subject goes away.
  ~INotifySubject() override;
  INotifySubject(const INotifySubject&) = delete;
  INotifySubject& operator=(const INotifySubject&) = delete;

  uint32_t Mask() const { return mask; }
  void Mask(uint32_t more) { mask |= more; }
  std::string Path() const { return path; }

  // Observable
  void addObserver(Notifiable* observer) override;
  void removeObserver(Notifiable* observer) override;

  // Passes the event to every interested observer in order of registration; an observer that
  // throws ends the walk for this event.
  void changed(const iNotifyEvent& event);

 private:
  const std::string path;
  uint32_t mask;
  std::list<Notifiable*> observers;
};

class INotifyObserver : public Notifiable {
 public:
  INotifyObserver() = default;
  ~INotifyObserver() override;
  INotifyObserver(const INotifyObserver&) = delete;
  INotifyObserver& operator=(const INotifyObserver&) = delete;

  void setSubject(Observable* subject, uint32_t mask);
  // Notices (the subject goes away, events were lost) reach every observer, whatever its mask.
  bool isInterested(const iNotifyEvent& event) const {
    return event.isDestroyed() || event.isOverflow() || (event.mask() & interestedEvents) != 0;
  }

 protected:
  // The subject is gone: nothing to unregister from any more.
  void forgetSubject() { subject = nullptr; }

 private:
  uint32_t interestedEvents = 0;
  Observable* subject = nullptr;
};

class FileSystemMonitor {
 public:
  FileSystemMonitor() = default;
  ~FileSystemMonitor();
  FileSystemMonitor(const FileSystemMonitor&) = delete;
  FileSystemMonitor& operator=(const FileSystemMonitor&) = delete;

  // The subject of `path` (made on first use); `eventMask` is added to its mask.
  INotifySubject& observe(const std::string& path, uint32_t eventMask);
  void start();
  void stop() { stopThread = true; }
  bool isStopped() const { return stopThread.load(); }
  // The thread's body: watches, events until a stop or a failed wait, then the watches go.
  void run();
  int getEventQueue() const { return eventQueue.load(); }
  // On the monitor thread, while an event is handled: whether an event of `name` from the watch
  // `wd` with a bit of `mask` came after it. What the kernel holds is read at once, without
  // waiting, and handled next, in order.
  bool eventFollows(int wd, const std::string& name, uint32_t mask);

 private:
  bool setupWatches();
  void processEvents();
  // Reads what the descriptor holds into `queued`: waits for it up to `waitMilliseconds`. false
  // when the wait or the read failed for good.
  bool readEvents(int waitMilliseconds);
  void modifySubject(const iNotifyEvent& event);
  void teardownWatches();

  // Written by the monitor thread after start; read by others (a trace, tests waiting for it).
  std::atomic<int> eventQueue{-1};
  // The wait is bounded so that a stop is seen within a second, not only at the next event.
  std::atomic<bool> stopThread{false};
  std::thread threadId;
  std::map<std::string, std::unique_ptr<INotifySubject>> subjects;
  std::map<int, std::string> watchedDescriptors;
  // Events read and not yet handled, in the kernel's order. Monitor thread only.
  std::deque<iNotifyEvent> queued;
};
