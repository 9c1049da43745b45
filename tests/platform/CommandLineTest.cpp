// The command line read from its one table: the shell's options fill ShellOptions, every refusal
// is one line naming the value and why, --help wins unless it is another option's value, and the
// usage and help are written from the table.
#include "platform/CommandLine.h"
#include "platform/AppDelegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::CommandLineRead;
using platform::ReadCommandLine;
using platform::ShellCommandOptions;
using platform::ShellOptions;

// Takes args by value, so putting the program's name in front leaves the caller's list alone. No
// null follows the last argument, so the reader has to go by the count. The table is built over
// options, which is how the values read reach the caller's fields.
CommandLineRead Read(std::vector<const char*> args, ShellOptions* options, std::string* error) {
    args.insert(args.begin(), "client");
    return ReadCommandLine(static_cast<int>(args.size()), args.data(), ShellCommandOptions(options), error);
}

TEST(CommandLine, TheShellsOptionsFillTheirFields) {
    ShellOptions options;
    std::string error;
    // Both ways of giving a value are mixed, as the next argument and after '=', with a switch
    // that takes none standing between them.
    ASSERT_EQ(Read({"--bundle", "data", "--documents=user", "--size", "800x600", "--headless", "--frames", "12",
                    "--screenshot", "last.png", "--fullscreen"},
                   &options, &error),
              CommandLineRead::Run)
        << error;
    EXPECT_EQ(options.bundleDirectory, "data");
    EXPECT_EQ(options.documentsDirectory, "user");
    EXPECT_EQ(options.width, 800);
    EXPECT_EQ(options.height, 600);
    EXPECT_TRUE(options.headless);
    EXPECT_EQ(options.frames, 12);
    EXPECT_EQ(options.screenshotPath, "last.png");
    EXPECT_TRUE(options.fullScreen);

    // The largest side taken; a folder named as an option is reached by its path or after '=', and a
    // value that only looks like an option is a value.
    ShellOptions edge;
    // What follows '=' is the value whatever it looks like, so --help is a folder here and no
    // request for help. As a separate argument --bogus passes because no option has that name,
    // while a real option there would be refused, as the next test shows. 16384 is the last side
    // taken: 16385 is refused.
    ASSERT_EQ(
        Read({"--size", "16384x16384", "--documents=--help", "--bundle", "--bogus", "--screenshot", "./--headless"},
             &edge, &error),
        CommandLineRead::Run)
        << error;
    EXPECT_EQ(edge.width, 16384);
    EXPECT_EQ(edge.height, 16384);
    EXPECT_EQ(edge.documentsDirectory, "--help");
    EXPECT_EQ(edge.bundleDirectory, "--bogus");
    EXPECT_EQ(edge.screenshotPath, "./--headless");
}

TEST(CommandLine, EachRefusalIsOneLineNamingTheValueAndNothingIsTaken) {
    // Each error is the whole text expected, not a part of it. The long runs of nines try numbers
    // past an int and past 64 bits: 99999999999 and the longer one both get the bound 2147483647,
    // and the long negative one gets 0, so an overflow is still told apart from text that is no
    // number, such as "3x", which gets no bound.
    const struct {
        std::vector<const char*> args;
        std::string error;
    } cases[] = {
        {{"--frames"}, "--frames needs N"},
        // A number past a bound says the bound.
        {{"--frames", "-1"}, "--frames takes a whole number of frames, not \"-1\": at least 0"},
        {{"--frames", "3x"}, "--frames takes a whole number of frames, not \"3x\""},
        {{"--frames", " 3"}, "--frames takes a whole number of frames, not \" 3\""},
        {{"--frames", "99999999999"},
         "--frames takes a whole number of frames, not \"99999999999\": at most 2147483647"},
        {{"--frames", "99999999999999999999"},
         "--frames takes a whole number of frames, not \"99999999999999999999\": at most 2147483647"},
        {{"--frames", "-99999999999999999999"},
         "--frames takes a whole number of frames, not \"-99999999999999999999\": at least 0"},
        {{"--size", "800"}, "--size takes WIDTHxHEIGHT in pixels, not \"800\""},
        {{"--size", "0x600"}, "--size takes WIDTHxHEIGHT in pixels, not \"0x600\": a side is at least 1"},
        {{"--size", "16385x600"}, "--size takes WIDTHxHEIGHT in pixels, not \"16385x600\": a side is at most 16384"},
        {{"--size", "600x16385"}, "--size takes WIDTHxHEIGHT in pixels, not \"600x16385\": a side is at most 16384"},
        {{"--size", "99999x99999"},
         "--size takes WIDTHxHEIGHT in pixels, not \"99999x99999\": a side is at most 16384"},
        {{"--size", "800x600x2"}, "--size takes WIDTHxHEIGHT in pixels, not \"800x600x2\""},
        {{"--size", "x600"}, "--size takes WIDTHxHEIGHT in pixels, not \"x600\""},
        // A value that is one of the options is a value forgotten; the option is read as one.
        {{"--documents", "--headless", "--frames", "1"},
         "--documents needs DIR: \"--headless\" is one of the options (a folder or file of that name is "
         "./--headless)"},
        {{"--bundle", "--size=800x600"},
         "--bundle needs DIR: \"--size=800x600\" is one of the options (a folder or file of that name is "
         "./--size=800x600)"},
        {{"--size", "--frames", "x"},
         "--size needs WIDTHxHEIGHT: \"--frames\" is one of the options (a folder or file of "
         "that name is ./--frames)"},
        {{"--documents", ""}, "--documents needs DIR: the value given is empty"},
        {{"--documents="}, "--documents needs DIR: the value given is empty"},
        {{"--bundle", ""}, "--bundle needs DIR: the value given is empty"},
        {{"--screenshot", ""}, "--screenshot needs FILE: the value given is empty"},
        {{"--size", ""}, "--size needs WIDTHxHEIGHT: the value given is empty"},
        {{"--fullscreen=1"}, "--fullscreen takes no value, not \"--fullscreen=1\""},
        {{"--help=x"}, "--help takes no value, not \"--help=x\""},
        {{"--bogus"}, "unknown argument \"--bogus\""},
        {{"--doc", "user"}, "unknown argument \"--doc\""},
        {{"-h"}, "unknown argument \"-h\""},
        {{"--headless", "stray"}, "unknown argument \"stray\""},
        // The first refusal is the one said, and nothing before it is taken.
        {{"--frames", "5", "--size", "", "--bogus"}, "--size needs WIDTHxHEIGHT: the value given is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Made anew for each case, so a field set by one case cannot show up in the next.
        ShellOptions untouched;
        std::string error;
        EXPECT_EQ(Read(c.args, &untouched, &error), CommandLineRead::Refused);
        EXPECT_EQ(error, c.error);
        // -1, 1136 and false are what a fresh ShellOptions holds. The last case makes this check
        // count: its --frames 5 is good and comes before the refused --size, yet frames is still
        // -1, so values must not be stored until the whole line has been accepted.
        EXPECT_EQ(untouched.frames, -1);
        // In "600x16385" the width alone is good, and it must not be stored either.
        EXPECT_EQ(untouched.width, 1136);
        // The case with "stray" gives a good --headless first, which must stay off.
        EXPECT_FALSE(untouched.headless);
    }
}

TEST(CommandLine, HelpWinsWhereverItStandsAsAnOption) {
    // Help is asked for after an unknown argument, after a bad size, before an option that lacks
    // its value, and where --bundle expects a folder. In that last line --help is one of the
    // options, so it is read as one and not as the folder's name; only the form with '=' makes it
    // a value.
    for (const std::vector<const char*>& args : std::vector<std::vector<const char*>>{{"--help"},
                                                                                      {"--bogus", "--help"},
                                                                                      {"--size", "big", "--help"},
                                                                                      {"--help", "--frames"},
                                                                                      {"--bundle", "--help"}}) {
        ShellOptions options;
        std::string error;
        // Help is a result of its own, so the errors standing in the same line do not turn it into
        // Refused.
        EXPECT_EQ(Read(args, &options, &error), CommandLineRead::Help) << args.size();
        EXPECT_EQ(options.width, 1136);
    }
}

TEST(CommandLine, TheUsageAndHelpAreWrittenFromTheTable) {
    ShellOptions options;
    // The options must outlive the table built over their address, though nothing is read into
    // them here.
    const std::vector<platform::CommandOption> table = ShellCommandOptions(&options);
    // The options stand in the table's order, each in brackets with the name of its value; the
    // switches have none.
    EXPECT_EQ(platform::UsageLine("client", table),
              "usage: client [--bundle DIR] [--documents DIR] [--size WIDTHxHEIGHT] [--fullscreen] [--headless] "
              "[--frames N] [--screenshot FILE] [--help]");
    const std::string help = platform::HelpText("client", table);
    // rfind from position 0 can match at the very start alone, so this asks that the help begin
    // with the usage line and a blank line.
    EXPECT_EQ(help.rfind(platform::UsageLine("client", table) + "\n\n", 0), 0u) << help;
    // The descriptions line up in one column, set by the longest option: "--size WIDTHxHEIGHT" is
    // 19 characters and two spaces follow, so the text starts 21 characters after the indent.
    EXPECT_NE(help.find("\n  --size WIDTHxHEIGHT  the window or headless frame size"), std::string::npos) << help;
    // "--help" is 6 characters, so 15 spaces bring its text to the same column. The newline at the
    // end makes this the whole description, while the one for --size is checked by its beginning.
    EXPECT_NE(help.find("\n  --help               prints this and ends\n"), std::string::npos) << help;
}

}  // namespace
