#pragma once
// What an inventory for the insurer holds, read from the catalogue: the
// saved entries (deleted and free ones left out), optionally only those
// whose TYPE starts with a text, in TYPE then DESCRIPTION order; each with
// its non-empty fields under the catalogue's own labels and its photos; the
// totals of VALUE and ORIG COST, read as sums of money everywhere are
// (storage/money.hpp: a text that is not a number is listed as typed,
// counted as 0 and marked), and the same by TYPE.
//
// One pass over the files gathers the order and the totals (a small record
// per entry); the items are then read one at a time, so the writers
// (inventory_writers.hpp) make their pages as they go.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "storage/photo_files.hpp"
#include "utility/jobs/catalogue_facts.hpp"

namespace velm::utility {

// The fields an item's heading shows apart from the others.
enum class FieldRole { other, type, description, value };

struct InventoryField {
    std::string label;  // UTF-8, the catalogue's own label
    std::string text;   // UTF-8, without its filling blanks
    bool money = false;         // VALUE or ORIG COST
    bool not_a_number = false;  // a sum of money that is no number: counted as 0
    FieldRole role = FieldRole::other;
};

struct InventoryItem {
    storage::RecordNumber entry = 0;
    std::string type;         // UTF-8; empty when the entry has none
    std::string description;
    std::string value_text;   // VALUE as typed (UTF-8), empty when there is none
    double value = 0;         // counted
    bool value_marked = false;
    std::vector<InventoryField> fields;  // every non-empty field in form order, TYPE, DESCRIPTION and VALUE included
    std::vector<storage::PhotoFile> photos;
};

struct TypeTotal {
    std::string type;  // UTF-8; empty for entries without a TYPE
    std::uint64_t items = 0;
    double value = 0;
};

struct InventoryTotals {
    std::string catalogue;    // the base name, UTF-8
    int level = 0;
    bool has_cost = false;    // the level has ORIG COST (ADVANCED and above)
    std::string value_label = "VALUE";
    std::string cost_label;   // the catalogue's label 7
    std::string type_prefix;  // UTF-8; empty: every TYPE
    std::uint64_t items = 0;
    std::uint64_t photos = 0;
    double value = 0;
    double cost = 0;
    std::uint64_t not_numbers = 0;  // sums of money listed but not counted
    std::vector<TypeTotal> types;   // in TYPE order
};

struct InventoryReadOptions {
    std::string type_prefix;  // code page 437; ASCII letters matched without regard to case
    // Called now and then with the share of the reading done (0..1); false
    // stops it.
    std::function<bool(double fraction)> progress;
};

// TYPE texts compared for the order of an inventory: ASCII letters without
// regard to case, then byte for byte.
bool type_before(std::string_view a, std::string_view b);

class Inventory {
public:
    // Reads the catalogue named in the settings file (the caller holds its
    // lock or reads beside its writer). Throws Failure when a file cannot be
    // read. `stopped()` tells when the progress callback stopped it.
    Inventory(platform::FileSystem& fs, const InventoryReadOptions& options = {});
    ~Inventory();
    Inventory(const Inventory&) = delete;
    Inventory& operator=(const Inventory&) = delete;

    bool catalogue() const;  // false: there is no main file
    bool stopped() const;
    const InventoryTotals& totals() const;
    std::uint64_t size() const;
    // The names of the catalogue's files.
    const storage::CatalogueNames& names() const;
    // The labels of the level's fields, in form order (UTF-8).
    const std::vector<std::string>& labels() const;

    // Item i (0 .. size() - 1) in the inventory's order, read afresh from
    // the files. Throws Failure.
    InventoryItem item(std::uint64_t i);

private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

// A sum of money as the inventory shows it: "$1,234.50", "-$12.00".
std::string money_text(double amount);

}  // namespace velm::utility
