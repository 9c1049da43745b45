#include "platform/CommandLine.h"

#include "platform/AppDelegate.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

namespace {

const char* const kHelp = "--help";

// A whole decimal number in [low, high]. A number outside it sets `range` to which bound it passes
// ("at most 16384"); anything else that is no number leaves it as it is.
bool ParseInt(const char* text, long low, long high, int* out, std::string* range) {
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text)))
        return false;
    char* end = nullptr;
    // Past what a long holds, the nearest long, which is past the bounds too.
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || end == text)
        return false;
    if (value > high || value < low) {
        *range = value > high ? "at most " + std::to_string(high) : "at least " + std::to_string(low);
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

// How an option shows in the usage: "--name VALUE", or "--name" for a switch.
std::string Shown(const CommandOption& option) {
    return std::string(option.name) + (option.value ? std::string(" ") + option.value : "");
}

// The argument `given` names `option` whole: "--name", or "--name=..." for one that takes a value.
// getopt_long would take an unambiguous abbreviation as the option, which the usage never shows.
bool NamedWhole(const char* given, const char* option) {
    const size_t length = std::strlen(option);
    return std::strncmp(given, option, length) == 0 && (given[length] == '\0' || given[length] == '=');
}

// `text` is one of the options, as the reader takes them ("--name" or "--name=...").
bool NamesAnOption(const char* text, const std::vector<CommandOption>& options) {
    if (NamedWhole(text, kHelp))
        return true;
    for (const CommandOption& option : options)
        if (NamedWhole(text, option.name))
            return true;
    return false;
}

}  // namespace

CommandLineRead ReadCommandLine(int argc, const char* const* argv, const std::vector<CommandOption>& options,
                                std::string* error) {
    // The reader's own --help after the table's rows.
    auto nameOf = [&options](size_t i) { return i == options.size() ? kHelp : options[i].name; };
    std::vector<option> table;
    for (size_t i = 0; i <= options.size(); ++i) {
        const bool takesValue = i < options.size() && options[i].value != nullptr;
        table.push_back(
            {nameOf(i) + 2, takesValue ? required_argument : no_argument, nullptr, static_cast<int>(i) + 1});
    }
    // Each row's number is its place + 1: getopt_long's 0 is no row.
    table.push_back({nullptr, 0, nullptr, 0});

    // "+": in order, stopping at the first argument that is no option; ":": a missing value is told
    // apart from an unknown option. The reader says nothing itself: the client writes one line.
    opterr = 0;
    optind = 0;  // a fresh start for each line read (glibc)
    // In order, getopt_long does not move the arguments: the strings are only read.
    char* const* args = const_cast<char* const*>(argv);
    std::string refusal;
    bool help = false;
    std::vector<std::pair<size_t, std::string>> values;
    for (;;) {
        const int at = optind == 0 ? 1 : optind;
        const int got = getopt_long(argc, args, "+:", table.data(), nullptr);
        if (got == -1)
            break;
        std::string why;
        const char* given = at < argc && argv[at] ? argv[at] : "";
        if (got == ':') {
            const CommandOption& known = options[static_cast<size_t>(optopt - 1)];
            why = std::string(known.name) + " needs " + known.value;
        } else if (got == '?' || got < 1 || static_cast<size_t>(got) > options.size() + 1 ||
                   !NamedWhole(given, nameOf(static_cast<size_t>(got - 1)))) {
            // getopt_long names the switch given a value in optopt; an unknown name leaves it 0.
            const size_t named = static_cast<size_t>(optopt - 1);
            if (got == '?' && optopt >= 1 && named <= options.size() && std::strchr(given, '=') &&
                NamedWhole(given, nameOf(named)))
                why = std::string(nameOf(named)) + " takes no value, not \"" + given + "\"";
            else
                why = "unknown argument \"" + std::string(given) + "\"";
        } else if (static_cast<size_t>(got - 1) == options.size()) {
            help = true;
        } else {
            const CommandOption& known = options[static_cast<size_t>(got - 1)];
            const std::string value = known.value && optarg ? optarg : "";
            if (known.value && value.empty()) {
                why = std::string(known.name) + " needs " + known.value + ": the value given is empty";
            } else if (known.value && optind - 1 > at && NamesAnOption(value.c_str(), options)) {
                // "--documents --headless": the value was forgotten. Its argument (after the option's,
                // not "--documents=--headless") is read again as the option it is.
                why = std::string(known.name) + " needs " + known.value + ": \"" + value +
                      "\" is one of the options (a folder or file of that name is ./" + value + ")";
                --optind;
            } else {
                values.emplace_back(static_cast<size_t>(got - 1), value);
            }
        }
        if (refusal.empty())
            refusal = why;
    }
    if (refusal.empty() && optind < argc)
        refusal = "unknown argument \"" + std::string(argv[optind] ? argv[optind] : "") + "\"";
    if (help)
        return CommandLineRead::Help;
    if (refusal.empty()) {
        for (const auto& [index, value] : values) {
            if (!options[index].take(value, &refusal))
                break;
        }
    }
    if (refusal.empty())
        return CommandLineRead::Run;
    if (error)
        *error = refusal;
    return CommandLineRead::Refused;
}

std::string UsageLine(const char* program, const std::vector<CommandOption>& options) {
    std::string line = std::string("usage: ") + program;
    for (const CommandOption& option : options)
        line += " [" + Shown(option) + "]";
    return line + " [" + kHelp + "]";
}

std::string HelpText(const char* program, const std::vector<CommandOption>& options) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const CommandOption& option : options)
        rows.emplace_back(Shown(option), option.meaning);
    rows.emplace_back(kHelp, "prints this and ends");
    size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.first.size());
    std::string text = UsageLine(program, options) + "\n\n";
    for (const auto& [shown, meaning] : rows)
        text += "  " + shown + std::string(width - shown.size(), ' ') + "  " + meaning + "\n";
    return text;
}

std::vector<CommandOption> ShellCommandOptions(ShellOptions* shell) {
    // A side longer than this is no window or frame a GL implementation draws.
    constexpr long kMaxSide = 16384;
    auto text = [](std::string* field) {
        return [field](const std::string& value, std::string*) {
            *field = value;
            return true;
        };
    };
    auto on = [](bool* field) {
        return [field](const std::string&, std::string*) {
            *field = true;
            return true;
        };
    };
    return {
        {"--bundle", "DIR", "the game data (default: the sample bundle of the build tree)",
         text(&shell->bundleDirectory)},
        {"--documents", "DIR", "where the client writes its logs, patches and settings (made when missing)",
         text(&shell->documentsDirectory)},
        {"--size", "WIDTHxHEIGHT", "the window or headless frame size (default 1136x640)",
         [shell](const std::string& value, std::string* error) {
             const size_t x = value.find('x');
             int width = 0, height = 0;
             std::string range;
             if (x == std::string::npos || !ParseInt(value.substr(0, x).c_str(), 1, kMaxSide, &width, &range) ||
                 !ParseInt(value.c_str() + x + 1, 1, kMaxSide, &height, &range)) {
                 *error = "--size takes WIDTHxHEIGHT in pixels, not \"" + value + "\"" +
                          (range.empty() ? "" : ": a side is " + range);
                 return false;
             }
             shell->width = width;
             shell->height = height;
             return true;
         }},
        {"--fullscreen", nullptr, "starts full screen (F11 or Alt+Return switch at any time)", on(&shell->fullScreen)},
        {"--headless", nullptr, "no window: draws into an off-screen surface", on(&shell->headless)},
        {"--frames", "N", "stops after N frames",
         [shell](const std::string& value, std::string* error) {
             std::string range;
             if (ParseInt(value.c_str(), 0, 0x7FFFFFFF, &shell->frames, &range))
                 return true;
             *error =
                 "--frames takes a whole number of frames, not \"" + value + "\"" + (range.empty() ? "" : ": " + range);
             return false;
         }},
        {"--screenshot", "FILE", "writes the last frame as PNG into FILE (its folder must exist)",
         text(&shell->screenshotPath)},
    };
}

}  // namespace platform
