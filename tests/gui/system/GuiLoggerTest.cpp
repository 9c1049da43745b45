// The GUI's log as a modder reads it: errors only from its first line, and the library's own lines
// the client reads in it (a scheme's resource loading) as the installed library writes them.
#include "gui/GuiManagerFixture.h"

#include <CEGUI/Logger.h>

#include <string>

namespace {

// The library's start (its banner, the objects it makes) logs below errors: none of it is written.
TEST_F(GuiManagerTest, TheLogHoldsErrorsOnlyFromItsFirstLine) {
    CEGUI::Logger::getSingleton().logEvent("probe error", CEGUI::Errors);
    const std::string log = tmp.read("docs/cegui.log");
    EXPECT_EQ(log.rfind("(Error)\tprobe error", 0), 0u) << log.substr(0, 2000);
    EXPECT_EQ(log.find("(Standard)"), std::string::npos) << log.substr(0, 2000);
}

// The scheme a missing imageset is asked for by is told by the library's line as it begins loading
// a scheme's resources, in its own spelling.
TEST_F(GuiManagerTest, ASchemesResourceLinesAreReadInTheLibrarysOwnSpelling) {
    tmp.write("gamedata/gui/schemes/lost.scheme", "<?xml version=\"1.0\" ?>\n<GUIScheme version=\"5\" name=\"Lost\">\n"
                                                  "    <Imageset filename=\"nosuch.imageset\" />\n</GUIScheme>\n");
    ASSERT_EQ(Run(kLuaTry), "");
    CEGUI::Logger::getSingleton().setLoggingLevel(CEGUI::Informative);
    ASSERT_EQ(Run("result = try(function() CEGUI.SchemeManager:getSingleton():createFromFile('lost.scheme') end)"), "");
    CEGUI::Logger::getSingleton().setLoggingLevel(CEGUI::Errors);
    EXPECT_NE(tmp.read("docs/cegui.log").find("---- Begining resource loading for GUI scheme 'Lost' ----"),
              std::string::npos);
    EXPECT_NE(Global("result").find("GUI file lost.scheme asks for nosuch.imageset, which was not found"),
              std::string::npos)
        << Global("result");
}

}  // namespace
