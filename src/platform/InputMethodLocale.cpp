#include "platform/InputMethodLocale.h"

#include "platform/EnvironmentChange.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool LocaleInstalled(const char* name) {
    locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (!locale)
        return false;
    freelocale(locale);
    return true;
}

}  // namespace

std::string InputMethodLocaleFor(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* named = nullptr;
    for (const char* value : {lcAll, lcCtype, lang})
        if (value && value[0]) {
            named = value;
            break;
        }
    const bool plain = !named || std::strcmp(named, "C") == 0 || std::strcmp(named, "POSIX") == 0;
    if (!plain && LocaleInstalled(named))
        return std::string();
    return LocaleInstalled("C.UTF-8") ? "C.UTF-8" : std::string();
}

bool SetInputMethodLocaleWhileAlone() {
    const std::string locale =
        InputMethodLocaleFor(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    return !locale.empty() && ChangeEnvironmentAlone("LC_ALL", locale.c_str());
}

}  // namespace platform
