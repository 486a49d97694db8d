#include "support/CliRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

namespace zufall::test {

CliResult RunPtngenInProcess(const ScratchDir& scratch, std::vector<std::string> args, const CliSetting& setting)
{
    args.insert(args.begin(), "ptngen");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    const auto data = setting.dataPath.empty() ? scratch / ".stdout" : setting.dataPath;
    const int fd = ::open(data.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::ostringstream out, err;
    const cli::PtngenIo io{fd, out, err, setting.seedSource, setting.errIsTerminal, setting.clock};
    const int code = cli::RunPtngen(static_cast<int>(argv.size()), argv.data(), io);
    ::close(fd);
    return {code, setting.dataPath.empty() ? ReadFile(data) : std::string(), out.str(), err.str()};
}

} // namespace zufall::test
