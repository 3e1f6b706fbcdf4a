/*
 * Reads the system clock, breaks the time down in the host's local time zone and formats it as
 * text, either a stamp that sorts in time order or a date in words.
 */
#include "platform/clock.hpp"

#include <ctime>

namespace velm::platform {

std::string local_time_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

std::string local_date_text() {
    static constexpr const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // tm_mon counts from 0, so it indexes the table as it is; tm_year counts from 1900, so 126
    // gives 2026.
    return std::to_string(local.tm_mday) + " " + months[local.tm_mon] + " " + std::to_string(local.tm_year + 1900);
}

}  // namespace velm::platform
