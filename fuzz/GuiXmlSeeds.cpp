// Seeds of GuiXmlFuzz: a layout, a scheme, an animation file, nesting at and just past the bound,
// texts in ISO-8859-1 and UTF-16, a document type, and an element with attributes past their bound,
// written into <root>/GuiXmlFuzz/.
#include "FuzzSeeds.h"
#include "foundation/xml/XmlDepth.h"
#include "foundation/xml/XmlWellFormed.h"

#include <string>

namespace {

// Gives a layout nested exactly depth elements, the root included: both loops start at 1, so
// Nested(3) is GUILayout holding one Window inside another. A depth of 1 or less gives the bare
// root.
std::string Nested(int depth) {
    std::string text = "<GUILayout version=\"4\">";
    for (int i = 1; i < depth; ++i)
        text += "<Window type=\"DefaultWindow\" name=\"w\">";
    // Closes as many windows as were opened, so the text stays well formed and the past-bound seed
    // differs from the at-bound one in depth alone.
    for (int i = 1; i < depth; ++i)
        text += "</Window>";
    return text + "</GUILayout>";
}

// Encodes as little-endian UTF-16: the mark FF FE, then each character as its byte and a zero
// byte, so '<' becomes 3C 00. This holds for ASCII input only, where the high byte is zero. The
// zero is added as a char, since appending it as a C string would add nothing.
std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii)
        out += std::string(1, c) + '\0';
    return out;
}

// Puts count attributes on a single Window, named a0, a1 and so on, because XML forbids repeating
// a name within one element. The version attribute belongs to the root and is not part of the
// count.
std::string Attributes(size_t count) {
    std::string text = "<GUILayout version=\"4\"><Window";
    for (size_t i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"1\"";
    return text + "/></GUILayout>";
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string dir = fuzzseeds::CorpusDir(root, "GuiXmlFuzz") + "/";
    using fuzzseeds::Write;
    const std::string layout = "<?xml version=\"1.0\" ?>\n<GUILayout version=\"4\">\n"
                               "<Window type=\"DefaultWindow\" name=\"Root\">\n"
                               "  <Property name=\"Area\" value=\"{{0,0},{0,0},{1,0},{1,0}}\" />\n"
                               "  <!-- a comment <Window> -->\n"
                               "  <Window type=\"TaharezLook/Button\" name=\"Ok\"><![CDATA[<text>]]></Window>\n"
                               "</Window>\n</GUILayout>\n";
    const std::string scheme = "<GUIScheme version=\"5\" name=\"S\"><Imageset filename=\"a.imageset\"/>"
                               "<Font filename=\"f.font\"/><LookNFeel filename=\"l.looknfeel\"/></GUIScheme>";
    const std::string animate = "<AnimateManager><Animate Name=\"blink\" Loop=\"true\" FaceMotionID=\"3\" "
                                "PlayTime=\"200\"><Image ImageName=\"set:S image:a\"/></Animate></AnimateManager>";
    // The bounds come from the XML headers, so these seeds follow a change of either limit. In the
    // latin seed, E9 and FC are single bytes that are not valid UTF-8 where they stand, so the
    // text depends on its declared encoding. The doctype seed puts a '>' inside a quoted
    // identifier and another inside a processing instruction, where neither ends the markup.
    const bool ok = Write(dir + "layout", layout) && Write(dir + "scheme", scheme) && Write(dir + "animate", animate) &&
                    Write(dir + "at-bound", Nested(kMaxXmlDepth)) &&
                    Write(dir + "past-bound", Nested(kMaxXmlDepth + 1)) &&
                    Write(dir + "latin", "<?xml version='1.0' encoding='ISO-8859-1'?><GUILayout version='4' "
                                         "name='Caf\xE9'>\xFC</GUILayout>") &&
                    Write(dir + "wide", Utf16("<?xml version='1.0' encoding='UTF-16'?><GUILayout version='4'/>")) &&
                    Write(dir + "doctype", "<!DOCTYPE GUILayout SYSTEM 'a>b'><?pi x>y?><GUILayout version='4'/>") &&
                    Write(dir + "attributes-past-bound", Attributes(kMaxXmlAttributes + 1));
    return ok ? 0 : 1;
}
