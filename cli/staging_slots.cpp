#include "staging_slots.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "tool_fs.h"

namespace blockconv {
namespace {

constexpr std::size_t kPathMax = 4096;

// One slot per staging file: its name in OUT's directory, held open as `dir`; on Windows its
// whole path. A slot is taken (busy), filled, then armed; the handler removes the armed ones.
constexpr std::size_t kStagingSlots = 256;
// All zero at start (`dir` is read only in an armed slot): the table lies in zeroed memory and no
// code of the start-up writes it, so a run touches only the slots it takes.
struct StagingSlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 armed
  std::atomic<int> dir{0};
  char name[kPathMax]{};
};
static_assert(std::atomic<int>::is_always_lock_free);
constinit StagingSlot stagingSlots[kStagingSlots];

}  // namespace

int armStaging(int dir, const std::string& name) {
  if (name.size() >= kPathMax) return -1;
  for (std::size_t i = 0; i < kStagingSlots; ++i) {
    int expected = 0;
    if (!stagingSlots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(stagingSlots[i].name, name.c_str(), name.size() + 1);
    stagingSlots[i].dir.store(dir);
    stagingSlots[i].state.store(2);
    return static_cast<int>(i);
  }
  return -1;
}

void disarmStaging(int& slot) {
  if (slot >= 0) stagingSlots[slot].state.store(0);
  slot = -1;
}

// Lock-free atomics and the system's removal only.
void removeArmedStaging() {
  for (StagingSlot& slot : stagingSlots) {
    if (slot.state.load() != 2) continue;
    sys::removeForSignal(slot.dir.load(), slot.name);
  }
}

}  // namespace blockconv
