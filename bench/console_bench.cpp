// How fast the console model takes text, and how many full-page frames the
// terminal backend draws to a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "console/console.hpp"
#include "console/scripted_backend.hpp"
#include "console/terminal_backend.hpp"

namespace velm::console {
namespace {

// Text written at the cursor: it wraps and scrolls the text area.
void BM_WriteText(benchmark::State& state) {
    ScriptedConsole con;
    const std::string text = "SEARCHING ENTRY 1234 OF THE CATALOGUE, DESCRIPTION: PORCELAIN BELL";
    for (auto _ : state) {
        con.write_text(text, true);
        benchmark::DoNotOptimize(con.cursor());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(text.size()));
    state.SetLabel("items = characters");
}
BENCHMARK(BM_WriteText);

// A counter updated at a fixed place, as a scan does per entry.
void BM_CounterUpdate(benchmark::State& state) {
    ScriptedConsole con;
    long n = 0;
    for (auto _ : state) con.write_at(16, 58, std::to_string(++n));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items = updates");
}
BENCHMARK(BM_CounterUpdate);

// A pseudo-terminal of 80x25 whose output a thread reads away, as a
// terminal emulator would.
class DrainedPty {
public:
    DrainedPty() {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
        reader_ = std::thread([this] {
            char buf[65536];
            pollfd pfd{master_, POLLIN, 0};
            while (!stop_) {
                if (::poll(&pfd, 1, 20) > 0) {
                    ssize_t n = ::read(master_, buf, sizeof buf);
                    if (n > 0) bytes_ += n;
                }
            }
        });
    }
    ~DrainedPty() {
        stop_ = true;
        reader_.join();
        ::close(slave_);
        ::close(master_);
    }
    int slave() const { return slave_; }
    long bytes() const { return bytes_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<long> bytes_{0};
    std::thread reader_;
};

// Two pages that differ in every cell: characters, glyphs and colours.
void fill_pages(ScriptedConsole& con) {
    for (int p = 1; p <= 2; ++p) {
        con.select_pages(p, p);
        for (int r = 1; r <= screen_rows; ++r) {
            con.set_colours((r + p) % 16, (r + 2 * p) % 8);
            std::string row;
            for (int c = 1; c <= screen_columns; ++c) row += static_cast<char>(p == 1 ? 'A' + (r + c) % 26 : 176 + (r + c) % 3);
            con.write_at(r, 1, row);
        }
    }
}

// Every frame redraws the whole page: the worst case of drawing.
void BM_FullPageFrames(benchmark::State& state) {
    DrainedPty pty;
    ScriptedConsole pages;
    fill_pages(pages);
    TerminalBackend terminal({pty.slave(), pty.slave(), "xterm-256color", false, true});
    long frame = 0;
    for (auto _ : state) terminal.present(pages.page(1 + static_cast<int>(++frame % 2)), true);
    state.SetItemsProcessed(state.iterations());
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = static_cast<double>(pty.bytes()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FullPageFrames)->Unit(benchmark::kMicrosecond);

// A work loop through the real backend: a counter per entry and a poll for
// keys between entries. Drawing keeps to 30 frames a second, so the loop
// runs at the speed of the model.
void BM_WorkLoopOnTerminal(benchmark::State& state) {
    DrainedPty pty;
    TerminalBackend terminal({pty.slave(), pty.slave(), "xterm-256color", false, true});
    Console con(terminal);
    long n = 0;
    for (auto _ : state) {
        con.write_at(16, 58, std::to_string(++n));
        benchmark::DoNotOptimize(con.poll_key());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames"] = static_cast<double>(terminal.frames_drawn());
    state.SetLabel("items = entries");
}
BENCHMARK(BM_WorkLoopOnTerminal);

}  // namespace
}  // namespace velm::console
