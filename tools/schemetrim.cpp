// Writes a GUI scheme and its look file that hold only what a set of window types needs: the
// scheme's mappings of those types and of every type their looks name (child widgets, property
// values), and the looks of all of them, as the stock files define them. The sample bundle starts
// on such a scheme, made at build time from CEGUI's TaharezLook: the stock scheme maps 44 window
// types whose looks, one file of 200 KB, are all parsed at start-up, where the sample's windows
// use a dozen. The imageset, font and window renderer module of the stock scheme stay as they are.
//
// Usage: schemetrim STOCK.scheme STOCK.looknfeel OUTDIR NAME TYPE...
// writes OUTDIR/schemes/name.scheme and OUTDIR/looknfeel/name.looknfeel (file names in lower case,
// as the file layer looks them up).
#include <tinyxml.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "schemetrim: %s\n", message.c_str());
    return 1;
}

// Every attribute value below `element` (itself included).
void CollectValues(const TiXmlElement* element, std::vector<std::string>* values) {
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
        values->push_back(a->ValueStr());
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        CollectValues(child, values);
}

bool Save(TiXmlDocument& document, const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    return document.SaveFile(path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6)
        return Fail("usage: schemetrim STOCK.scheme STOCK.looknfeel OUTDIR NAME TYPE...");
    TiXmlDocument scheme(argv[1]), looks(argv[2]);
    if (!scheme.LoadFile())
        return Fail(std::string(argv[1]) + ": " + scheme.ErrorDesc());
    if (!looks.LoadFile())
        return Fail(std::string(argv[2]) + ": " + looks.ErrorDesc());
    const std::filesystem::path out = argv[3];
    const std::string name = argv[4];
    TiXmlElement* schemeRoot = scheme.RootElement();
    TiXmlElement* looksRoot = looks.RootElement();
    if (!schemeRoot || !looksRoot)
        return Fail("a stock file has no root element");

    // Window type -> look name, and look name -> look element.
    std::map<std::string, std::string> lookOfType;
    for (TiXmlElement* m = schemeRoot->FirstChildElement("FalagardMapping"); m;
         m = m->NextSiblingElement("FalagardMapping"))
        if (m->Attribute("windowType") && m->Attribute("lookNFeel"))
            lookOfType[m->Attribute("windowType")] = m->Attribute("lookNFeel");
    std::map<std::string, const TiXmlElement*> looksByName;
    for (const TiXmlElement* w = looksRoot->FirstChildElement("WidgetLook"); w; w = w->NextSiblingElement("WidgetLook"))
        if (w->Attribute("name"))
            looksByName[w->Attribute("name")] = w;

    // The closure: a type brings its look; a look brings every type or look its values name.
    std::set<std::string> types, lookNames;
    std::vector<std::string> pending(argv + 5, argv + argc);
    while (!pending.empty()) {
        const std::string item = pending.back();
        pending.pop_back();
        std::string look;
        if (lookOfType.count(item)) {
            if (!types.insert(item).second)
                continue;
            look = lookOfType[item];
        } else if (looksByName.count(item)) {
            look = item;
        } else {
            continue;
        }
        if (!lookNames.insert(look).second)
            continue;
        const auto found = looksByName.find(look);
        if (found == looksByName.end())
            return Fail("the look " + look + " is not in " + argv[2]);
        std::vector<std::string> values;
        CollectValues(found->second, &values);
        for (const std::string& value : values)
            if (value != look && (lookOfType.count(value) || looksByName.count(value)))
                pending.push_back(value);
    }
    for (int i = 5; i < argc; ++i)
        if (!types.count(argv[i]))
            return Fail(std::string("no mapping for the window type ") + argv[i]);

    // The trimmed scheme: its name, the stock imagesets, fonts and modules, the new look file and
    // the kept mappings, in the stock order.
    TiXmlDocument trimmedScheme;
    trimmedScheme.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* newScheme = new TiXmlElement(*schemeRoot);
    newScheme->SetAttribute("name", name);
    for (TiXmlElement* e = newScheme->FirstChildElement(); e;) {
        TiXmlElement* next = e->NextSiblingElement();
        const std::string tag = e->ValueStr();
        if (tag == "LookNFeel")
            e->SetAttribute("filename", name + ".looknfeel");
        else if (tag == "FalagardMapping" && !types.count(e->Attribute("windowType") ? e->Attribute("windowType") : ""))
            newScheme->RemoveChild(e);
        e = next;
    }
    trimmedScheme.LinkEndChild(newScheme);

    TiXmlDocument trimmedLooks;
    trimmedLooks.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* newLooks = new TiXmlElement(*looksRoot);
    for (TiXmlElement* e = newLooks->FirstChildElement(); e;) {
        TiXmlElement* next = e->NextSiblingElement();
        if (e->ValueStr() == "WidgetLook" && !lookNames.count(e->Attribute("name") ? e->Attribute("name") : ""))
            newLooks->RemoveChild(e);
        e = next;
    }
    trimmedLooks.LinkEndChild(newLooks);

    std::string fileName = name;
    for (char& c : fileName)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!Save(trimmedScheme, out / "schemes" / (fileName + ".scheme")) ||
        !Save(trimmedLooks, out / "looknfeel" / (fileName + ".looknfeel")))
        return Fail("cannot write into " + out.string());
    std::printf("schemetrim: %s with %zu window types and %zu looks\n", name.c_str(), types.size(), lookNames.size());
    return 0;
}
