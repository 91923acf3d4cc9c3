// The writer interface of the counter store: free functions through which a process opens its
// performance categories (statsInit), creates instances and changes counter values (statsUpdate,
// statsUpdateExt, batches) and clears them. The default family works on the first category the
// process opened; the "Ext" family names the category and holds its mutex for the call. Updates
// never throw; statsInit lets the store's text exception (missing index, area not created) out.
// Any thread may call; statsInit calls are serialised.
#pragma once

#include <cassert>
#include <cstdint>

namespace perfmon {

class ITrace;

enum StatAction : std::int32_t {
  CREATE_INSTANCE = 0,
  DELETE_INSTANCE = 1,
  INCREMENT = 2,
  DECREMENT = 3,
  SET_VALUE = 4,
  CLEAR = 5,
};

enum BulkStatAction : std::int32_t {
  BULK_INCREMENT = 2,
  BULK_DECREMENT = 3,
  BULK_SET_VALUE = 4,
  BULK_CLEAR = 5,
};

struct _StatData {
  std::uint32_t statVariable_;
  BulkStatAction statAction_;
  std::uint32_t value_;
};

// The caller's batch: a view of exactly N elements that the caller owns.
template <typename T, int N>
class ArrayBase {
 public:
  explicit ArrayBase(T* storage) : arr(storage) {}
  T& operator[](int idx) {
    [[maybe_unused]] const int len = N;
    assert(0 <= idx && idx < len);
    return arr[idx];
  }
  static constexpr int size() { return N; }

 private:
  T* arr;
};

inline constexpr int kBulkCapacity = 100;
using StatDataArray = ArrayBase<_StatData, kBulkCapacity>;

int statsInit(ITrace* trace, const char* categoryName, bool managedDestroy);
int statsUpdate(int statObject_, std::uint32_t statInstance_, std::uint32_t statVariable_,
                StatAction statAction_, const char* string_, std::uint32_t value_);
int statsUpdate(std::uint32_t statInstance_, std::uint32_t statVariable_, StatAction statAction_,
                const char* string_, std::uint32_t value_);
int statsUpdateExt(const char* szCategoryName_, int statObject_, std::uint32_t statInstance_,
                   std::uint32_t statVariable_, StatAction statAction_, const char* string_,
                   std::uint32_t value_);
int statsUpdateExt(const char* szCategoryName_, std::uint32_t statInstance_,
                   std::uint32_t statVariable_, StatAction statAction_, const char* string_,
                   std::uint32_t value_);
int statsDestroy();

int BulkStatsUpdate(int statObject_, std::uint32_t statInstance_, StatDataArray& statsDataArray_,
                    int numOfElementsFilled_);
int BulkStatsUpdateExt(const char* szCategoryName_, int statObject_, std::uint32_t statInstance_,
                       StatDataArray& statsDataArray_, int numOfElementsFilled_);
int statsClearAll();
int statsClearAllExt(const char* szCategoryName_);

// '*' -> ':', '/' and '\' -> '_', '(' -> '[', ')' -> ']'; others unchanged.
char normalize_functor(char c);

}  // namespace perfmon
