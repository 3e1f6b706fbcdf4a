#pragma once
// The wall clock, as the program names things by it.
#include <string>

namespace velm::platform {

// The local date and time now as "YYYYMMDD-HHMMSS".
std::string local_time_stamp();

}  // namespace velm::platform
