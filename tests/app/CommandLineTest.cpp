// The command line as a newcomer meets it: --help prints every option on a line of its own and
// names docs/running.md, with status 0; a refused option ends with status 2, its reason first and
// nothing said before it (no sound line: the options are read before anything starts); a
// screenshot folder that is not there and a documents path that is a file are refused before the
// first frame, each in one line.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using apptest::kStartBound;
using apptest::RunningClient;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the client to its end with `extra` after its documents and size options, on a machine that
// shows no sound output (the sound line would come first); its exit status and output.
int RunToEnd(const std::string& documents, const std::vector<std::string>& extra, std::string* output) {
    RunningClient client;
    if (!client.Start(documents, extra, {"ALSOFT_DRIVERS", "PULSE_SERVER", "XDG_RUNTIME_DIR", "HOME=/nonexistent"}))
        return -1;
    int status = 0;
    const bool ended = client.WaitForEnd(kStartBound, &status);
    *output = client.Output();
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommandLine, HelpPrintsEachOptionOnALineAndEndsWithStatus0) {
    testsupport::TempDir documents;
    std::string out;
    ASSERT_EQ(RunToEnd(documents.path(), {"--help"}, &out), 0) << out;
    const std::vector<std::string> lines = Lines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("usage: ", 0), 0u) << out;
    for (const char* option :
         {"--bundle DIR", "--documents DIR", "--size WIDTHxHEIGHT", "--fullscreen", "--headless", "--frames N",
          "--screenshot FILE", "--server HOST:PORT", "--platform URL", "--max-patch-size SIZE", "--help"}) {
        int count = 0;
        for (const std::string& line : lines)
            count += line.rfind(std::string("  ") + option + " ", 0) == 0;
        EXPECT_EQ(count, 1) << option << "\n" << out;
    }
    EXPECT_NE(out.find("docs/running.md"), std::string::npos) << out;
    EXPECT_EQ(out.find("sound"), std::string::npos) << out;
    // Nothing started: no documents directory was made, no shell ran.
    EXPECT_EQ(out.find("applicationDidBecomeActive"), std::string::npos) << out;
}

// Each refusal: status 2, its reason as the first line, the usage line after it, and nothing else.
// An empty value is as malformed as any other, a value that is one of the options was forgotten, and a
// value past a bound says the bound.
TEST(CommandLine, ARefusedOptionSaysWhyFirstAndNothingElse) {
    testsupport::TempDir place;
    place.write("plain.txt", "a file, not a folder");
    const struct {
        const char* what;
        std::string documents;
        std::vector<std::string> extra;
        std::string reason;  // the start of the first line
    } cases[] = {
        {"an unknown option", place.path() + "/docs", {"--bogus"}, "unknown argument \"--bogus\""},
        {"a malformed size", place.path() + "/docs", {"--size", "big"}, "--size takes WIDTHxHEIGHT"},
        {"empty documents",
         place.path() + "/docs",
         {"--documents", ""},
         "--documents needs DIR: the value given is empty"},
        {"an empty screenshot",
         place.path() + "/docs",
         {"--headless", "--frames", "1000", "--screenshot", ""},
         "--screenshot needs FILE: the value given is empty"},
        {"documents named as an option",
         place.path() + "/docs",
         {"--documents", "--headless", "--frames", "1"},
         "--documents needs DIR: \"--headless\" is one of the options (a folder or file of that name is "
         "./--headless)"},
        {"a size past the largest",
         place.path() + "/docs",
         {"--size", "99999x99999"},
         "--size takes WIDTHxHEIGHT in "
         "pixels, not \"99999x99999\": a side is at most 16384"},
        {"a port past the largest",
         place.path() + "/docs",
         {"--server", "host:99999"},
         "--server takes HOST:PORT, "
         "not \"host:99999\": the port is a number from 1 to 65535"},
        {"no patch at all",
         place.path() + "/docs",
         {"--max-patch-size", "0"},
         "--max-patch-size takes a size in bytes, "
         "or a number with K, M or G, not \"0\": the size is at least 1 byte"},
        {"a patch past any disk",
         place.path() + "/docs",
         {"--max-patch-size", "9999999999G"},
         "--max-patch-size takes "
         "a size in bytes, or a number with K, M or G, not \"9999999999G\": the size is at most 2^62 bytes"},
        {"a screenshot into a folder that is not there",
         place.path() + "/docs",
         {"--headless", "--frames", "1000", "--screenshot", place.path() + "/missing/shot.png"},
         "--screenshot cannot write \"" + place.path() + "/missing/shot.png\": its folder " + place.path() +
             "/missing does not exist"},
        {"a screenshot that is a folder",
         place.path() + "/docs",
         {"--headless", "--frames", "1000", "--screenshot", place.path()},
         "--screenshot cannot write \"" + place.path() + "\": it is a folder"},
        {"documents that are a file",
         place.path() + "/plain.txt",
         {"--headless", "--frames", "1000"},
         "--documents takes a folder (made when missing), not \"" + place.path() + "/plain.txt\": it is not a folder"},
        {"documents inside a file",
         place.path() + "/plain.txt/docs",
         {"--headless", "--frames", "1000"},
         "--documents takes a folder (made when missing), not \"" + place.path() +
             "/plain.txt/docs\": " + place.path() + "/plain.txt is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        ASSERT_EQ(RunToEnd(c.documents, c.extra, &out), 2) << out;
        const std::vector<std::string> lines = Lines(out);
        ASSERT_EQ(lines.size(), 2u) << out;
        EXPECT_EQ(lines[0].rfind(c.reason, 0), 0u) << out;
        EXPECT_EQ(lines[1].rfind("usage: ", 0), 0u) << out;
        EXPECT_FALSE(std::filesystem::exists(place.path() + "/docs")) << "refused before anything was made";
    }
}

}  // namespace
