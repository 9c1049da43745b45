/*
 * Builds the hints that go with an unknown window type or property name. WindowTypeHint and
 * PropertyHint gather candidate names from the factory manager or the property set, NearestNames
 * keeps those the fewest typing steps away, and ShownSentence joins them into one sentence. The
 * one piece of shared state is the function that gives earlier property names; while it is null,
 * only the set's present names are compared.
 */
#include "gui/windows/NearNames.h"

#include "foundation/text/StringConvert.h"

#include <CEGUI/PropertySet.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>

#include <algorithm>
#include <cctype>

namespace gui {

namespace {

EarlierPropertyNames g_earlierPropertyNames = nullptr;

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The steps from `a` to `b` (optimal string alignment: leave out, add, change, swap two neighbours),
// or a number past `bound` as soon as it is clear that it is past it.
size_t Steps(const std::string& a, const std::string& b, size_t bound) {
    const size_t n = a.size(), m = b.size();
    // Each step changes the length by at most one, so the difference in length is already a lower
    // bound on the steps.
    if ((n > m ? n - m : m - n) > bound)
        return bound + 1;
    // Three rows are enough: a swap of neighbours looks two rows back, the other steps one.
    // 'Buton' to 'Button' comes to 1, for the added t.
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
        // Stopping here cannot miss a swap that skips this row: a row's least is at most one above
        // that of the row before, so the earlier row is at the bound or past it, and the swap adds
        // one.
        if (least > bound)
            return bound + 1;
        // After both swaps `previous` is the row just filled, `before` the one ahead of it, and
        // `row` an old buffer to overwrite. The result is therefore read from `previous`, which
        // also holds for an empty `a`.
        before.swap(previous);
        previous.swap(row);
    }
    return previous[m];
}

// "The nearest: A, B or C." of names as they are shown.
std::string ShownSentence(const std::vector<std::string>& shown) {
    if (shown.empty())
        return std::string();
    std::string sentence = "The nearest: ";
    for (size_t i = 0; i < shown.size(); ++i)
        sentence += (i == 0 ? "" : i + 1 == shown.size() ? " or " : ", ") + shown[i];
    return sentence + ".";
}

}  // namespace

std::vector<std::string> NearestNames(const std::string& asked, const std::vector<std::string>& known) {
    // A name of up to 14 characters allows 2 steps, one of 15 allows 3.
    size_t best = std::max<size_t>(2, asked.size() / 5);
    std::vector<std::string> nearest;
    for (const std::string& name : known) {
        if (name == asked)
            continue;
        const size_t steps = Steps(asked, name, best);
        if (steps > best)
            continue;
        // A closer name drops those gathered so far and tightens the bound for the rest. With 2
        // allowed, names at 2, 1 and 2 steps leave just the second.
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
    std::vector<std::string> shown;
    for (const std::string& name : names)
        shown.push_back("'" + name + "'");
    return ShownSentence(shown);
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
        // This looks through all known types, so a name differing only in case is found even when
        // it has no slash and thus no look.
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

void SetEarlierPropertyNames(EarlierPropertyNames names) {
    g_earlierPropertyNames = names;
}

std::string NearestPropertySentence(const CEGUI::PropertySet& set, const std::string& asked) {
    std::vector<std::string> names;
    for (auto it = set.getPropertyIterator(); !it.isAtEnd(); ++it)
        names.push_back(it.getCurrentKey().c_str());
    // An earlier name the set has a property of itself (a look may define one) is that property's.
    std::vector<std::pair<std::string, std::string>> earlier;
    // The count is taken before the loop appends to `names`, so earlier names are not themselves
    // looked up for still earlier ones.
    const size_t today = names.size();
    for (size_t i = 0; i < today && g_earlierPropertyNames; ++i)
        for (auto& [name, now] : g_earlierPropertyNames(names[i]))
            if (!set.isPropertyPresent(CEGUI::String(name.c_str()))) {
                names.push_back(name);
                earlier.emplace_back(name, now);
            }
    std::vector<std::string> shown;
    for (const std::string& name : NearestNames(asked, names)) {
        shown.push_back("'" + name + "'");
        // The first entry with this former name supplies the explanation.
        for (const auto& [former, now] : earlier)
            if (name == former) {
                shown.back() += " (CEGUI 0.7's name of " + now + ")";
                break;
            }
    }
    return ShownSentence(shown);
}

std::string PropertyHint(const CEGUI::PropertySet& set, const std::string& name) {
    std::string owner = "The object";
    if (const auto* window = dynamic_cast<const CEGUI::Window*>(&set))
        owner = "The window '" + std::string(window->getName().c_str()) + "' (" + window->getType().c_str() + ")";
    const std::string nearest = NearestPropertySentence(set, name);
    return owner + " has no property of this name." + (nearest.empty() ? "" : " " + nearest);
}

}  // namespace gui
