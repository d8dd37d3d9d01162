// Test helper: logs each argument as one message from a fresh process, after moving to the given directory.
// Usage: udn_log_writer <working directory or -> <message>...
#include <unistd.h>

#include <cstring>

#include "diag/Log.h"

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    if (std::strcmp(argv[1], "-") != 0 && chdir(argv[1]) != 0) return 3;
    for (int i = 2; i < argc; ++i) udn::logMessage("%s", argv[i]);
    return 0;
}
