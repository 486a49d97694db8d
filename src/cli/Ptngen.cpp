#include "cli/Ptngen.h"

#include "cli/Decoy.h"
#include "cli/Generate.h"
#include "cli/Shuffle.h"
#include "core/Errors.h"

#include <array>
#include <new>
#include <ostream>
#include <string_view>

namespace zufall::cli {

namespace {

using RunCommand = int (*)(int argc, const char* const* argv, const PtngenIo& io);

struct Command {
    std::string_view name;
    RunCommand run;
};

// The commands with options and usage of their own, named by the first
// argument; any other first argument belongs to the default command.
constexpr std::array Commands{
    Command{"shuffle", RunShuffle},
    Command{"decoy", RunDecoy},
};

int Dispatch(int argc, const char* const* argv, const PtngenIo& io)
{
    if (argc > 1)
        for (const Command& command : Commands)
            if (command.name == argv[1])
                return command.run(argc - 1, argv + 1, io);
    return RunGenerate(argc, argv, io);
}

} // namespace

int RunPtngen(int argc, const char* const* argv, const PtngenIo& io)
{
    try {
        return Dispatch(argc, argv, io);
    } catch (const std::bad_alloc&) {
        io.err << "ptngen: " << EOutOfMemory().what() << '\n';
        return ExitFailed;
    }
}

} // namespace zufall::cli
