#pragma once
// A failing file, disk, printer or console operation is raised as a numbered
// error; the central error handler decides what the user sees and where the
// program resumes.
#include <exception>
#include <string>

namespace velm {

struct Failure : std::exception {
    int number;
    explicit Failure(int n) : number(n), text_("error " + std::to_string(n)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// Error numbers the program raises (the handler's table).
namespace error {
inline constexpr int illegal_function_call = 5;
inline constexpr int too_many_files = 25;   // also: device fault
inline constexpr int device_fault = 25;
inline constexpr int out_of_paper = 27;
inline constexpr int bad_file_number = 52;
inline constexpr int file_not_found = 53;
inline constexpr int bad_file_mode = 54;
inline constexpr int file_already_open = 55;
inline constexpr int device_io_error = 57;
inline constexpr int disk_full = 61;
inline constexpr int input_past_end = 62;
inline constexpr int bad_record_number = 63;
inline constexpr int bad_file_name = 64;
inline constexpr int too_many_files_open = 67;
inline constexpr int permission_denied = 70;
inline constexpr int disk_not_ready = 71;
inline constexpr int disk_media_error = 72;
inline constexpr int path_file_access_error = 75;
inline constexpr int path_not_found = 76;
}  // namespace error

}  // namespace velm
