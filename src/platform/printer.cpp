#include "platform/printer.hpp"

#include "errors/failure.hpp"
#include "platform/cp437.hpp"

namespace velm::platform {
namespace {

class FilePrinter final : public Printer {
public:
    FilePrinter(FileSystem& fs, std::string name) : fs_(fs), name_(std::move(name)) {}

    void print_line(std::string_view text) override { append(cp437::to_utf8(text) + "\n"); }
    void form_feed() override { append("\f\n"); }

private:
    // Opened on first use, so a program that never prints leaves no file.
    // The file stands for a device: one that cannot be opened or written is
    // the printer not answering (25), not a file-name error, except that a
    // full disk is said as such.
    void append(const std::string& bytes) {
        try {
            if (!file_) file_ = fs_.open(name_, OpenMode::update);
            // At the file's end as it is now: the file is shared by every
            // window of the folder and may have been emptied once printed.
            file_->write_at(file_->size(), std::as_bytes(std::span(bytes)));
        } catch (const Failure& f) {
            if (f.number == error::disk_full) throw;
            throw Failure{error::device_fault};
        }
    }

    FileSystem& fs_;
    std::string name_;
    std::unique_ptr<File> file_;
};

}  // namespace

std::unique_ptr<Printer> make_file_printer(FileSystem& fs, std::string file_name) {
    return std::make_unique<FilePrinter>(fs, std::move(file_name));
}

template <class Op>
void PaperRetryPrinter::with_retry(Op op) {
    for (;;) {
        try {
            op();
            return;
        } catch (const Failure& f) {
            if (f.number != error::out_of_paper) throw;
            paper_out_();  // waits for the user's key before the retry
        }
    }
}

void PaperRetryPrinter::print_line(std::string_view text) {
    with_retry([&] { inner_.print_line(text); });
}

void PaperRetryPrinter::form_feed() {
    with_retry([&] { inner_.form_feed(); });
}

void RecordingPrinter::maybe_fail() {
    if (fail_times_ > 0) {
        --fail_times_;
        throw Failure{fail_number_};
    }
}

void RecordingPrinter::print_line(std::string_view text) {
    maybe_fail();
    lines_.emplace_back(text);
}

void RecordingPrinter::form_feed() {
    maybe_fail();
    lines_.emplace_back("\f");
}

}  // namespace velm::platform
