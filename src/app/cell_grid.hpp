#pragma once
// The text of every form field, one cell per screen column: rows 0..29
// (buffer rows), columns 1..80. A cell is empty (never typed into since it was
// last cleared) or holds exactly one character.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace velm::app {

class CellGrid {
public:
    static constexpr int rows = 30;
    static constexpr int columns = 80;

    CellGrid() { clear_all(); }

    std::optional<std::uint8_t> get(int row, int col) const {
        int v = cells_[index(row, col)];
        if (v < 0) return std::nullopt;
        return static_cast<std::uint8_t>(v);
    }
    bool empty(int row, int col) const { return cells_[index(row, col)] < 0; }
    void set(int row, int col, std::uint8_t ch) { cells_[index(row, col)] = ch; }
    // set() for each character of a text from column `first` on, up to the
    // grid's last column.
    void set_text(int row, int first, std::string_view text) {
        const std::size_t start = index(row, first);
        const std::size_t room = static_cast<std::size_t>(columns - (first < 1 ? 1 : first) + 1);
        const std::size_t n = text.size() < room ? text.size() : room;
        for (std::size_t i = 0; i < n; ++i) cells_[start + i] = static_cast<std::uint8_t>(text[i]);
    }
    // set_text of a text through `shown` (a character for each character),
    // the characters set also written to `out` (as many as the text has), in
    // one pass. (`shown` is best a function object: a function pointer is
    // called for every character.)
    template <class Shown>
    void set_text_shown(int row, int first, std::string_view text, Shown shown, char* out) {
        const std::size_t start = index(row, first);
        const std::size_t room = static_cast<std::size_t>(columns - (first < 1 ? 1 : first) + 1);
        const std::size_t n = text.size() < room ? text.size() : room;
        copy_shown(text.data(), out, cells_.data() + start, n, shown);
        for (std::size_t i = n; i < text.size(); ++i) out[i] = static_cast<char>(shown(static_cast<std::uint8_t>(text[i])));
    }
    void clear(int row, int col) { cells_[index(row, col)] = -1; }
    void clear_all() { cells_.fill(-1); }

    // The cells of columns first..last concatenated; an empty cell adds
    // nothing.
    std::string text(int row, int first, int last) const {
        std::string s;
        for (int c = first; c <= last; ++c)
            if (auto ch = get(row, c)) s += static_cast<char>(*ch);
        return s;
    }

private:
    // A block of a fixed size, kept out of line: so compiled on its own it
    // becomes a few vector steps (inlined into the loop below it would not).
    template <std::size_t N, class Shown>
    [[gnu::noinline]] static void copy_shown_block(const char* in, char* out, std::int16_t* cells, Shown shown) {
        std::uint8_t shown_block[N];
        std::int16_t cell_block[N];
        std::memcpy(shown_block, in, N);
        for (std::size_t i = 0; i < N; ++i) {
            shown_block[i] = shown(shown_block[i]);
            cell_block[i] = shown_block[i];
        }
        std::memcpy(out, shown_block, N);
        std::memcpy(cells, cell_block, sizeof cell_block);
    }
    template <std::size_t N, class Shown>
    static void copy_shown_blocks(const char* in, char* out, std::int16_t* cells, std::size_t n, Shown shown) {
        for (std::size_t at = 0;; at += N) {
            if (at + N > n) at = n - N;
            copy_shown_block<N>(in + at, out + at, cells + at, shown);
            if (at + N == n) return;
        }
    }
    // In blocks of a fixed size with no loop of single characters after
    // them: a text that does not end on a block's end has its last block
    // overlap the one before (its characters are set twice, from the same
    // input).
    template <class Shown>
    static void copy_shown(const char* in, char* out, std::int16_t* cells, std::size_t n, Shown shown) {
        if (n >= 16) return copy_shown_blocks<16>(in, out, cells, n, shown);
        if (n >= 8) return copy_shown_blocks<8>(in, out, cells, n, shown);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t c = shown(static_cast<std::uint8_t>(in[i]));
            out[i] = static_cast<char>(c);
            cells[i] = c;
        }
    }

    // Places outside the grid are clamped to it, so a bad column can never
    // reach outside the array.
    static std::size_t index(int row, int col) {
        row = row < 0 ? 0 : (row >= rows ? rows - 1 : row);
        col = col < 1 ? 1 : (col > columns ? columns : col);
        return static_cast<std::size_t>(row * columns + (col - 1));
    }
    std::array<std::int16_t, rows * columns> cells_{};
};

}  // namespace velm::app
