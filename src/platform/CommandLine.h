#pragma once
// The command line, read in one place from one table: each option's name, the value it takes and
// what it does. The usage line and --help are written from the same table, so they cannot drift
// from what is read. The reader is the C library's getopt_long, run in order (the first argument
// that is no option is refused, never moved aside) and without its own messages; names are taken
// whole ("--doc" is no --documents), and every value is checked the same way before its option
// reads it: a missing or empty value is refused, naming the option and the value it takes, and so
// is a value that is one of the options ("--documents --headless": the folder was forgotten; a
// folder of that name is "./--headless", or given after '=', "--documents=--headless"). A refused
// value says why where a bound refuses it ("at most 16384"). --help is the reader's own, the last
// row of the usage: it wins over whatever else the line holds.
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct ShellOptions;

struct CommandOption {
    // "--name", as typed.
    const char* name;
    // What the value is ("DIR"), in the usage line and the messages; null for a switch.
    const char* value;
    // One line for --help.
    const char* meaning;
    // Reads the value (empty for a switch). False with `error` set to one line naming the value
    // and why it is refused.
    std::function<bool(const std::string& value, std::string* error)> take;
};

enum class CommandLineRead {
    Run,      // every option read
    Help,     // --help stands among the options
    Refused,  // `error` says why, in one line
};

// Reads argv[1..argc) by `options`: each option's value goes to its `take`, in the order given
// (an option given twice: the later value stands). Nothing is taken when --help is asked for or
// the line holds an unknown option, a missing or empty value or a value given to a switch.
CommandLineRead ReadCommandLine(int argc, const char* const* argv, const std::vector<CommandOption>& options,
                                std::string* error);

// "usage: PROGRAM [--name VALUE] ... [--help]".
std::string UsageLine(const char* program, const std::vector<CommandOption>& options);
// The usage line, a blank line, then each option with its value and meaning on a line of its own.
std::string HelpText(const char* program, const std::vector<CommandOption>& options);

// The shell's own options, reading into `shell` (which must outlive the table): the table itself, in
// CommandLine.cpp, says which they are, what each takes and what bounds its value.
std::vector<CommandOption> ShellCommandOptions(ShellOptions* shell);

}  // namespace platform
