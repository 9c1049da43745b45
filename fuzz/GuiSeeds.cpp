// Seeds of GuiAnimateXmlFuzz (animation files naming the target's frame images, a missing
// imageset and broken structure) and GuiIconListFuzz (icon lists with imageset, file and atlas
// icons), written into <root>/<Target>/.
#include "FuzzSeeds.h"

#include <string>

// Writes six seeds, three for each target, each target in its own folder under the root. Returns 2
// when no corpus root is obtained and 1 when a write fails; the writes are joined by &&, so the
// first failure leaves the later seeds unwritten.
int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    using fuzzseeds::Write;
    const std::string anim = fuzzseeds::CorpusDir(root, "GuiAnimateXmlFuzz") + "/";
    const std::string icon = fuzzseeds::CorpusDir(root, "GuiIconListFuzz") + "/";
    // Two heading rows of eight tab-separated columns. The data rows below keep this order, so an
    // unused column stays as an empty field between two tabs.
    const std::string header = "ID\tStartX\tStartY\tWidth\tHeight\tSourceFileName\tImageName\tIconManager\n"
                               "id\tx\ty\tw\th\tfile\tname\tcategory\n";
    // The names Spin and a, and the ids 0, 3, 5, 7 and 10, are among those the two targets look
    // up, so what is read from these seeds is also queried. The repeated seed gives id 3 twice
    // with different start positions.
    const bool ok =
        Write(anim + "frames",
              std::string("<AnimateManager>\n"
                          "  <Animate Name=\"Spin\" Loop=\"true\" PlayTime=\"1000\" FaceMotionID=\"7\">\n"
                          "    <Image ImageName=\"set:Anim image:f0\" /><Image ImageName=\"Anim/f1\" />\n"
                          "    <Image ImageName=\"set:Missing image:x\" />\n"
                          "  </Animate>\n"
                          "  <Animate Name=\"a\" PlayTime=\"0\"><Image ImageName=\"Anim/f2\" /></Animate>\n"
                          "</AnimateManager>\n")) &&
        Write(anim + "broken", std::string("<AnimateManager><Image ImageName=\"Anim/f0\"/><Animate Name=\"a\">")) &&
        Write(icon + "kinds", header + "0\t0\t0\t8\t8\ta.png\t\t1\n5\t0\t0\t0\t0\t\tAnim/f0\t-1\n"
                                       "7\t4\t4\t16\t16\tb.png\t\t-1\n10\t0\t0\t2048\t8\tc.png\t\t2\n") &&
        Write(icon + "repeated", header + "3\t0\t0\t1\t1\ta.png\t\t3\n3\t1\t1\t1\t1\ta.png\t\t3\n");
    return ok ? 0 : 1;
}
