/*
 * Maps UTF-8 text to lower or upper case by decoding it to wide characters, mapping each one with
 * the C.UTF-8 tables and encoding the result back. The C.UTF-8 locale is created once and set on
 * the calling thread only for the length of one call, after which that thread's previous locale is
 * restored. When the locale cannot be created, only ASCII letters are mapped.
 */
#include "batch/unicode_case.h"

#include <locale.h>

#include <climits>
#include <cwchar>
#include <cwctype>

namespace tarvik {

namespace {

locale_t utf8_locale() {
    // Created on first use and kept for the life of the process; it is null when the system has no
    // C.UTF-8 locale, which both public functions check before anything else.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

// Runs fn with C.UTF-8 as this thread's locale.
template <typename F>
auto with_utf8_locale(F fn) {
    // uselocale changes only the calling thread's locale, so other threads and the global locale
    // are left as they are.
    locale_t previous = uselocale(utf8_locale());
    auto out = fn();
    uselocale(previous);
    return out;
}

std::wstring widen(const std::string& text) {
    std::wstring wide;
    std::mbstate_t st{};
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        wchar_t wc = 0;
        std::size_t n = std::mbrtowc(&wc, p, left, &st);
        // An invalid or cut-off sequence becomes U+FFFD for one byte and the shift state is reset,
        // so decoding resumes at the next byte; for example, each stray continuation byte yields
        // its own U+FFFD.
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            wc = 0xFFFD;
            n = 1;
            st = std::mbstate_t{};
        } else if (n == 0) {
            n = 1;  // an embedded NUL
        }
        wide.push_back(wc);
        p += n;
        left -= n;
    }
    return wide;
}

std::string narrow(const std::wstring& wide) {
    std::string out;
    std::mbstate_t st{};
    char buf[MB_LEN_MAX];
    for (wchar_t wc : wide) {
        std::size_t n = std::wcrtomb(buf, wc, &st);
        // A character the locale cannot encode is written as the three UTF-8 bytes of U+FFFD.
        if (n == static_cast<std::size_t>(-1)) {
            out += "\xEF\xBF\xBD";
            st = std::mbstate_t{};
        } else {
            out.append(buf, n);
        }
    }
    return out;
}

bool is_cased(wchar_t c) { return std::iswupper(static_cast<wint_t>(c)) || std::iswlower(static_cast<wint_t>(c)); }

std::string ascii_case(std::string text, bool upper) {
    for (char& c : text) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::string unicode_lower(const std::string& text) {
    if (utf8_locale() == static_cast<locale_t>(nullptr)) return ascii_case(text, false);
    return with_utf8_locale([&] {
        const std::wstring wide = widen(text);
        std::wstring lower;
        lower.reserve(wide.size());
        for (std::size_t i = 0; i < wide.size(); ++i) {
            const wchar_t c = wide[i];
            if (c == 0x0130) {
                lower += L"i\u0307";
            } else if (c == 0x03A3) {
                // The final form is used only when the previous character is cased and the next
                // one is not: in ΟΔΟΣ the last Σ becomes ς, while in ΣΑ it becomes σ.
                const bool afterCased = i > 0 && is_cased(wide[i - 1]);
                const bool beforeCased = i + 1 < wide.size() && is_cased(wide[i + 1]);
                lower.push_back(afterCased && !beforeCased ? wchar_t(0x03C2) : wchar_t(0x03C3));
            } else {
                lower.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))));
            }
        }
        return narrow(lower);
    });
}

std::string unicode_upper(const std::string& text) {
    if (utf8_locale() == static_cast<locale_t>(nullptr)) return ascii_case(text, true);
    return with_utf8_locale([&] {
        std::wstring upper;
        for (wchar_t c : widen(text)) {
            if (c == 0x00DF) {
                upper += L"SS";
            } else {
                upper.push_back(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))));
            }
        }
        return narrow(upper);
    });
}

}  // namespace tarvik
