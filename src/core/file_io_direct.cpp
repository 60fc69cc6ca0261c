// The shipped library's file layer calls the system with nothing in between.
#include "file_io_system.h"

namespace convert::io::system {

const Calls& calls() { return kCalls; }

}  // namespace convert::io::system
