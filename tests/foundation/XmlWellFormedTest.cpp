// The well-formedness check readers run before TinyXML, which takes much that XML refuses.
#include "foundation/XmlWellFormed.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(XmlWellFormed, TakesWhatXmlAllows) {
    // Several rows come close to a refusal. The "-- is text; a > and ]] too" row is plain
    // character data, ']] ]>' inside the CDATA section does not end it, and the ']' and '>' in the
    // comment of the internal subset do not end the document type. The entity nb is taken because
    // that subset declares it, and the lone byte E9 because the declaration names ISO-8859-1.
    const char* const texts[] = {
        "<a/>",
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes' ?>\n<a/>\n",
        "<!-- head --><?pi data?>\n<a x='1' y = \"2\"\t>text &lt;&gt;&amp;&apos;&quot; &#233;&#xE9;</a>\n<!--tail-->",
        "<a x='say \"hi\"' y=\"it's\" z='&#60;'><![CDATA[<not> & markup ]] ]>]]></a>",
        "<r:a xmlns:r='u' _b.c-d='1'><r:b/></r:a>",
        "<\xE7\x95\x8C\xE9\x9D\xA2 \xE5\x90\x8D='\xE5\x80\xBC'>\xE4\xB8\xAD</\xE7\x95\x8C\xE9\x9D\xA2>",
        "<!DOCTYPE a [ <!ENTITY nb '&#160;'> <!-- ] > --> ]><a>&nb;</a>",
        "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xE9</a>",
        "<a>\r\n<b/>\r</a>",
        "<a>-- is text; a > and ]] too</a>",
    };
    for (const char* text : texts) {
        XmlFault fault;
        EXPECT_TRUE(XmlWellFormed(text, std::strlen(text), &fault)) << text << "\n" << fault.what;
    }
}

// Each fault with its place and the words that say what to mend.
TEST(XmlWellFormed, NamesTheFirstFaultWithItsLineAndColumn) {
    const struct Case {
        // A std::string and not a plain pointer, because one row holds a zero byte: it is given
        // its length of 8, where a C string would end after the 3 characters of <a>.
        std::string text;
        int line, column;
        // Part of the expected message, looked for with find, so a row may leave out the words it
        // does not pin down.
        const char* said;
    } cases[] = {
        {"<a>\n  <b name=F>\n</a>", 2, 11,
         "The value of the attribute name in <b> is not in quotes (write name=\"F\")."},
        {"<a v=x/>", 1, 6, "(write v=\"x\")"},
        {"<a>\n\t<b v=\t\tx/></a>", 2, 9, "(write v=\"x\")"},  // a tab is one column
        {"<a value=\"Tom & Jerry\"/>", 1, 15, "A bare '&' in an attribute's value (write &amp;"},
        {"<a>AT&T</a>", 1, 6, "A bare '&' (write &amp; for the character itself)."},
        {"<a>&nbsp;</a>", 1, 4, "The entity &nbsp; is not defined"},
        {"<a>&#x;</a>", 1, 4, "A '&#' that starts no character reference"},
        {"<a>&#0;</a>", 1, 4, "The character reference &#0; names a character XML does not allow."},
        {"<a>&#1114112;</a>", 1, 4, "names a character XML does not allow"},
        {"<a v='1<2'/>", 1, 8, "A '<' in the value of the attribute v in <a> (write &lt;)."},
        {"<a v='1' v='2'/>", 1, 10, "The attribute v is given twice in <a>."},
        {"<a v='1'w='2'/>", 1, 9, "No space before the attribute w in <a>."},
        {"<a checked/>", 1, 11, "The attribute checked in <a> has no '=' and value"},
        {"<a v='1/>", 1, 6, "has no closing quote"},
        {"<a 1='x'/>", 1, 4, "'1' inside the tag <a>"},
        {"<a>1 < 2</a>", 1, 6, "A '<' that starts no tag"},
        {"<a><b></a>", 1, 7, "The end tag </a> closes <b>, opened on line 1."},
        {"<a>\n\t\t<b>\n</a>", 3, 1, "The end tag </a> closes <b>, opened on line 2."},
        {"<a><b></b>", 1, 11, "The text ends before <a> of line 1 is closed by </a>."},
        {"<a/><b/>", 1, 5, "A second root element after the root element <a>"},
        {"<a/>tail", 1, 5, "Text after the root element <a>"},
        {"<a/></a>", 1, 5, "An end tag after the root element <a> has closed it"},
        {"lead<a/>", 1, 1, "Text before the root element."},
        {"", 1, 1, "No root element."},
        {"<!-- only -->", 1, 14, "No root element."},
        {"<a><!-- x -- y --></a>", 1, 11, "'--' inside a comment"},
        {"<a><!-- x </a>", 1, 4, "The text ends inside a comment"},
        {"<a>]]></a>", 1, 4, "']]>' in text (write ]]&gt;)."},
        {"<a><![CDATA[x</a>", 1, 4, "The text ends inside a CDATA section"},
        {"\n<?xml version='1.0'?><a/>", 2, 1, "The XML declaration <?xml ...?> is not at the very start"},
        {"<?xml encoding='UTF-8'?><a/>", 1, 1, "The XML declaration has no version"},
        {"<?xml version='1.0' standalone='no' encoding='UTF-8'?><a/>", 1, 37, "The XML declaration is malformed"},
        {"<a><?XML x?></a>", 1, 4, "The processing instruction's name XML is reserved."},
        {"<a>\x01</a>", 1, 4, "The character U+0001 is not allowed in XML."},
        {"<a>\xEF\xBF\xBE</a>", 1, 4, "The character U+FFFE is not allowed in XML."},
        {"<a>\xC3\xA9\xC3\xA9\xFF</a>", 1, 6, "Bytes that are not UTF-8"},
        {"<a>\xED\xA0\x80</a>", 1, 4, "Bytes that are not UTF-8"},  // a surrogate
        {std::string("<a>\0</a>", 8), 1, 4, "The character U+0000 is not allowed in XML."},
        {"<a>\r\n\r\n<b/>\r<c>&x;</c></a>", 4, 4, "The entity &x; is not defined"},
        {"<a x='1'", 1, 1, "The text ends inside the tag <a>."},
        {"<a></a x>", 1, 8, "The end tag </a> is not closed by '>'."},
        {"<a></ >", 1, 4, "'</' starts no end tag"},
        {"<!DOCTYPE a><!DOCTYPE a><a/>", 1, 13, "A second document type declaration."},
        {"<!ELEMENT a ANY><a/>", 1, 1, "Markup before the root element that XML does not know."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        XmlFault fault;
        // ASSERT, since a text taken by mistake leaves no fault to compare. It ends the whole
        // test, so the rows after it do not run.
        ASSERT_FALSE(XmlWellFormed(c.text.data(), c.text.size(), &fault));
        EXPECT_NE(fault.what.find(c.said), std::string::npos) << fault.what;
        EXPECT_EQ(fault.line, c.line) << fault.what;
        EXPECT_EQ(fault.column, c.column) << fault.what;
    }
    // A caller that wants only the verdict may pass no fault to fill.
    EXPECT_FALSE(XmlWellFormed("<a", 2, nullptr));
}

// Every XML file the sample bundle ships, and the GUI library's own data, is well-formed: the check
// refuses none of them.
TEST(XmlWellFormed, TheSampleAndTheGuiLibrarysDataPass) {
    // The folders still to be read. Subfolders found on the way are pushed here too, so the walk
    // covers the whole tree without recursion.
    std::vector<std::string> folders = {CLIENT_SAMPLE_DATA_DIR, CLIENT_CEGUI_DATA_DIR};
    size_t checked = 0;
    while (!folders.empty()) {
        // A copy, because pop_back destroys the element that a reference would name.
        const std::string folder = folders.back();
        folders.pop_back();
        DIR* listing = opendir(folder.c_str());
        ASSERT_NE(listing, nullptr) << folder;
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            const std::string path = folder + "/" + name;
            struct stat info;
            // Following "." or ".." would push the same folders again without end.
            if (name == "." || name == ".." || stat(path.c_str(), &info) != 0)
                continue;
            if (S_ISDIR(info.st_mode)) {
                folders.push_back(path);
                continue;
            }
            std::ifstream in(path, std::ios::binary);
            char head[64] = {};
            in.read(head, sizeof head);
            // A file shorter than 64 bytes fills only part of head, and gcount tells how much was
            // really read.
            const std::string start(head, static_cast<size_t>(in.gcount()));
            const size_t first = start.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
            if (first == std::string::npos || start[first] != '<')
                continue;  // not XML (a picture, a font, a script)
            // Reading a file shorter than 64 bytes sets the stream's end and fail bits, and seekg
            // does not move while the fail bit is set.
            in.clear();
            in.seekg(0);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            XmlFault fault;
            EXPECT_TRUE(XmlWellFormed(text.data(), text.size(), &fault))
                << path << ": line " << fault.line << ", column " << fault.column << ": " << fault.what;
            ++checked;
        }
        closedir(listing);
    }
    // Guards against a walk that finds next to nothing, which would otherwise pass with no file
    // checked.
    EXPECT_GT(checked, 50u);
}

}  // namespace
