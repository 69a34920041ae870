#include <cstring>
#include <iostream>
#include <string>

#include "config/config.h"

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "Project Kavro " << kavro::config::APP_VERSION << "\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << "Usage: kavro [--version] [--help]\n";
            return 0;
        }
    }
    return 0;
}
