#pragma once
// A fresh directory for one test, removed with everything in it afterwards.
#include <filesystem>
#include <string>

namespace velm::testing {

// Where a test's folder may live in memory: syncs there cost nothing, for
// tests of many changes whose durability other tests show.
enum class Where { temp, memory };

class TempDir {
public:
    explicit TempDir(Where where = Where::temp);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    // Whole contents of a file below the directory ("" when missing).
    std::string read(const std::string& relative) const;
    void write(const std::string& relative, const std::string& bytes) const;
    bool exists(const std::string& relative) const;

private:
    std::filesystem::path path_;
};

}  // namespace velm::testing
