#include "gui/cegui071/GuiFiles.h"

#include "gui/cegui071/RenameTable.h"

#include "foundation/xml/XmlText.h"
#include "foundation/xml/XmlWellFormed.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/cegui071/WindowNames.h"

#include <tinyxml.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace gui::cegui071 {

namespace {

// ---------------------------------------------------------------------------------------------
// The file as a small tree that the conversion rewrites and then prints.

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct Node {
    std::string name;  // empty for a text node
    std::string text;  // a text node's text
    Attributes attributes;
    std::vector<Node> children;

    const std::string* Find(const char* key) const {
        for (const auto& a : attributes)
            if (a.first == key)
                return &a.second;
        return nullptr;
    }
    std::string Get(const char* key) const {
        const std::string* v = Find(key);
        return v ? *v : std::string();
    }
    void Set(const char* key, const std::string& value) {
        for (auto& a : attributes)
            if (a.first == key) {
                a.second = value;
                return;
            }
        attributes.emplace_back(key, value);
    }
    void Remove(const char* key) {
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            if (it->first == key) {
                attributes.erase(it);
                return;
            }
    }
    // 0.7's readers read `from`: an attribute the file also gives under today's name `to` was never read,
    // and goes (an element holds each name once).
    void Rename(const char* from, const char* to) {
        if (!Find(from))
            return;
        Remove(to);
        for (auto& a : attributes)
            if (a.first == from)
                a.first = to;
    }
    // The version attribute goes first, as CEGUI writes it.
    void SetVersion(const char* version) {
        Remove("version");
        attributes.insert(attributes.begin(), {"version", version});
    }
    // The text of its text children (a layout's property may give its value so).
    std::string InnerText() const {
        std::string out;
        for (const Node& c : children)
            if (c.name.empty())
                out += c.text;
        return out;
    }
};

Node FromXml(const TiXmlElement& element) {
    Node node;
    node.name = element.Value();
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next())
        node.attributes.emplace_back(a->Name(), a->Value());
    for (const TiXmlNode* c = element.FirstChild(); c; c = c->NextSibling()) {
        if (const TiXmlElement* e = c->ToElement()) {
            node.children.push_back(FromXml(*e));
        } else if (const TiXmlText* t = c->ToText()) {
            Node text;
            text.text = t->Value();
            node.children.push_back(std::move(text));
        }
    }
    return node;
}

// The tree written as XML into `out`; `nodes` counts its elements, attributes and texts.
void Print(const Node& node, std::string& out, size_t& nodes) {
    ++nodes;
    if (node.name.empty()) {
        AppendXmlEscaped(node.text, out);
        return;
    }
    nodes += node.attributes.size();
    out += '<';
    out += node.name;
    for (const auto& a : node.attributes) {
        out += ' ';
        out += a.first;
        out += "=\"";
        AppendXmlEscaped(a.second, out);
        out += '"';
    }
    if (node.children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const Node& c : node.children)
        Print(c, out, nodes);
    out += "</";
    out += node.name;
    out += '>';
}

// ---------------------------------------------------------------------------------------------
// Names and values that changed.

// Attributes of imagesets, fonts, schemes and layouts lost their capital: "Name" is "name",
// "XPos" is "xPos", "LookNFeel" is "lookNFeel". One the file also gives in today's spelling was never
// read by 0.7's readers, and goes, as Rename has it.
void LowerAttributeNames(Node& node) {
    auto capital = [](const std::string& name) {
        return !name.empty() && std::isupper(static_cast<unsigned char>(name[0]));
    };
    std::set<std::string> lowered;
    for (const auto& a : node.attributes)
        if (capital(a.first))
            lowered.insert(static_cast<char>(std::tolower(static_cast<unsigned char>(a.first[0]))) + a.first.substr(1));
    Attributes kept;
    for (auto& a : node.attributes) {
        if (capital(a.first))
            a.first[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(a.first[0])));
        else if (lowered.count(a.first))
            continue;
        kept.push_back(std::move(a));
    }
    node.attributes = std::move(kept);
}

// CEGUI 0.7 reads "true" and "True" as true and everything else as false; today's enumerations of
// auto-scaling and the booleans read "true" and "false".
void BooleanValue(Node& node, const char* key) {
    for (auto& a : node.attributes)
        if (a.first == key)
            a.second = (a.second == "true" || a.second == "True") ? "true" : "false";
}

const char* Lookup(const std::pair<const char*, const char*>* table, size_t count, const std::string& key) {
    for (size_t i = 0; i < count; ++i)
        if (key == table[i].first)
            return table[i].second;
    return nullptr;
}

std::string WindowType(const std::string& type) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"DefaultGUISheet", "DefaultWindow"},
        {"CEGUI/GUISheet", "DefaultWindow"},
        {"CEGUI/Checkbox", "CEGUI/ToggleButton"},
    };
    const char* today = Lookup(kTypes, std::size(kTypes), type);
    return today ? today : type;
}

// The stock window renderers moved from "Falagard/..." to "Core/..."; the check box's and the
// radio button's are one toggle button renderer, the system button's the button's.
std::string RendererName(const std::string& name) {
    static const std::pair<const char*, const char*> kRenamed[] = {
        {"Falagard/Checkbox", "Core/ToggleButton"},
        {"Falagard/RadioButton", "Core/ToggleButton"},
        {"Falagard/SystemButton", "Core/Button"},
    };
    if (const char* today = Lookup(kRenamed, std::size(kRenamed), name))
        return today;
    static const char* const kStock[] = {
        "Button",           "Default",           "Editbox",     "FrameWindow",    "ItemEntry",  "ItemListbox",
        "ListHeader",       "ListHeaderSegment", "Listbox",     "Menubar",        "MenuItem",   "MultiColumnList",
        "MultiLineEditbox", "PopupMenu",         "ProgressBar", "ScrollablePane", "Scrollbar",  "Slider",
        "Static",           "StaticImage",       "StaticText",  "TabButton",      "TabControl", "Titlebar",
        "ToggleButton",     "Tooltip",           "Tree"};
    static const std::string kPrefix = "Falagard/";
    if (name.compare(0, kPrefix.size(), kPrefix) == 0)
        for (const char* stock : kStock)
            if (name.compare(kPrefix.size(), std::string::npos, stock) == 0)
                return "Core/" + name.substr(kPrefix.size());
    return name;
}

std::string ModuleName(const std::string& name) {
    return name == "CEGUIFalagardWRBase" ? "CEGUICoreWindowRendererSet" : name;
}

// ---------------------------------------------------------------------------------------------
// Imagesets, fonts and schemes: renamed attributes.

void ConvertImageset(Node& root) {
    LowerAttributeNames(root);
    BooleanValue(root, "autoScaled");
    root.SetVersion("2");
    for (Node& image : root.children)
        if (!image.name.empty())
            LowerAttributeNames(image);
}

void ConvertFont(Node& root) {
    LowerAttributeNames(root);
    BooleanValue(root, "autoScaled");
    BooleanValue(root, "antiAlias");
    root.SetVersion("3");
    for (Node& mapping : root.children)
        if (!mapping.name.empty())
            LowerAttributeNames(mapping);
}

void ConvertScheme(Node& root) {
    LowerAttributeNames(root);
    root.SetVersion("5");
    for (Node& entry : root.children) {
        if (entry.name.empty())
            continue;
        LowerAttributeNames(entry);
        if (entry.name == "WindowRendererSet" || entry.name == "WindowSet")
            entry.Set("filename", ModuleName(entry.Get("filename")));
        if (entry.name == "WindowAlias")
            entry.Set("target", WindowType(entry.Get("target")));
        if (entry.name == "FalagardMapping") {
            entry.Set("targetType", WindowType(entry.Get("targetType")));
            entry.Set("renderer", RendererName(entry.Get("renderer")));
        }
        for (Node& factory : entry.children) {
            if (factory.name.empty())
                continue;
            LowerAttributeNames(factory);
            if (factory.name == "WindowRendererFactory")
                factory.Set("name", RendererName(factory.Get("name")));
            else if (factory.name == "WindowFactory")
                factory.Set("name", WindowType(factory.Get("name")));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Looks.

bool IsDimension(const std::string& name) {
    return name == "UnifiedDim" || name == "AbsoluteDim" || name == "ImageDim" || name == "ImagePropertyDim" ||
           name == "WidgetDim" || name == "FontDim" || name == "PropertyDim";
}

// An image named by the attribute pair "imageset"/"image" is named "X/Y" in one "name".
void JoinImageName(Node& node) {
    const std::string* set = node.Find("imageset");
    const std::string* image = node.Find("image");
    if (!set && !image)
        return;
    const std::string joined = TodaysImageName("set:" + (set ? *set : "") + " image:" + (image ? *image : ""));
    node.Remove("imageset");
    node.Remove("image");
    node.Remove("name");  // the earlier form's image had none: a name given too was not read
    node.attributes.insert(node.attributes.begin(), {"name", joined});
}

void ConvertLookNode(Node& node, bool inFrame);

// A dimension of the earlier form holds its operator: <X ...><DimOperator op="Add"><Y .../></DimOperator></X>
// is X + Y (with Y's own operator applied to Y first). Today that is <OperatorDim op="Add"><X/><Y/></OperatorDim>.
Node ConvertDimension(Node dim) {
    Node operand;
    std::string op;
    bool hasOperator = false;
    std::vector<Node> kept;
    for (Node& c : dim.children) {
        if (c.name == "DimOperator" && !hasOperator) {
            hasOperator = true;
            op = c.Get("op");
            for (Node& d : c.children)
                if (IsDimension(d.name)) {
                    operand = ConvertDimension(std::move(d));
                    break;
                }
        } else if (!c.name.empty()) {
            kept.push_back(std::move(c));
        }
    }
    dim.children = std::move(kept);
    if (dim.name == "ImageDim")
        JoinImageName(dim);
    if (dim.name == "PropertyDim")
        dim.Set("name", TodaysPropertyName(dim.Get("name")));
    if (!hasOperator || operand.name.empty())
        return dim;
    Node joined;
    joined.name = "OperatorDim";
    joined.attributes.emplace_back("op", op);
    joined.children.push_back(std::move(dim));
    joined.children.push_back(std::move(operand));
    return joined;
}

void ConvertLookNode(Node& node, bool inFrame) {
    if (node.name.empty())
        return;
    if (node.name == "Image") {
        JoinImageName(node);
        if (inFrame)
            node.Rename("type", "component");
    } else if (node.name == "ImageProperty" && inFrame) {
        node.Rename("type", "component");
    } else if (node.name == "Property") {
        const std::string name = TodaysPropertyName(node.Get("name"));
        node.Set("name", name);
        if (node.Find("value"))
            node.Set("value", TodaysPropertyValue(name, node.Get("value")));
    } else if (node.name == "PropertyDefinition" || node.name == "PropertyLinkDefinition") {
        if (node.Find("initialValue"))
            node.Set("initialValue", TodaysImageName(node.Get("initialValue")));
        if (node.Find("targetProperty"))
            node.Set("targetProperty", TodaysPropertyName(node.Get("targetProperty")));
    } else if (node.name == "ImagerySection") {
        node.Set("name", TodaysImagerySectionName(node.Get("name")));
    } else if (node.name == "Section" && node.Find("section")) {
        node.Set("section", TodaysImagerySectionName(node.Get("section")));
    } else if (node.name == "AreaProperty") {
        node.Set("name", TodaysPropertyName(node.Get("name")));
    } else if (node.name == "Child") {
        node.Set("type", WindowType(node.Get("type")));
        if (node.Find("renderer"))
            node.Set("renderer", RendererName(node.Get("renderer")));
    } else if (node.name == "Dim") {
        for (Node& c : node.children)
            if (IsDimension(c.name))
                c = ConvertDimension(std::move(c));
        return;
    }
    const bool frame = node.name == "FrameComponent";
    for (Node& c : node.children)
        ConvertLookNode(c, frame);
}

void ConvertLooks(Node& root) {
    root.SetVersion("7");
    for (Node& c : root.children)
        ConvertLookNode(c, false);
}

// ---------------------------------------------------------------------------------------------
// Layouts.

struct UDimValue {
    double scale = 0;
    double offset = 0;
};

std::string Number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    return buffer;
}

std::string Text(const UDimValue& d) {
    return "{" + Number(d.scale) + "," + Number(d.offset) + "}";
}

// The area a window's properties have given it so far (CEGUI's windows start at all zeroes), so that
// a one-axis property of the earlier form becomes today's two-axis one with the other axis kept.
struct WindowArea {
    UDimValue left, top, right, bottom;

    UDimValue Width() const { return {right.scale - left.scale, right.offset - left.offset}; }
    UDimValue Height() const { return {bottom.scale - top.scale, bottom.offset - top.offset}; }
    void MoveX(UDimValue x) {
        const UDimValue w = Width();
        left = x;
        right = {x.scale + w.scale, x.offset + w.offset};
    }
    void MoveY(UDimValue y) {
        const UDimValue h = Height();
        top = y;
        bottom = {y.scale + h.scale, y.offset + h.offset};
    }
    void SetWidth(UDimValue w) { right = {left.scale + w.scale, left.offset + w.offset}; }
    void SetHeight(UDimValue h) { bottom = {top.scale + h.scale, top.offset + h.offset}; }
    std::string Position() const { return "{" + Text(left) + "," + Text(top) + "}"; }
    std::string Size() const { return "{" + Text(Width()) + "," + Text(Height()) + "}"; }
};

// The numbers of a unified value ("{0.5,10}", "{{0,0},{1,0}}", ...), as CEGUI 0.7 scans them.
bool ScanNumbers(const std::string& text, double* out, int count) {
    const char* p = text.c_str();
    for (int i = 0; i < count; ++i) {
        while (*p && (std::isspace(static_cast<unsigned char>(*p)) || *p == '{' || *p == '}' || *p == ','))
            ++p;
        char* end = nullptr;
        out[i] = std::strtod(p, &end);
        if (end == p)
            return false;
        p = end;
    }
    return true;
}

// One property of a window: today's name and value, following the window's area.
void ConvertWindowProperty(Node& property, WindowArea& area) {
    property.Rename("Name", "name");
    property.Rename("Value", "value");
    const std::string oldName = property.Get("name");
    const bool inAttribute = property.Find("value") != nullptr;
    const std::string value = inAttribute ? property.Get("value") : property.InnerText();
    std::string name = TodaysPropertyName(oldName);
    std::string converted = TodaysPropertyValue(name, value);
    double n[8];
    if (oldName == "UnifiedAreaRect" && ScanNumbers(value, n, 8)) {
        area = {{n[0], n[1]}, {n[2], n[3]}, {n[4], n[5]}, {n[6], n[7]}};
    } else if (oldName == "UnifiedPosition" && ScanNumbers(value, n, 4)) {
        area.MoveX({n[0], n[1]});
        area.MoveY({n[2], n[3]});
    } else if (oldName == "UnifiedSize" && ScanNumbers(value, n, 4)) {
        area.SetWidth({n[0], n[1]});
        area.SetHeight({n[2], n[3]});
    } else if ((oldName == "UnifiedXPosition" || oldName == "UnifiedYPosition") && ScanNumbers(value, n, 2)) {
        if (oldName == "UnifiedXPosition")
            area.MoveX({n[0], n[1]});
        else
            area.MoveY({n[0], n[1]});
        name = "Position";
        converted = area.Position();
    } else if ((oldName == "UnifiedWidth" || oldName == "UnifiedHeight") && ScanNumbers(value, n, 2)) {
        if (oldName == "UnifiedWidth")
            area.SetWidth({n[0], n[1]});
        else
            area.SetHeight({n[0], n[1]});
        name = "Size";
        converted = area.Size();
    }
    property.Set("name", name);
    // A value given as the element's text goes into the attribute, which today's parser reads as it
    // stands: as text it would lose its line breaks and runs of spaces.
    if (inAttribute || converted != value || !value.empty()) {
        property.Set("value", converted);
        property.children.clear();
    }
}

// Today's name of a window is its own, not its path: the earlier form's full name loses its parent's
// name and anything up to its last '/'. Siblings whose names would be the same are told apart by a
// number, as a parent holds each name once.
// The names given to a window's children so far, and for each name asked for the first suffix not
// yet tried: every suffix below it is taken, so a run of same-named siblings costs one try each.
struct SiblingNames {
    std::set<std::string> taken;
    std::map<std::string, int> nextSuffix;
};

std::string ShortName(const std::string& full, const std::string& parentFull, SiblingNames& siblings) {
    std::string name = full;
    if (!parentFull.empty() && name.size() > parentFull.size() && name.compare(0, parentFull.size(), parentFull) == 0 &&
        name[parentFull.size()] == '/')
        name.erase(0, parentFull.size() + 1);
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.empty())
        return name;
    std::string unique = name;
    if (siblings.taken.insert(unique).second)
        return unique;
    int& next = siblings.nextSuffix.emplace(name, 2).first->second;
    for (;; ++next) {
        unique = name + "_" + std::to_string(next);
        if (siblings.taken.insert(unique).second)
            break;
    }
    ++next;
    return unique;
}

// A window's name as written (a file without a version may spell its attributes either way).
std::string WindowName(const Node& window) {
    const std::string* name = window.Find("Name");
    return name ? *name : window.Get("name");
}

void ConvertWindow(Node& window, const std::string& parentFull) {
    std::string full;
    if (window.name == "Window") {
        window.Rename("Type", "type");
        window.Rename("Name", "name");
        window.Set("type", WindowType(window.Get("type")));
        full = window.Get("name");
        window.Set(kFullNameAttribute, full);  // scripts written for 0.7 find the window by it
    } else {                                   // AutoWindow
        window.Rename("NameSuffix", "namePath");
        full = parentFull + "/" + window.Get("namePath");
    }
    WindowArea area;
    SiblingNames siblings;
    for (Node& c : window.children) {
        if (c.name == "Property") {
            ConvertWindowProperty(c, area);
        } else if (c.name == "Event") {
            LowerAttributeNames(c);
            c.Set("name", TodaysEventName(c.Get("name")));
        } else if (c.name == "LayoutImport") {
            LowerAttributeNames(c);
            // The import's own prefix goes before the imported windows' full names, after the
            // prefix of the load it is part of; the layout reader takes it off the element.
            c.Rename("prefix", kImportPrefixAttribute);
        } else if (c.name == "UserString") {
            LowerAttributeNames(c);
        } else if (c.name == "Window") {
            const std::string childFull = WindowName(c);
            ConvertWindow(c, full);
            c.Set("name", ShortName(childFull, full, siblings));
        } else if (c.name == "AutoWindow") {
            ConvertWindow(c, full);
        }
    }
}

void ConvertLayout(Node& root) {
    root.attributes.clear();  // the earlier "Parent" attribute names a window by its full name: gone
    root.SetVersion("4");
    for (Node& c : root.children)
        if (c.name == "Window") {
            const std::string full = WindowName(c);
            ConvertWindow(c, "");
            SiblingNames none;
            c.Set("name", ShortName(full, "", none));
        }
}

// A name for a message: printable ASCII, anything else '?', at most 64 characters.
std::string Printable(const std::string& name) {
    std::string out = name.substr(0, 64);
    for (char& c : out)
        if (c < 0x20 || c > 0x7e)
            c = '?';
    return out;
}

const char* KindName(GuiFileKind kind) {
    switch (kind) {
    case GuiFileKind::Imageset:
        return "an imageset";
    case GuiFileKind::Font:
        return "a font";
    case GuiFileKind::Scheme:
        return "a scheme";
    case GuiFileKind::Looks:
        return "a look";
    case GuiFileKind::Layout:
        return "a layout";
    }
    return "a GUI";
}

std::string NeitherForm(GuiFileKind kind, const std::string& root) {
    return std::string("it is not ") + KindName(kind) + " file in either form: its root element is <" +
           Printable(root) + ">, not <" + GuiFileRootElement(kind) + ">";
}

}  // namespace

const char* GuiFileRootElement(GuiFileKind kind) {
    switch (kind) {
    case GuiFileKind::Imageset:
        return "Imageset";
    case GuiFileKind::Font:
        return "Font";
    case GuiFileKind::Scheme:
        return "GUIScheme";
    case GuiFileKind::Looks:
        return "Falagard";
    case GuiFileKind::Layout:
        return "GUILayout";
    }
    return "";
}

std::string GuiFileRootName(const char* data, size_t size) {
    const XmlCheckedText checked = XmlCheckText(data, data ? size : 0);
    for (const auto& attribute : checked.rootAttributes)
        if (attribute.first == "name" || attribute.first == "Name")
            return attribute.second;
    return std::string();
}

size_t XmlTreeBytes(size_t textBytes, size_t nodes) {
    // TinyXML's element is 240 bytes in the GUI's count, its attribute, text and comment 128 to 144; a name,
    // value or text past 15 bytes is a block of its own (two, as it is read), with room to grow. What its
    // parse makes comes to some 200 bytes a node for the stock looks (7 to 13 for each byte of text), 368
    // for an element of a 16-character name, 77 for each byte of a text of empty elements and one-letter
    // texts: some twice what the stock looks make, and more than the worst of those.
    constexpr size_t kBytesPerNode = 320;
    constexpr size_t kBytesPerTextByte = 3;
    constexpr size_t kDocument = 1024;
    return kDocument + nodes * kBytesPerNode + textBytes * kBytesPerTextByte;
}

void RefusedAfterward(const std::function<void()>& work) {
    const unsigned long before = gui::GuiMemoryRefusals();
    {
        gui::NeverRefusedGuiWork whole;
        work();
    }
    if (gui::GuiMemoryRefusals() != before)
        throw gui::GuiMemoryRefused();
}

bool ParseCheckedText(const std::string& text, size_t nodes, TiXmlDocument& document, bool keepWhiteSpace,
                      std::string* error) {
    // The parser's white-space setting is shared, and goes back as it was, a throw out of the parse
    // included (today's layouts read after would keep their line breaks).
    struct WhiteSpace {
        const bool condensed = TiXmlBase::IsWhiteSpaceCondensed();
        explicit WhiteSpace(bool keep) { TiXmlBase::SetCondenseWhiteSpace(!keep); }
        ~WhiteSpace() { TiXmlBase::SetCondenseWhiteSpace(condensed); }
    } whiteSpace(keepWhiteSpace);
    document.SetTabSize(1);
    // The tree is not refused block by block (below): a tree that would not fit is refused whole first.
    const size_t tree = XmlTreeBytes(text.size(), nodes);
    if (gui::InsideScriptEntry() && !gui::GuiMemoryFits(tree)) {
        gui::NoteGuiMemoryRefusal("a GUI text's XML tree", tree);
        throw gui::GuiMemoryRefused();
    }
    // TinyXML keeps a node it is reading in no one's hands until the node is read: a block refused
    // meanwhile would leave the nodes made so far behind.
    RefusedAfterward([&] { document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8); });
    if (!document.Error() && document.RootElement())
        return true;
    // The check takes a few names TinyXML does not (one starting with ':', say).
    if (error)
        *error = "its XML is not read by the GUI's parser: " + std::string(document.ErrorDesc()) + " (line " +
                 std::to_string(document.ErrorRow()) + ", column " + std::to_string(document.ErrorCol()) + ")";
    return false;
}

std::string RefusalOf(const XmlFault& fault) {
    return std::string(fault.malformed ? "is not well-formed XML" : "is refused") + ": line " +
           std::to_string(fault.line) + ", column " + std::to_string(fault.column) + ": " + fault.what;
}

GuiFileReading ReadGuiFile(GuiFileKind kind, const char* data, size_t size) {
    GuiFileReading reading;
    XmlCheckedText checked = XmlCheckText(data, data ? size : 0);
    if (!checked.ok) {
        reading.error = RefusalOf(checked.fault);
        reading.xmlFault = true;
        return reading;
    }
    const std::string expected = GuiFileRootElement(kind);
    if (checked.root != expected) {
        reading.error = "refused: " + NeitherForm(kind, checked.root);
        return reading;
    }
    bool hasVersion = false;
    for (const auto& attribute : checked.rootAttributes)
        hasVersion |= attribute.first == "version";
    if (hasVersion) {
        reading.form = GuiFileForm::Current;
        reading.text = std::move(checked.text);
        reading.nodes = checked.nodes;
        return reading;
    }
    TiXmlDocument document;
    // 0.7's parser kept the white space of texts as written (line breaks in a property's text among them).
    std::string error;
    if (!ParseCheckedText(checked.text, checked.nodes, document, true, &error)) {
        reading.error = "refused: " + error;
        return reading;
    }
    Node tree = FromXml(*document.RootElement());
    switch (kind) {
    case GuiFileKind::Imageset:
        ConvertImageset(tree);
        break;
    case GuiFileKind::Font:
        ConvertFont(tree);
        break;
    case GuiFileKind::Scheme:
        ConvertScheme(tree);
        break;
    case GuiFileKind::Looks:
        ConvertLooks(tree);
        break;
    case GuiFileKind::Layout:
        ConvertLayout(tree);
        break;
    }
    reading.text = "<?xml version=\"1.0\" ?>\n";
    Print(tree, reading.text, reading.nodes);
    reading.form = GuiFileForm::Cegui071;
    return reading;
}

}  // namespace gui::cegui071
