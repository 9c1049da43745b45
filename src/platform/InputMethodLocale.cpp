#include "platform/InputMethodLocale.h"

#include "platform/EnvironmentChange.h"

#include <locale.h>

#include <cstdio>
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

ScopedInputMethodLocale::ScopedInputMethodLocale() {
    const char* lcAll = std::getenv("LC_ALL");
    const std::string locale = InputMethodLocaleFor(lcAll, std::getenv("LC_CTYPE"), std::getenv("LANG"));
    if (locale.empty())
        return;
    m_hadLcAll = lcAll != nullptr;
    if (lcAll)
        m_lcAll = lcAll;
    // Only while no other thread runs (or none can be counted): another one might read the
    // environment as it changes. The method then opens in the environment's locale.
    m_changed = ChangeEnvironmentAlone("LC_ALL", locale.c_str());
    if (!m_changed) {
        std::printf("The environment names no installed locale and cannot be changed while the client runs other "
                    "threads: the input method composes in the %s locale\n",
                    lcAll && lcAll[0] ? lcAll : "environment's");
        std::fflush(stdout);
    }
}

ScopedInputMethodLocale::~ScopedInputMethodLocale() {
    if (!m_changed)
        return;
    // SDL's video may have started threads meanwhile: then LC_ALL keeps the locale, as after a
    // start that set it for the run.
    ChangeEnvironmentAlone("LC_ALL", m_hadLcAll ? m_lcAll.c_str() : nullptr);
}

}  // namespace platform
