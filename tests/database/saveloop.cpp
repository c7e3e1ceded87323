// Helper of the crash-safety test: saves SaveState(first), SaveState(first+1),
// ... into DIR until it is killed.
#include "savestates.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: database_save_loop DIR FIRST\n");
        return 2;
    }
    DatabaseStore store(QString::fromLocal8Bit(argv[1]));
    for (int k = std::atoi(argv[2]);; ++k) {
        auto state = SaveState(k);
        store.SaveData(*state, true);
        // Tells the test that saving is under way.
        std::printf("%d\n", k);
        std::fflush(stdout);
    }
}
