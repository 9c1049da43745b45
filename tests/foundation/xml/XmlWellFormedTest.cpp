// The one door a GUI file's text comes in by: decoded from its encoding and checked before TinyXML,
// which takes much that XML refuses, reads it.
#include "foundation/xml/XmlWellFormed.h"
#include "foundation/xml/XmlDepth.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(XmlWellFormed, TakesWhatXmlAllows) {
    // A document type may name an external identifier, and the '>' inside the quoted "a>b" does
    // not end it. One with an internal subset belongs in the fault table below, where it is
    // refused.
    const char* const texts[] = {
        "<a/>",
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes' ?>\n<a/>\n",
        "<!-- head --><?pi data?>\n<a x='1' y = \"2\"\t>text &lt;&gt;&amp;&apos;&quot; &#233;&#xE9;</a>\n<!--tail-->",
        "<a x='say \"hi\"' y=\"it's\" z='&#60;'><![CDATA[<not> & markup ]] ]>]]></a>",
        "<r:a xmlns:r='u' _b.c-d='1'><r:b/></r:a>",
        "<\xE7\x95\x8C\xE9\x9D\xA2 \xE5\x90\x8D='\xE5\x80\xBC'>\xE4\xB8\xAD</\xE7\x95\x8C\xE9\x9D\xA2>",
        "<!DOCTYPE a SYSTEM \"a>b\"><a/>",
        "<!DOCTYPE a PUBLIC '-//x//y' 'a.dtd'>\n<a/>",
        "<?xml version='1.0' standalone='no'?><a/>",
        "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xE9</a>",
        "<a>\r\n<b/>\r</a>",
        "<a>-- is text; a > and ]] too</a>",
    };
    for (const char* text : texts) {
        XmlFault fault;
        // strlen gives the right length because none of these rows holds a zero byte.
        EXPECT_TRUE(XmlWellFormed(text, std::strlen(text), &fault)) << text << "\n" << fault.what;
    }
}

// Each fault with its place and the words that say what to mend.
TEST(XmlWellFormed, NamesTheFirstFaultWithItsLineAndColumn) {
    const struct Case {
        // In UTF-16 each ASCII character has a zero byte, so those rows are built with an explicit
        // length; a plain literal would end at the first zero.
        std::string text;
        // The place is counted in decoded characters, not bytes. In the GBK row D6 D0 is one
        // character at column 4, so the lone B9 is at 5. A byte order mark takes no column: in the
        // last row the three characters of <a> follow it, and the unpaired surrogate D800 is at
        // column 4.
        int line, column;
        // The advice depends on the elements still open. In "<a><b></a>" the end tag fits the
        // outer element, so </b> is to be written before it; in the row with </c> no open element
        // has that name, so </b> is to take its place.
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
        {"<a v='1' v='2'/>", 1, 10, "The attribute v is given twice in <a> (keep one)."},
        {"<a v='1'w='2'/>", 1, 9, "No space before the attribute w in <a>."},
        {"<a checked/>", 1, 11, "The attribute checked in <a> has no '=' and value"},
        {"<a v='1/>", 1, 6, "has no closing quote"},
        {"<a 1='x'/>", 1, 4, "'1' inside the tag <a>"},
        {"<a>1 < 2</a>", 1, 6, "A '<' that starts no tag"},
        {"<a><b></a>", 1, 7, "The end tag </a> closes <b>, opened on line 1 (write </b> before it)."},
        {"<a>\n\t\t<b>\n</a>", 3, 1, "The end tag </a> closes <b>, opened on line 2 (write </b> before it)."},
        // A line end written CR LF is one line end, in the fault's place and in the line named alike.
        {"<a>\r\n\r\n<b>\r\n\r\n</c>", 5, 1,
         "The end tag </c> closes <b>, opened on line 3 (write </b> in its place)."},
        {"\xEF\xBB\xBF<a>\r\n<b>", 2, 4, "The text ends before <b> of line 2 is closed (write </b> where it ends)."},
        {"<a><b></b>", 1, 11, "The text ends before <a> of line 1 is closed (write </a> where it ends)."},
        {"<a x='1' & y='2'/>", 1, 10,
         "'&' inside the tag <a> where an attribute's name, '>' or '/>' belongs (an '&' belongs in a value: write it "
         "there as &amp;)."},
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
        {"<a>\n<b>caf\xE9</b></a>", 2, 7, "Bytes that are not UTF-8"},
        {"<a x='1'", 1, 1, "The text ends inside the tag <a>."},
        {"<a></a x>", 1, 8, "The end tag </a> is not closed by '>'."},
        {"<a></ >", 1, 4, "'</' starts no end tag"},
        {"<!DOCTYPE a><!DOCTYPE a><a/>", 1, 13, "A second document type declaration."},
        {"<!ELEMENT a ANY><a/>", 1, 1, "Markup before the root element that XML does not know."},
        {"<!DOCTYPE a>\n<a>a&foo;b</a>", 2, 5,
         "The entity &foo; is not defined (XML defines &lt; &gt; &amp; &apos; and &quot;, and the client reads no "
         "document type definitions;"},
        {"<!DOCTYPE a [<!ENTITY foo 'bar'>]><a>&foo;</a>", 1, 13,
         "has an internal subset ('[...]'): the client reads no document type definitions"},
        {"<!DOCTYPE>\n<a/>", 1, 10, "The document type declaration does not name the root element"},
        {"<!DOCTYPE a SYSTEM><a/>", 1, 19, "no space before its identifier"},
        {"<?xml version='1.0' standalone='maybe'?><a/>", 1, 33,
         "The XML declaration's standalone is 'maybe' (write standalone=\"yes\" or \"no\""},
        {"<?xml version='1.0' encoding='1abc'?><a/>", 1, 31,
         "The XML declaration's encoding '1abc' is not an encoding's name"},
        // A long name is quoted in part, cut where a character starts: its 41st byte is inside the "é".
        {"<?xml version='1.0' standalone='xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\xC3\xA9z'?><a/>", 1, 33,
         "The XML declaration's standalone is 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...' (write"},
        // Encodings: named and not known, named but not what the text is in, bytes that are none of it.
        {"<?xml version='1.0' encoding='no-such-code'?><a/>", 1, 31,
         "names the encoding 'no-such-code', which the client does not know"},
        {"<?xml version='1.0' encoding='UTF-16'?>\n<a/>", 1, 31,
         "names the encoding 'UTF-16', but is itself written in 8-bit characters"},
        {"<?xml version='1.0' encoding='US-ASCII'?>\n<a>caf\xE9</a>", 2, 7, "Bytes that are not US-ASCII"},
        {"<?xml version='1.0' encoding='windows-1252'?>\n<a>\x80 \x81</a>", 2, 6, "Bytes that are not windows-1252"},
        {"<?xml version='1.0' encoding='GBK'?>\n<a>\xD6\xD0\xB9</a>", 2, 5, "Bytes that are not GBK"},
        {std::string("\xFF\xFE<\0?\0x\0m\0l\0 \0v\0e\0r\0s\0i\0o\0n\0=\0'\0\x31\0.\0\x30\0'\0 "
                     "\0e\0n\0c\0o\0d\0i\0n\0g\0=\0'\0U\0T\0F\0-\0\x38\0'\0?\0>\0<\0a\0/\0>\0",
                     74),
         1, 31, "The text is in UTF-16, as its first bytes say, but its XML declaration names the encoding 'UTF-8'"},
        {std::string("\xFF\xFE<\0a\0>\0\0\xD8<\0/\0a\0>\0", 18), 1, 4, "Bytes that are not UTF-16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        XmlFault fault;
        ASSERT_FALSE(XmlWellFormed(c.text.data(), c.text.size(), &fault));
        EXPECT_NE(fault.what.find(c.said), std::string::npos) << fault.what;
        EXPECT_EQ(fault.line, c.line) << fault.what;
        EXPECT_EQ(fault.column, c.column) << fault.what;
    }
    // The text ends inside a tag, so there is a fault to find, and with a null pointer there is
    // nowhere to write it.
    EXPECT_FALSE(XmlWellFormed("<a", 2, nullptr));
}

// Every XML file the sample bundle ships, and the GUI library's own data, is well-formed: the check
// refuses none of them.
TEST(XmlWellFormed, TheSampleAndTheGuiLibrarysDataPass) {
    std::vector<std::string> folders = {CLIENT_SAMPLE_DATA_DIR, CLIENT_CEGUI_DATA_DIR};
    size_t checked = 0;
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        DIR* listing = opendir(folder.c_str());
        ASSERT_NE(listing, nullptr) << folder;
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            const std::string path = folder + "/" + name;
            struct stat info;
            // The two names lead back to this folder and its parent. stat also fills info, which
            // the folder test below reads, so it has to run first; an entry it cannot read is
            // passed over.
            if (name == "." || name == ".." || stat(path.c_str(), &info) != 0)
                continue;
            if (S_ISDIR(info.st_mode)) {
                folders.push_back(path);
                continue;
            }
            std::ifstream in(path, std::ios::binary);
            char head[64] = {};
            in.read(head, sizeof head);
            const std::string start(head, static_cast<size_t>(in.gcount()));
            // The set is one of single bytes, so blanks and the three bytes of the UTF-8 mark are
            // skipped in whatever order they come. The bytes of a UTF-16 mark are not in it, and a
            // file that starts with one is therefore passed over as not XML.
            const size_t first = start.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
            if (first == std::string::npos || start[first] != '<')
                continue;  // not XML (a picture, a font, a script)
            in.clear();
            in.seekg(0);
            // The extra parentheses around the first argument keep this from being read as the
            // declaration of a function.
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            XmlFault fault;
            EXPECT_TRUE(XmlWellFormed(text.data(), text.size(), &fault))
                << path << ": line " << fault.line << ", column " << fault.column << ": " << fault.what;
            ++checked;
        }
        closedir(listing);
    }
    // If the folders were empty or the filter above skipped too much, no text would be checked at
    // all; this count makes that fail.
    EXPECT_GT(checked, 50u);
}

// A text in another encoding is read as the characters it holds: the root's value comes out in UTF-8,
// and what a parser is given names no encoding and holds no declaration, document type or
// instruction, which TinyXML would read otherwise.
TEST(XmlCheckText, DecodesWhatTheDeclarationNames) {
    // Widens plain ASCII to UTF-16 with a byte order mark. The high byte is written as zero for
    // every character, so the input must stay below 0x80.
    auto utf16 = [](const char* ascii, bool big) {
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        // The zero is built with string(1, '\0') because a literal "\0" turned into a string would
        // be empty.
        for (const char* p = ascii; *p; ++p)
            out += big ? std::string(1, '\0') + *p : std::string(1, *p) + '\0';
        return out;
    };
    const struct Case {
        const char* what;
        std::string bytes;
        // The name as the declaration spells it, so iso-8859-1 stays in small letters. Without a
        // declaration that names one it is UTF-8, or UTF-16 when the bytes are in that form, with
        // a mark or without.
        const char* encoding;
        // References are already resolved here: &lt;&#233;&#x4E2D;&amp; comes out as '<', U+00E9,
        // U+4E2D and '&'.
        const char* value;  // the root's v, in UTF-8
    } cases[] = {
        {"ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a v=\"Caf\xE9 \xFC"
         "ber\"/>",
         "ISO-8859-1",
         "Caf\xC3\xA9 \xC3\xBC"
         "ber"},
        {"a lone E9 at a value's end", "<?xml version='1.0' encoding='iso-8859-1'?><a v='\xE9'/>", "iso-8859-1",
         "\xC3\xA9"},
        {"ISO-8859-1's last letters", "<?xml version='1.0' encoding='ISO-8859-1'?><a v='\xF8\xFF\xFE'/>", "ISO-8859-1",
         "\xC3\xB8\xC3\xBF\xC3\xBE"},
        {"windows-1252", "<?xml version='1.0' encoding='windows-1252'?><a v='\x80 100'/>", "windows-1252",
         "\xE2\x82\xAC 100"},
        {"GB2312", "<?xml version='1.0' encoding='GB2312'?><a v='\xD6\xD0\xB9\xFA'/>", "GB2312",
         "\xE4\xB8\xAD\xE5\x9B\xBD"},
        {"UTF-8 with its mark, references read", "\xEF\xBB\xBF<a v='&lt;&#233;&#x4E2D;&amp;'/>", "UTF-8",
         "<\xC3\xA9\xE4\xB8\xAD&"},
        {"UTF-16, little end first", utf16("<?xml version='1.0' encoding='UTF-16'?><a v='x'/>", false), "UTF-16", "x"},
        {"UTF-16, big end first, no declaration", utf16("<a v='y'/>", true), "UTF-16", "y"},
        {"UTF-16 without its mark", utf16("<?xml version='1.0'?><a v='z'/>", false).substr(2), "UTF-16", "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XmlCheckedText checked = XmlCheckText(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(checked.ok) << checked.fault.line << ":" << checked.fault.column << " " << checked.fault.what;
        EXPECT_EQ(checked.encoding, c.encoding);
        EXPECT_EQ(checked.root, "a");
        // ASSERT, because element 0 is read next and must exist.
        ASSERT_EQ(checked.rootAttributes.size(), 1u);
        EXPECT_EQ(checked.rootAttributes[0].second, c.value);
        // The declaration has been taken out: the encoding it names need no longer be that of the
        // decoded text.
        EXPECT_EQ(checked.text.find("<?"), std::string::npos) << checked.text;
        // EF starts the UTF-8 byte order mark, and no expected value above holds that byte, so
        // finding one means the mark was kept.
        EXPECT_EQ(checked.text.find('\xEF'), std::string::npos) << checked.text;
    }
    // The '>' in the quoted identifier and the one inside each instruction come before the real
    // end. Stopping at the first '>' would leave b'> or y?> behind as text; the comment, the
    // element and its text t are what stays.
    const std::string typed = "<!-- c --><!DOCTYPE a SYSTEM 'a>b'><?pi x>y?><a><?pi z>w?>t</a>";
    EXPECT_EQ(XmlCheckText(typed.data(), typed.size()).text, "<!-- c --><a>t</a>");
}

// The nodes a parser's tree of the text may hold, counted as the check reads it, so that a reader can
// bound the tree before it is built: each element, attribute, comment and CDATA section, and each run of
// text between two of them (references and all) but blanks alone, nothing outside the root but comments.
TEST(XmlCheckText, CountsTheNodesOfTheTree) {
    const struct Case {
        const char* text;
        // In "<a>x<b/>y &amp; z<c/>\n</a>" these are a, x, b, the run "y & z" and c, so 5: a
        // reference does not split a run, and the line feed alone adds nothing. In "<a>\n  t
        // <b/></a>" the blanks belong to the run that holds t, which gives 3.
        size_t nodes;
    } cases[] = {
        {"<a/>", 1},
        {"<a b='1' c='2'><d e='3'/></a>", 5},
        {"<a>x<b/>y &amp; z<c/>\n</a>", 5},
        {"<a>&#233;</a>", 2},
        {"<a><!-- c --><![CDATA[<x>]]>t<![CDATA[u]]></a>", 5},
        {"<?xml version='1.0'?><!DOCTYPE a><!-- before --><a><?pi x?></a><!-- after -->", 3},
        {"<a>\n  <b/>\n</a>", 2},
        {"<a>\n  t <b/></a>", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const XmlCheckedText checked = XmlCheckText(c.text, std::strlen(c.text));
        ASSERT_TRUE(checked.ok) << checked.fault.what;
        EXPECT_EQ(checked.nodes, c.nodes);
    }
}

// The bounds a parser's recursion and lookups need are the check's own: nesting, and the attributes of
// one element, whose duplicates are found in time proportional to their number.
TEST(XmlCheckText, RefusesPastItsBounds) {
    // Builds one element with n attributes named n0, n1 and so on. With repeatLast the last is
    // named n0 again: for n = 3 the names are n0, n1, n0.
    auto attributes = [](size_t n, bool repeatLast) {
        std::string text = "<a";
        for (size_t i = 0; i < n; ++i)
            text += " n" + std::to_string(repeatLast && i + 1 == n ? 0 : i) + "='1'";
        return text + "/>";
    };
    // Exactly at the bound is still taken. The two calls build equal texts, and both live until
    // the check has returned, so pointer and length agree.
    EXPECT_TRUE(
        XmlCheckText(attributes(kMaxXmlAttributes, false).data(), attributes(kMaxXmlAttributes, false).size()).ok);
    // The repeated name is the last one the bound allows, so the fault is the duplicate and not
    // the number.
    const std::string repeated = attributes(kMaxXmlAttributes, true);
    const XmlCheckedText twice = XmlCheckText(repeated.data(), repeated.size());
    EXPECT_EQ(twice.fault.what, "The attribute n0 is given twice in <a> (keep one).");
    // Comparing each of 612000 names with those before it would take about 187 billion steps; the
    // check names the first attribute past the bound instead.
    const std::string many = attributes(612000, false);
    const XmlCheckedText refused = XmlCheckText(many.data(), many.size());
    // The messages spell the limits out, 1024 here and 256 below, so they must change together
    // with kMaxXmlAttributes and kMaxXmlDepth.
    EXPECT_EQ(refused.fault.what, "The element <a> has more than 1024 attributes, more than the client reads.");
    // The fault is at the name of the first attribute too many. The longest allowed text ends in
    // "/>", and the next blank and name begin where those 2 characters stand: with a bound of 1,
    // "<a n0='1'/>" has 11 characters, and in "<a n0='1' n1='1'" the n of n1 is at column 11.
    EXPECT_EQ(refused.fault.column, static_cast<int>(attributes(kMaxXmlAttributes, false).size()));
    // Past a bound is not the same as ill-formed, and this flag tells the two apart.
    EXPECT_FALSE(refused.fault.malformed);

    std::string deep;
    for (int i = 0; i < kMaxXmlDepth; ++i)
        deep += "<e>";
    // deep fills the allowed depth exactly, and the empty <e/> inside it counts as one level more,
    // the 257th.
    std::string closed = deep + "<e/>";
    for (int i = 0; i < kMaxXmlDepth; ++i)
        closed += "</e>";
    const XmlCheckedText tooDeep = XmlCheckText(closed.data(), closed.size());
    EXPECT_EQ(tooDeep.fault.what, "The element <e> makes the elements nest deeper than 256 levels, more than the "
                                  "client reads.");
    // Each <e> takes 3 characters, so 256 of them fill columns 1 to 768 and the one too many
    // starts at 769.
    EXPECT_EQ(tooDeep.fault.column, 3 * kMaxXmlDepth + 1);
    // Takes out the 4 characters of <e/>, which start at offset 768. What is left nests exactly
    // 256 deep and is taken.
    closed.erase(3 * kMaxXmlDepth, 4);
    EXPECT_TRUE(XmlCheckText(closed.data(), closed.size()).ok);
}

// The check's verdicts are a conforming parser's (expat's, through python3) over texts where a lenient
// one and a strict one part ways; where the client refuses what expat takes (a document type's subset,
// an external document type's entity, an encoding expat's python binding does not read), the row says so.
TEST(XmlCheckText, JudgesAsExpatDoes) {
    const struct Case {
        const char* what;
        std::string bytes;
        // The two verdicts differ only in the last two rows, where the entity foo depends on a
        // document type's definitions.
        bool clientTakes;
        bool expatTakes;
    } cases[] = {
        {"plain", "<a/>", true, true},
        {"ISO-8859-1",
         "<?xml version='1.0' encoding='ISO-8859-1'?><a v='Caf\xE9 \xFC"
         "ber'/>",
         true, true},
        {"windows-1252", "<?xml version='1.0' encoding='windows-1252'?><a v='\x80 100'/>", true, true},
        {"windows-1252, a byte it lacks", "<?xml version='1.0' encoding='windows-1252'?><a v='\x81'/>", false, false},
        {"US-ASCII with a byte past it", "<?xml version='1.0' encoding='US-ASCII'?><a>\xE9</a>", false, false},
        {"UTF8 spelt so", "<?xml version='1.0' encoding='UTF8'?><a/>", true, true},
        {"an encoding nothing knows", "<?xml version='1.0' encoding='nosuch'?><a/>", false, false},
        {"UTF-16 named on 8-bit text", "<?xml version='1.0' encoding='UTF-16'?><a/>", false, false},
        {"an encoding's name that is none", "<?xml version='1.0' encoding='1abc'?><a/>", false, false},
        {"standalone maybe", "<?xml version='1.0' standalone='maybe'?><a/>", false, false},
        {"an undefined entity after a document type", "<!DOCTYPE GUILayout><GUILayout>a&foo;b</GUILayout>", false,
         false},
        {"a document type's identifier holding '>'", "<!DOCTYPE a SYSTEM \"a>b\"><a/>", true, true},
        {"UTF-16 with its mark", std::string("\xFF\xFE<\0a\0/\0>\0", 10), true, true},
        {"UTF-16 naming UTF-8",
         std::string("\xFF\xFE<\0?\0x\0m\0l\0 \0v\0e\0r\0s\0i\0o\0n\0=\0'\0"
                     "1\0.\0"
                     "0\0'\0 \0"
                     "e\0n\0c\0o\0d\0i\0n\0g\0=\0'\0U\0T\0F\0-\0"
                     "8\0'\0?\0>\0<\0a\0/\0>\0",
                     74),
         false, false},
        {"UTF-8's mark, then ISO-8859-1 named", "\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?><a/>", true,
         true},
        {"bytes not UTF-8", "<a v='caf\xE9'/>", false, false},
        {"an attribute twice", "<a v='1' v='2'/>", false, false},
        {"a bare '&' between attributes", "<a v='1' & w='2'/>", false, false},
        {"an element left open", "<a><b></a>", false, false},
        {"an unquoted value", "<a v=x/>", false, false},
        {"text after the root", "<a/>x", false, false},
        {"a document type's subset (not read)", "<!DOCTYPE a [<!ENTITY foo 'bar'>]><a>&foo;</a>", false, true},
        {"an external document type's entity (not read)", "<!DOCTYPE a SYSTEM 'a.dtd'><a>&foo;</a>", false, true},
    };
    testsupport::TempDir folder;
    // Each row becomes a file named by its index, so the script can go through them by number and
    // its output lines follow the order of the rows.
    for (size_t i = 0; i < std::size(cases); ++i)
        folder.write(std::to_string(i) + ".xml", cases[i].bytes);
    // A fresh parser is made for each file, because an expat parser reads one document only. True
    // marks the data as complete, without which an element left open would not be reported. An
    // exception counts as a refusal, so the script goes on and prints one line per file.
    const std::string script = folder.write("expat.py", "import sys, xml.parsers.expat as expat\n"
                                                        "for i in range(int(sys.argv[2])):\n"
                                                        "    parser = expat.ParserCreate()\n"
                                                        "    try:\n"
                                                        "        parser.Parse(open('%s/%d.xml' % (sys.argv[1], i), "
                                                        "'rb').read(), True)\n"
                                                        "        print('takes')\n"
                                                        "    except Exception:\n"
                                                        "        print('refuses')\n");
    const std::string command =
        "/usr/bin/python3 " + script + " " + folder.path() + " " + std::to_string(std::size(cases));
    // popen starts a shell, so it succeeds even when python3 is not there; that case shows in the
    // exit status that pclose returns.
    FILE* expat = popen(command.c_str(), "r");
    ASSERT_NE(expat, nullptr);
    std::vector<bool> takes;
    // The longest line is "refuses" with its line feed, 8 characters, so one fgets reads a whole
    // line.
    char line[32];
    while (std::fgets(line, sizeof line, expat))
        takes.push_back(std::strcmp(line, "takes\n") == 0);
    // pclose waits for the script, and comes after its output has been read to the end. Zero means
    // that it ran through.
    ASSERT_EQ(pclose(expat), 0);
    ASSERT_EQ(takes.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const XmlCheckedText checked = XmlCheckText(cases[i].bytes.data(), cases[i].bytes.size());
        // Judged apart from expat's verdict, so a failure tells whether the client's check or
        // expat departs from the table.
        EXPECT_EQ(checked.ok, cases[i].clientTakes) << checked.fault.what;
        EXPECT_EQ(takes[i], cases[i].expatTakes);
        // Where the client refuses what expat takes, it says the text is well-formed but not read.
        if (cases[i].expatTakes && !checked.ok) {
            EXPECT_FALSE(checked.fault.malformed) << checked.fault.what;
        }
    }
}

}  // namespace
