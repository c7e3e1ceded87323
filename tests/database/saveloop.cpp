// Helper of the crash-safety test: saves SaveState(first), SaveState(first+1),
// ... into DIR until it is killed. With "sealed" it first unlocks the sealed
// database there with the password on its standard input, so that every
// save is sealed.
#include "savestates.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    const bool sealed = argc == 4 && std::strcmp(argv[3], "sealed") == 0;
    if (argc != 3 && !sealed) {
        std::fprintf(stderr, "usage: database_save_loop DIR FIRST [sealed]\n");
        return 2;
    }
    DatabaseStore store(QString::fromLocal8Bit(argv[1]));
    if (sealed) {
        std::string password;
        std::getline(std::cin, password);
        store.Unlock(QByteArray::fromStdString(password));
    }
    for (int k = std::atoi(argv[2]);; ++k) {
        auto state = SaveState(k);
        store.SaveData(*state, true);
        // Tells the test that saving is under way.
        std::printf("%d\n", k);
        std::fflush(stdout);
    }
}
