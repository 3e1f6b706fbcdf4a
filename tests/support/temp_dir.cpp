/*
 * Gives a test its own uniquely named folder, in memory when asked for and available, reads and
 * writes files in it by relative path, and deletes the whole tree when the object goes.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace velm::testing {

TempDir::TempDir(Where where) {
    std::error_code ec;
    // The error_code overload makes a missing /dev/shm count as "no", so the folder then goes to
    // the ordinary temporary directory.
    const bool shm = where == Where::memory && std::filesystem::is_directory("/dev/shm", ec);
    const std::filesystem::path base = shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    std::string pattern = (base / "velm-test-XXXXXX").string();
    // mkdtemp overwrites the six X in place, so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner rights come back first: a folder a test had locked could not be listed or emptied.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
    auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool TempDir::exists(const std::string& relative) const { return std::filesystem::exists(path_ / relative); }

}  // namespace velm::testing
