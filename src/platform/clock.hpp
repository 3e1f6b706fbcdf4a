#pragma once
// The wall clock, as the program names things by it.
#include <string>

namespace velm::platform {

// The local date and time now as "YYYYMMDD-HHMMSS".
std::string local_time_stamp();

// Today's local date as a report gives it: "2 January 2026".
std::string local_date_text();

}  // namespace velm::platform
