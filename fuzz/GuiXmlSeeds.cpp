// Seeds of GuiXmlFuzz: a layout, a scheme, an animation file, and nesting at and just past the
// bound, written into <root>/GuiXmlFuzz/.
#include "FuzzSeeds.h"
#include "foundation/XmlDepth.h"

#include <string>

namespace {

std::string Nested(int depth) {
    std::string text = "<GUILayout version=\"4\">";
    for (int i = 1; i < depth; ++i)
        text += "<Window type=\"DefaultWindow\" name=\"w\">";
    for (int i = 1; i < depth; ++i)
        text += "</Window>";
    return text + "</GUILayout>";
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
    const bool ok = Write(dir + "layout", layout) && Write(dir + "scheme", scheme) && Write(dir + "animate", animate) &&
                    Write(dir + "at-bound", Nested(kMaxXmlDepth)) &&
                    Write(dir + "past-bound", Nested(kMaxXmlDepth + 1));
    return ok ? 0 : 1;
}
