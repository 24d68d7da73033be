/*
 * Asks the platform for the user's decimal separator on the first call only, and returns that
 * stored character from then on.
 */
#include "update/UserLocale.h"

#ifdef _WIN32
#include "link/Win32Types.h"
#else
#include <clocale>
#include <langinfo.h>
#include <locale.h>
#endif

namespace quorvel {

namespace UserLocale {

char decimalSeparator()
{
    static const char separator = [] {
#ifdef _WIN32
        wchar_t text[8] = {};
        if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, 8) > 0 && text[0] < 128)
            return static_cast<char>(text[0]);
        return '.';
#else
        // Read the environment's numeric locale without changing the process's own.
        locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
        if (!user)
            return '.';
        const char* radix = nl_langinfo_l(RADIXCHAR, user);
        // The byte is copied before freelocale, which may invalidate radix; an empty or multibyte
        // radix becomes '.', since one char cannot hold it.
        char c = radix && radix[0] && !radix[1] ? radix[0] : '.';
        freelocale(user);
        return c;
#endif
    }();
    return separator;
}

} // namespace UserLocale

} // namespace quorvel
