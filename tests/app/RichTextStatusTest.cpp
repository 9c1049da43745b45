// The sample's windows at each size the client takes: each stands whole on the screen, its frame
// clear of the screen's edges (a frame that touches the foot reads as open there), the two apart;
// the rich-text window's status line stands whole in the window (its box inside the window's
// client area, one line of its font in the box's text area) and is narrower than its sentence, so
// that the dots it promises show.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// The sample's own GUI scripts on its own layouts; then "windows: " and the two windows' rectangles
// and the screen's size; "status: " and the status box's rectangle, the window's client area, the
// text area's height and width, the font's line height and the sentence's width.
const char kRichTextScript[] = R"(
local manager = CGameManager:GetGameManager()
manager:InitInPut()
dofile("gamedata/script/gui.lua")
dofile("gamedata/script/richtext.lua")
local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
local window = root:getChild("RichText")
local welcome = root:getChild("Welcome"):getUnclippedOuterRect():get()
local rich = window:getUnclippedOuterRect():get()
print(string.format("windows: %g %g %g %g rich %g %g %g %g screen %d %d", welcome:left(), welcome:top(),
    welcome:right(), welcome:bottom(), rich:left(), rich:top(), rich:right(), rich:bottom(), manager:GetWidth(),
    manager:GetHeight()))
local status = window:getChild("Status")
local box = status:getUnclippedOuterRect():get()
local client = window:getInnerRectClipper()
local look = CEGUI.WidgetLookManager:getSingleton():getWidgetLook(status:getLookNFeel())
local text = look:getNamedArea("WithFrameTextRenderArea"):getArea():getPixelRect(status)
local font = status:getFont()
print(string.format("status: %g %g %g %g client %g %g %g %g text %g %g line %g sentence %g",
    box:left(), box:top(), box:right(), box:bottom(), client:left(), client:top(), client:right(), client:bottom(),
    text:getHeight(), text:getWidth(), font:getLineSpacing(1), font:getTextExtent(status:getText(), 1)))
io.stdout:flush()
)";

TEST(RichTextStatus, TheWindowsStandWholeAndTheStatusLineEndsInDotsAtEverySizeTheClientTakes) {
    for (const char* size : {"640x360", "800x600", "1136x640", "1920x1080", "3840x2160"}) {
        SCOPED_TRACE(size);
        testsupport::TempDir documents;
        documents.write("gamedata/script/game.lua", kRichTextScript);
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--frames", "1", "--size", size})) << TANKCLIENT_PATH;
        int status = 0;
        ASSERT_TRUE(client.WaitForEnd(kStartBound + kEndBound, &status)) << client.Output();
        const std::string& out = client.Output();
        const size_t windows = out.find("windows: ");
        ASSERT_NE(windows, std::string::npos) << out;
        float welcome[4], rich[4];
        int width = 0, height = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + windows, "windows: %f %f %f %f rich %f %f %f %f screen %d %d", &welcome[0],
                              &welcome[1], &welcome[2], &welcome[3], &rich[0], &rich[1], &rich[2], &rich[3], &width,
                              &height),
                  10)
            << out;
        for (const float* frame : {welcome, rich}) {
            EXPECT_GE(frame[0], 2.0f) << out;
            EXPECT_GE(frame[1], 2.0f) << out;
            EXPECT_LE(frame[2], width - 2.0f) << out;
            EXPECT_LE(frame[3], height - 2.0f) << out;
        }
        EXPECT_LE(welcome[3], rich[1]) << out;
        const size_t at = out.find("status: ");
        ASSERT_NE(at, std::string::npos) << out;
        float box[4], area[4], textHeight = 0, textWidth = 0, line = 0, sentence = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + at, "status: %f %f %f %f client %f %f %f %f text %f %f line %f sentence %f",
                              &box[0], &box[1], &box[2], &box[3], &area[0], &area[1], &area[2], &area[3], &textHeight,
                              &textWidth, &line, &sentence),
                  12)
            << out;
        EXPECT_GE(box[0], area[0]) << out;
        EXPECT_GE(box[1], area[1]) << out;
        EXPECT_LE(box[2], area[2]) << out;
        EXPECT_LE(box[3], area[3]) << out;
        EXPECT_GE(textHeight, line) << out;
        EXPECT_GT(sentence, textWidth) << out;
        EXPECT_GT(textWidth, 0.0f) << out;
    }
}

}  // namespace
