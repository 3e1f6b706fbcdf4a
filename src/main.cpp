// Wires the real backends together and runs the program.
#include <cstdio>

int main() {
    std::puts(" - FOR MEMORABILIA COLLECTIONS - BELLS, PLATES, DOLLS, ECT.");
    return 0;
}
