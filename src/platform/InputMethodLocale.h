#pragma once
// The character locale the X input method opens in. SDL opens the method when its video starts,
// in the locale the environment names (it sets that locale for the moment and then puts the
// process's own back), and the method's compose table follows it: in the C locale (no locale set,
// or one named that is not installed) only Latin-1 compositions exist, so a dead key followed by a
// letter outside Latin-1 (^ then s for ŝ) gives nothing. An environment without an installed
// locale therefore gets C.UTF-8 in LC_ALL for the run: the client sets it at a windowed start
// while it has no other thread (the environment cannot change safely once threads read it), and
// processes it starts inherit it. Where a process starts a window later (the tests), the video's
// start sets it for the moment instead, again only while no other thread runs: beside another
// thread the environment is left as it is (said in a line), and the method composes in its
// locale. The process's own locale is never changed: the client's character conversions keep
// running in the C locale.
#include <string>

namespace platform {

// The locale the input method should open in instead of what the environment names (the values
// of LC_ALL, LC_CTYPE and LANG; null or empty when unset), or "" to keep the environment's: the
// first set of the three when it is installed and not plain C or POSIX. "" too when C.UTF-8 is
// not installed either.
std::string InputMethodLocaleFor(const char* lcAll, const char* lcCtype, const char* lang);

// Names the input method's locale in LC_ALL when the environment's would not do, only while the
// process has no thread but the calling one (ChangeEnvironmentAlone). True when LC_ALL changed.
bool SetInputMethodLocaleWhileAlone();

// While it lives, LC_ALL names the input method's locale when the environment's would not do
// (nothing to do after SetInputMethodLocaleWhileAlone) and the process has no thread but this one
// (ChangeEnvironmentAlone, for the change and for putting it back); afterwards LC_ALL is as it
// was. Made around the start of SDL's video only.
class ScopedInputMethodLocale {
public:
    ScopedInputMethodLocale();
    ~ScopedInputMethodLocale();
    ScopedInputMethodLocale(const ScopedInputMethodLocale&) = delete;
    ScopedInputMethodLocale& operator=(const ScopedInputMethodLocale&) = delete;

private:
    bool m_changed = false;
    bool m_hadLcAll = false;
    std::string m_lcAll;
};

}  // namespace platform
