// Seeds of Cegui071GuiFileFuzz: one small file of each kind in CEGUI 0.7's form, its first byte the
// kind (0 imageset, 1 font, 2 scheme, 3 looks, 4 layout), written into <root>/Cegui071GuiFileFuzz/.
#include "FuzzSeeds.h"

#include <string>

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string dir = fuzzseeds::CorpusDir(root, "Cegui071GuiFileFuzz") + "/";
    // The target takes the first byte modulo 5 as an index into its array of kinds, so these bytes
    // must follow that array's order. A hex escape runs on for as long as hex digits follow; here
    // the '<' ends it, and text starting with a letter from a to f or a digit would be swallowed
    // into the byte.
    const char* const files[][2] = {
        {"imageset", "\x00<Imageset Name='I' Imagefile='i.png' AutoScaled='True'>"
                     "<Image Name='a' XPos='1' YPos='2' Width='3' Height='4' XOffset='-1'/></Imageset>"},
        {"font", "\x01<Font Name='F' Filename='f.ttf' Type='FreeType' Size='10' AntiAlias='False'>"
                 "<Mapping Codepoint='65' Image='a' HorzAdvance='5'/></Font>"},
        {"scheme", "\x02<GUIScheme Name='S'><Imageset Filename='i.imageset'/><WindowRendererSet "
                   "Filename='CEGUIFalagardWRBase'/><WindowAlias Alias='S/Sheet' Target='DefaultGUISheet'/>"
                   "<FalagardMapping WindowType='S/B' TargetType='CEGUI/Checkbox' Renderer='Falagard/Checkbox' "
                   "LookNFeel='S/B'/></GUIScheme>"},
        {"looks", "\x03<Falagard><WidgetLook name='S/B'><PropertyDefinition name='P' initialValue='set:I image:a'/>"
                  "<ImagerySection name='s'><FrameComponent><Image type='TopLeftCorner' imageset='I' image='a'/>"
                  "</FrameComponent><ImageryComponent><Area><Dim type='Width'><UnifiedDim scale='1' type='Width'>"
                  "<DimOperator op='Subtract'><ImageDim imageset='I' image='a' dimension='Width'>"
                  "<DimOperator op='Add'><AbsoluteDim value='2'/></DimOperator></ImageDim></DimOperator>"
                  "</UnifiedDim></Dim></Area><ImageProperty name='P'/></ImageryComponent></ImagerySection>"
                  "</WidgetLook></Falagard>"},
        {"layout", "\x04<GUILayout Parent='P'><Window Type='DefaultGUISheet' Name='R'>"
                   "<Property Name='UnifiedAreaRect' Value='{{0,0},{0,0},{1,0},{1,0}}'/>"
                   "<Window Type='S/B' Name='R/B'><Property Name='UnifiedXPosition' Value='{0.5,3}'/>"
                   "<Property Name='Image' Value='set:I image:a'/><Property Name='Text'>x &amp; y</Property>"
                   "<Event Name='Clicked' Function='f'/></Window><Window Type='S/B' Name='Q/B'/>"
                   "<AutoWindow NameSuffix='__auto_x__'/></Window></GUILayout>"},
    };
    bool ok = true;
    // The imageset's kind byte is zero, so a string built from the whole literal would end before
    // its first character. The kind is therefore copied by count, and the rest is read from the
    // second character up to the terminator, which means the XML itself may hold no zero byte.
    // Write stands before && ok so that a failure doesn't keep the later files from being written,
    // while the exit code still reports it.
    for (const auto& f : files)
        ok = fuzzseeds::Write(dir + f[0], std::string(1, f[1][0]) + (f[1] + 1)) && ok;
    return ok ? 0 : 1;
}
