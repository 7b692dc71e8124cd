#pragma once
// Number formatting and parsing that ignore the user's locale. File formats
// write "6.80", never "6,80", even when the desktop program runs under a
// German locale; printf/strtod follow the thread's locale, so code that
// formats or parses file text holds a CLocaleScope while it does.

#include <locale.h>

class CLocaleScope {
public:
    CLocaleScope() {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        m_previous = uselocale(cLocale);
    }
    ~CLocaleScope() { uselocale(m_previous); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous;
};
