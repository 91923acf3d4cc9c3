// The byte layout of the counter store in shared memory, which the platform's collector (another
// process) reads while this library writes: class areas, the change ring, the area control object
// and the crash-check record. Every struct is packed and fixed-width (docs/design.md §7: the layout
// was made for 4-byte pointers and longs), and its size and offsets are checked at compile time.
// Plain data: safe to use from any thread; the callers decide the locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace perfmon {

static_assert(sizeof(wchar_t) == 4, "the store keeps names as 4-byte UTF-32 characters");

inline constexpr std::uint32_t kInstanceNameChars = 256;

#pragma pack(push, 1)

// Header at offset 0 of every area.
struct tagShareInfo {
  std::uint32_t m_nCtrlSize;     // control blocks after the header; always 1
  std::uint32_t m_nInitialSize;  // slots at creation
  std::uint32_t m_nDeltaSize;    // slots added by one growth; 0: never grows
  std::uint32_t m_nTotalSize;    // current number of slots
  std::uint32_t m_nSizeOfType;   // size of one slot's value
  std::uint32_t m_nMemSize;      // current size of the area in bytes
};

// Control block of a class area.
struct tagPIClassSharedInfoBlk {
  std::int32_t m_nCreatorID;
};

// Instance record: the value of a class-area slot, followed by the counters.
struct tagCPIInstanceDef {
  wchar_t m_szInstanceName[kInstanceNameChars];
  std::uint32_t m_nInstanceIndex;
  std::uint8_t m_bIsdeleted;
  std::uint8_t m_pad[3];
  std::int32_t m_nHashkey;
  std::int32_t m_nParentClassId;
  std::uint32_t m_nParentClassInstanceId;
};

// ftime()'s time stamp as the 32-bit layout had it.
struct tagTimeStamp {
  std::int32_t time;
  std::uint16_t millitm;
  std::int16_t timezone;
  std::int16_t dstflag;
  std::uint8_t m_pad[2];
};

// Track block: the control block of the change ring.
struct tagTRACK_BASE_EX {
  std::uint32_t m_nRoundCount;
  std::uint32_t m_nIndex;
  std::uint32_t m_nTick;
  tagTimeStamp m_tTimeStamp;
  std::uint32_t m_nUsedObjects;
  std::uint32_t m_nInUseObjects;
};

// One change-ring entry.
struct tagBITMAP_BASE {
  std::uint32_t i;
  std::int32_t flag;
};

// Crash-check record file.
struct tagSharedInfo {
  std::int32_t pid;
  std::uint32_t nHeartBeat;
  std::int32_t tvStartTime[2];  // seconds, microseconds; never written by the writer
  std::uint32_t nWriterAcquireFailed;
};

// Control object of a growable area: header, then one entry per data object.
struct tagSharedGlobalDB {
  std::uint32_t num;
  std::uint32_t size;
};

struct tagSharedCtrlFileBlk {
  std::uint32_t offset;
  std::uint32_t size;
  std::uint32_t limit;
  char name[1024];
};

#pragma pack(pop)

static_assert(sizeof(tagShareInfo) == 24);
static_assert(sizeof(tagPIClassSharedInfoBlk) == 4);
static_assert(sizeof(tagCPIInstanceDef) == 1044);
static_assert(offsetof(tagCPIInstanceDef, m_nInstanceIndex) == 1024);
static_assert(offsetof(tagCPIInstanceDef, m_bIsdeleted) == 1028);
static_assert(offsetof(tagCPIInstanceDef, m_nHashkey) == 1032);
static_assert(offsetof(tagCPIInstanceDef, m_nParentClassId) == 1036);
static_assert(offsetof(tagCPIInstanceDef, m_nParentClassInstanceId) == 1040);
static_assert(sizeof(tagTimeStamp) == 12);
static_assert(sizeof(tagTRACK_BASE_EX) == 32);
static_assert(offsetof(tagTRACK_BASE_EX, m_tTimeStamp) == 12);
static_assert(offsetof(tagTRACK_BASE_EX, m_nUsedObjects) == 24);
static_assert(offsetof(tagTRACK_BASE_EX, m_nInUseObjects) == 28);
static_assert(sizeof(tagBITMAP_BASE) == 8);
static_assert(sizeof(tagSharedInfo) == 20);
static_assert(offsetof(tagSharedInfo, nWriterAcquireFailed) == 16);
static_assert(sizeof(tagSharedGlobalDB) == 8);
static_assert(sizeof(tagSharedCtrlFileBlk) == 1036);

// An aligned 32-bit word inside a mapped packed record, for atomic access (a packed field
// cannot be bound to a plain reference).
inline std::uint32_t& wordAt(void* base, std::size_t offset) {
  return *reinterpret_cast<std::uint32_t*>(static_cast<char*>(base) + offset);
}

// The instance name of a record, up to its NUL.
inline std::wstring instanceNameOf(const tagCPIInstanceDef* record) {
  std::wstring name;
  for (std::uint32_t k = 0; k < kInstanceNameChars && record->m_szInstanceName[k] != L'\0'; ++k) {
    name.push_back(record->m_szInstanceName[k]);
  }
  return name;
}

// Every slot starts with its 4-byte flag.
inline constexpr std::uint32_t kSlotFlagSize = 4;
inline constexpr std::int32_t kSlotFree = 0;
inline constexpr std::int32_t kSlotInUse = 1;
inline constexpr std::int32_t kSlotReleased = 2;

// Change-ring actions (UpdateActionEnum).
enum UpdateActionEnum : std::int32_t {
  ACTION_NULL = 0,
  ACTION_UPDATE = 1,
  ACTION_CREATE = 2,
  ACTION_DELETE = 3,
};

// Areas of a growable list: the control object holds this many entries before it grows.
inline constexpr std::uint32_t kCtrlEntriesPerBlock = 200;
inline constexpr std::uint32_t kCtrlObjectInitialSize =
    sizeof(tagSharedGlobalDB) + kCtrlEntriesPerBlock * sizeof(tagSharedCtrlFileBlk);
static_assert(kCtrlObjectInitialSize == 207208);

// Size of one class-area slot for C counters: flag, record, counters.
constexpr std::uint32_t classSlotSize(std::uint32_t counters) {
  return kSlotFlagSize + sizeof(tagCPIInstanceDef) + 4 * counters;
}
static_assert(classSlotSize(3) == 1060);

// Hash of an instance name over its narrowed bytes, each taken as a signed 8-bit value.
constexpr std::int32_t instanceNameHash(std::string_view narrowName) {
  std::uint32_t hash = 0;
  for (char c : narrowName) {
    hash = hash * 31u +
           static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  }
  return static_cast<std::int32_t>(hash);
}
static_assert(instanceNameHash("abc") == 96354);

}  // namespace perfmon
