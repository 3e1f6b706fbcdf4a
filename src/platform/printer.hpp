#pragma once
// The printer as a platform service. Lines are code page 437 text of at most
// 79 characters; a form feed is character 12 on a line of its own.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"

namespace velm::platform {

class Printer {
public:
    virtual ~Printer() = default;
    // Prints one line. Throws Failure: 25 not ready, 27 out of paper, or a
    // file error of the printer's stream.
    virtual void print_line(std::string_view text) = 0;
    // Sends a form feed as a line of its own.
    virtual void form_feed() = 0;
};

// The default printer: appends its stream, as UTF-8 with LF line ends and
// form feeds kept, to `file_name` (PRINTER.TXT) of the working directory.
// Every line reaches the operating system before the call returns. A file
// that cannot be opened or written raises 25 (the printer does not answer),
// a full disk 61.
std::unique_ptr<Printer> make_file_printer(FileSystem& fs, std::string file_name = "PRINTER.TXT");

// Wraps a printer: when it reports out of paper (27), calls `paper_out` (which
// asks the user for paper) and tries the same line again. Other failures pass.
class PaperRetryPrinter final : public Printer {
public:
    PaperRetryPrinter(Printer& inner, std::function<void()> paper_out)
        : inner_(inner), paper_out_(std::move(paper_out)) {}
    void print_line(std::string_view text) override;
    void form_feed() override;

private:
    template <class Op>
    void with_retry(Op op);
    Printer& inner_;
    std::function<void()> paper_out_;
};

// For tests: keeps what it was sent and fails on command.
class RecordingPrinter final : public Printer {
public:
    void print_line(std::string_view text) override;
    void form_feed() override;

    // The next `times` operations raise Failure{error_number}.
    void fail_next(int error_number, int times = 1) {
        fail_number_ = error_number;
        fail_times_ = times;
    }
    // Everything printed; a form feed is the line "\f".
    const std::vector<std::string>& lines() const { return lines_; }

private:
    void maybe_fail();
    std::vector<std::string> lines_;
    int fail_number_ = 0;
    int fail_times_ = 0;
};

}  // namespace velm::platform
