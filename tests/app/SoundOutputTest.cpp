// The client whose sound output cannot open runs silent and says so once, in its own words, also
// when the player named the output (OpenAL's and the sound library's own lines say only why that
// output failed). An output that opens says nothing. Headless: no X server is needed.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

TEST(SoundOutput, EveryOutputThatCannotOpenIsSaidOnceInTheClientsWords) {
    testsupport::TempDir documents;
    // An ALSA configuration without a single device, whatever the machine holds.
    const std::string noDevices = documents.write("alsa-without-devices.conf", "# no devices\n");
    const char* const silent = "running without sound.";
    const struct Case {
        std::vector<std::string> environment;
        size_t said;  // times `silent` is said
    } cases[] = {
        {{"ALSOFT_DRIVERS=alsa", "ALSA_CONFIG_PATH=" + noDevices}, 1},
        {{"ALSOFT_DRIVERS=no-such-driver"}, 1},
        {{"ALSOFT_DRIVERS=null"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.front());
        testsupport::TempDir run;
        RunningClient client;
        ASSERT_TRUE(client.Start(run.path(), {"--headless", "--frames", "2"}, c.environment)) << TANKCLIENT_PATH;
        int status = -1;
        ASSERT_TRUE(client.WaitForEnd(kStartBound + kEndBound, &status)) << client.Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << client.Output();
        EXPECT_EQ(apptest::CountIn(client.Output(), silent), c.said) << client.Output();
        if (c.said) {
            EXPECT_NE(client.Output().find("No sound device found: running without sound."), std::string::npos)
                << client.Output();
        }
    }
}

}  // namespace
