#include "CommandLine.h"

#include "Random.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <memory>

#include <sys/random.h>

namespace zufall::cli {

namespace {

// The layout of the default command's help (Ptngen.cpp), for subcommands.
class SubcommandHelp : public CLI::Formatter {
public:
    std::string make_option_name(const CLI::Option* opt, bool isPositional) const override
    {
        if (isPositional)
            return CLI::Formatter::make_option_name(opt, isPositional);
        std::string name = opt->get_snames().empty() ? "    " : "-" + opt->get_snames().front() + ", ";
        return name + "--" + opt->get_lnames().front();
    }
    std::string make_option_opts(const CLI::Option* opt) const override
    {
        return opt->get_type_size() == 0 ? std::string() : " " + opt->get_type_name();
    }
    std::string make_usage(const CLI::App* app, std::string name) const override
    {
        return CLI::Formatter::make_usage(app, std::move(name)) + "\n" + app->get_description() + "\n";
    }
    std::string make_description(const CLI::App*) const override { return {}; }
};

} // namespace

void UseHelpLayout(CLI::App& app)
{
    app.formatter(std::make_shared<SubcommandHelp>());
    app.get_formatter()->column_width(26);
}

std::uint32_t ParseNumber(const std::string& option, const std::string& text, std::uint32_t min, std::uint32_t max)
{
    std::uint32_t value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    if (text.empty() || text[0] == '-' || text[0] == '+' || ec != std::errc() || end != last || value < min ||
        value > max)
        throw UsageFault{option + ": '" + text + "' is not a number from " + std::to_string(min) + " to " +
                         std::to_string(max)};
    return value;
}

std::uint32_t FreshSeed(const PtngenIo& io)
{
    if (io.clockSeed)
        return io.clockSeed();
    std::uint32_t seed = 0;
    // getrandom blocks only until the kernel's pool is first ready and
    // gives up to 256 bytes whole; an interruption is retried. Without it
    // (an old kernel) the clock has to do.
    for (;;) {
        if (::getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed))
            return seed;
        if (errno != EINTR)
            return MillisecondsSinceMidnight(SystemUtcTime());
    }
}

void AddCaseOptions(CLI::App& app, CaseOptions& options)
{
    auto* upper = app.add_flag("--upper", options.upper, "write residues in upper case");
    auto* lower = app.add_flag("--lower", options.lower, "write residues in lower case");
    upper->excludes(lower);
}

} // namespace zufall::cli
