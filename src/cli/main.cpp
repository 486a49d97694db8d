#include "cli/Ptngen.h"

#include <csignal>
#include <iostream>

#include <unistd.h>

int main(int argc, char** argv)
{
    // A reader that stops early (`ptngen | head`) must end the run through
    // the failing write, quietly, and not kill the process mid-message.
    std::signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit (`ulimit -f`) must fail as a write
    // ("File too large"), told and cleaned up, not end the process silently.
    std::signal(SIGXFSZ, SIG_IGN);
    const zufall::cli::PtngenIo io{1, std::cout, std::cerr, {}, ::isatty(2) == 1};
    return zufall::cli::RunPtngen(argc, argv, io);
}
