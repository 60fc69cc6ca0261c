// What a signal handler removes: the staging files of the runs in flight, in fixed buffers
// written before the files exist (the threads of a batch write several OUTs at once).
#pragma once

#include <string>

namespace blockconv {

// Takes a free slot for `name` in `dir` (as sys::removeForSignal takes them) and arms it: the
// slot, or -1 when every slot is taken or the name is too long (the file is then left to the next
// run for that OUT, which finds it by its name).
int armStaging(int dir, const std::string& name);

// Frees the slot; `slot` becomes -1.
void disarmStaging(int& slot);

// Removes every armed slot's file. Async-signal-safe.
void removeArmedStaging();

}  // namespace blockconv
