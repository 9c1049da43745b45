// The flat nesting scan readers run before an XML parser recurses over a text.
#include "foundation/xml/XmlDepth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int Depth(const std::string& text, int stopAbove = kMaxXmlDepth) {
    return XmlNestingDepth(text.data(), text.size(), stopAbove);
}

TEST(XmlDepth, CountsElementsOnlyAndStepsOverWhatIsNotATag) {
    struct Case {
        const char* text;
        int depth;
    } cases[] = {
        {"", 0},
        {"plain text", 0},
        {"<a/>", 1},
        {"<a></a><b></b>", 1},
        {"<a><b><c/></b></a>", 3},
        {"<a x='1' y=\"2\"><b/></a>", 2},
        {"<a x='/'><b></b></a>", 2},    // a '/' inside a value closes nothing
        {"<a x='<b><c>'><d/></a>", 2},  // tags inside values are text
        {"<a x=\"/\" ><b/></a>", 2},    // nor does a quote just before '>'
        {"<?xml version='1.0'?><a><!-- <b><c> --></a>", 1},
        {"<a><![CDATA[<b><c><d>]]></a>", 1},
        {"<!DOCTYPE a [<!ENTITY e '<b>'>]><a><b/></a>", 2},
        // An instruction or declaration ends at its first '>' for TinyXML: what follows is counted.
        {"<?pi <a><b><c/></b></a>", 2},
        {"<!DOCTYPE a [ ><a><b/></a>]>", 2},
        {"<a >< b><c", 2},  // malformed: some depth, the parser refuses it later
        // A '<' that starts no name is text up to its '>' for the parser, quotes included: a
        // stray quote in it must not hide the elements after it.
        {"<<\t\" x=\"w\"><a x=\"1\"><b x=\"2\"><c/></b></a>", 3},
        {"<:\" x=\"w\"><a x=\"1\"><b x=\"2\"/></a>", 2},
        {"</a></a><b><c/></b>", 2},  // stray end tags do not go below zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(Depth(c.text), c.depth) << c.text;
}

TEST(XmlDepth, StopsOnceTheLimitIsPassedAndSaysSo) {
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    EXPECT_EQ(Depth(deep), kMaxXmlDepth + 1);
    std::string error;
    EXPECT_FALSE(XmlNestingWithin(deep.data(), deep.size(), kMaxXmlDepth, &error));
    EXPECT_EQ(error, "elements nest deeper than 256 levels");

    std::string edge;
    for (int i = 0; i < kMaxXmlDepth; ++i)
        edge += "<a>";
    for (int i = 0; i < kMaxXmlDepth; ++i)
        edge += "</a>";
    EXPECT_TRUE(XmlNestingWithin(edge.data(), edge.size(), kMaxXmlDepth, nullptr));
    EXPECT_FALSE(XmlNestingWithin(("<r>" + edge + "</r>").data(), edge.size() + 7, kMaxXmlDepth, nullptr));
}

}  // namespace
