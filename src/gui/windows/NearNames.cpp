#include "gui/windows/NearNames.h"

#include "foundation/StringConvert.h"

#include <CEGUI/PropertySet.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>

#include <algorithm>
#include <cctype>

namespace gui {

namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The steps from `a` to `b` (optimal string alignment: leave out, add, change, swap two neighbours),
// or a number past `bound` as soon as it is clear that it is past it.
size_t Steps(const std::string& a, const std::string& b, size_t bound) {
    const size_t n = a.size(), m = b.size();
    if ((n > m ? n - m : m - n) > bound)
        return bound + 1;
    std::vector<size_t> before(m + 1), previous(m + 1), row(m + 1);
    for (size_t j = 0; j <= m; ++j)
        previous[j] = j;
    for (size_t i = 1; i <= n; ++i) {
        row[0] = i;
        size_t least = row[0];
        for (size_t j = 1; j <= m; ++j) {
            const bool same = Lower(a[i - 1]) == Lower(b[j - 1]);
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
            least = std::min(least, row[j]);
        }
        if (least > bound)
            return bound + 1;
        before.swap(previous);
        previous.swap(row);
    }
    return previous[m];
}

}  // namespace

std::vector<std::string> NearestNames(const std::string& asked, const std::vector<std::string>& known) {
    size_t best = std::max<size_t>(2, asked.size() / 5);
    std::vector<std::string> nearest;
    for (const std::string& name : known) {
        if (name == asked)
            continue;
        const size_t steps = Steps(asked, name, best);
        if (steps > best)
            continue;
        if (steps < best) {
            nearest.clear();
            best = steps;
        }
        if (nearest.size() < 3)
            nearest.push_back(name);
    }
    return nearest;
}

std::string NearestSentence(const std::vector<std::string>& names) {
    if (names.empty())
        return std::string();
    std::string sentence = "The nearest: ";
    for (size_t i = 0; i < names.size(); ++i)
        sentence += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + ("'" + names[i] + "'");
    return sentence + ".";
}

std::vector<std::string> KnownWindowTypes() {
    std::vector<std::string> types;
    const CEGUI::WindowFactoryManager& factories = CEGUI::WindowFactoryManager::getSingleton();
    for (auto it = factories.getIterator(); !it.isAtEnd(); ++it)
        types.push_back(it.getCurrentKey().c_str());
    for (auto it = factories.getAliasIterator(); !it.isAtEnd(); ++it)
        types.push_back(it.getCurrentKey().c_str());
    for (auto it = factories.getFalagardMappingIterator(); !it.isAtEnd(); ++it)
        types.push_back(it.getCurrentKey().c_str());
    return types;
}

std::string WindowTypeHint(const std::string& type) {
    const size_t slash = type.find('/');
    const std::string look = slash == std::string::npos ? std::string() : type.substr(0, slash + 1);
    const std::vector<std::string> known = KnownWindowTypes();
    std::vector<std::string> ofLook;
    for (const std::string& name : known) {
        if (SameIgnoringAsciiCase(name, type))
            return "The type '" + name + "' is: window types are told apart by case.";
        if (!look.empty() && name.compare(0, look.size(), look) == 0)
            ofLook.push_back(name);
    }
    if (ofLook.empty())
        return std::string();
    const std::string nearest = NearestSentence(NearestNames(type, ofLook));
    return "The schemes loaded give " + std::to_string(ofLook.size()) + " '" + look +
           "...' types, none of this name: check its spelling." + (nearest.empty() ? "" : " " + nearest);
}

std::string PropertyHint(const CEGUI::PropertySet& set, const std::string& name) {
    std::vector<std::string> properties;
    for (auto it = set.getPropertyIterator(); !it.isAtEnd(); ++it)
        properties.push_back(it.getCurrentKey().c_str());
    std::string owner = "The object";
    if (const auto* window = dynamic_cast<const CEGUI::Window*>(&set))
        owner = "The window '" + std::string(window->getName().c_str()) + "' (" + window->getType().c_str() + ")";
    const std::string nearest = NearestSentence(NearestNames(name, properties));
    return owner + " has no property of this name." + (nearest.empty() ? "" : " " + nearest);
}

}  // namespace gui
