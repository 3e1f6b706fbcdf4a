// make-catalogue FOLDER ENTRIES [SEED]: a catalogue for trying the utilities
// and the program at scale (see catalogue_generator.hpp).
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "catalogue_generator.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make-catalogue FOLDER ENTRIES [SEED]\n");
        return 2;
    }
    try {
        const unsigned long n = std::strtoul(argv[2], nullptr, 10);
        if (n < 1 || n > 16777216UL) {
            std::fprintf(stderr, "make-catalogue: ENTRIES from 1 to 16777216\n");
            return 2;
        }
        velm::bench::make_catalogue(argv[1], static_cast<std::uint32_t>(n), argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-catalogue: %s\n", e.what());
        return 1;
    }
    return 0;
}
