#pragma once
// What must hold of every catalogue in the working folder however the
// program was driven, read straight from the files:
// - every catalogue file is a whole number of records;
// - the links of saved entries (in use or deleted) point at entries that
//   were written; the newest entry (parameter record 5) was written, points
//   on to itself, and is the only entry that does;
// - the entry count is at least the highest saved entry;
// - every index file passes the index checker;
// - while the indexes were kept (the program had the catalogue open only
//   with its index upkeep on) since they were last found true, and from the
//   moment the index feature is switched on for the catalogue whatever they
//   were before (keys may lag only while the feature is off): every saved
//   entry's non-blank keys are in its indexes with its current texts, once;
//   no index holds a record number twice; nothing else is indexed (a free
//   entry, deleted twice, has no keys).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velm::monkey {

class CatalogueInvariants {
public:
    explicit CatalogueInvariants(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The program has the catalogue with this index stem ("VELMXX") open
    // without keeping its indexes: they may fall behind its entries until
    // they are found true again (after a rebuild).
    void note_unkept(const std::string& stem) { unkept_[stem] = true; }

    // The index feature was switched on with this catalogue in use: its
    // indexes must be true from now on, whatever they were before.
    void note_switched_on(const std::string& stem) {
        unkept_[stem] = false;
        switched_on_[stem] = true;
    }

    // Checks every catalogue of the folder; one line per broken rule.
    std::vector<std::string> check();

    // Catalogues and index stems whose keys were compared at the last check.
    int catalogues_checked() const { return catalogues_; }
    int indexes_compared() const { return compared_; }

private:
    struct Catalogue;
    void check_catalogue(const std::string& main_name, std::vector<std::string>& out);
    bool indexes_true(const Catalogue& c, const std::string& stem, std::vector<std::string>& out);

    std::filesystem::path folder_;
    std::map<std::string, std::string> files_;  // upper-case name -> name on disk
    std::map<std::string, int> stem_users_;      // index stem -> main files that give it
    std::map<std::string, bool> unkept_;         // since the last check
    std::map<std::string, bool> switched_on_;    // since the last check
    std::map<std::string, bool> trusted_;        // true at the last check and kept since
    int catalogues_ = 0;
    int compared_ = 0;
};

}  // namespace velm::monkey
