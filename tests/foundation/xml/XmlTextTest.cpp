// Text written into XML attribute values and content, and read back.
#include "foundation/xml/XmlText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The blanks are written as references: a parser reads a tab, a line feed or a carriage return that
// stands in an attribute value as a space.
TEST(XmlText, EscapesWhatAParserWouldReadOtherwise) {
    struct Case {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a & b < c > d", "a &amp; b &lt; c &gt; d"},
        {"say \"hi\" and 'bye'", "say &quot;hi&quot; and &apos;bye&apos;"},
        {"tab\there\nline\r\n", "tab&#9;here&#10;line&#13;&#10;"},
        {"&amp; stays text", "&amp;amp; stays text"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XmlEscaped(c.text), c.escaped) << c.text;
        std::string appended = "x=";
        AppendXmlEscaped(c.text, appended);
        EXPECT_EQ(appended, "x=" + c.escaped) << c.text;
        EXPECT_EQ(XmlUnescaped(c.escaped), c.text) << c.escaped;
    }
}

TEST(XmlText, LeavesWhatIsNotAnEntityItKnows) {
    for (const char* text : {"&", "&am", "&amp", "&#11;", "&#x9;", "&nbsp;", "a&&b", "&#1"})
        EXPECT_EQ(XmlUnescaped(text), text) << text;
}

}  // namespace
