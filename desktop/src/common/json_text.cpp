#include "common/json_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace tarvik {

using nlohmann::json;
using nlohmann::ordered_json;

JsonText JsonText::of(const json& value) {
    return JsonText(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

JsonText JsonText::of(const ordered_json& value) {
    return JsonText(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::string JsonText::ascii() const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text_.size());
    const auto escape = [&](unsigned unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
    };
    const std::size_t n = text_.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text_[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // The text is valid JSON: bytes beyond ASCII are whole UTF-8
        // sequences inside strings.
        const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < len && i + k < n; ++k) cp = (cp << 6) | (text_[i + k] & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            escape(0xD800 + (cp >> 10));
            escape(0xDC00 + (cp & 0x3FF));
        } else {
            escape(cp);
        }
        i += len;
    }
    return out;
}

void JsonObjectWriter::key(std::string_view key) {
    if (out_.size() > 1) out_.push_back(',');
    out_ += ordered_json(std::string(key)).dump(-1, ' ', false, json::error_handler_t::replace);
    out_.push_back(':');
}

JsonObjectWriter& JsonObjectWriter::add(std::string_view k, const ordered_json& value) {
    key(k);
    out_ += value.dump(-1, ' ', false, json::error_handler_t::replace);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::add(std::string_view k, const JsonText& value) {
    key(k);
    // Room for the text and the few members that usually follow it, taken
    // at once: growing by doubling from a short object would copy a large
    // text (an analysis of tens of megabytes) into twice its size.
    const std::size_t need = out_.size() + value.text().size() + 4096;
    if (out_.capacity() < need) out_.reserve(std::max(need, 2 * out_.capacity()));
    out_ += value.text();
    return *this;
}

JsonText JsonObjectWriter::finish() {
    out_.push_back('}');
    return JsonText::checked(std::move(out_));
}

namespace {

// Bytes that may stand for themselves inside a string: printable ASCII
// other than the quote and the backslash. Control characters must be
// escaped; bytes from 0x80 start UTF-8 sequences, checked one by one.
constexpr std::array<bool, 256> kPlainStringByte = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
    return t;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Scanner {
public:
    Scanner(std::string_view s, std::vector<JsonMember>* topMembers) : s_(s), n_(s.size()), top_(topMembers) {}

    bool run() {
        std::vector<char> stack;  // the open containers: '{' or '['
        skip_space();
        if (top_ && (i_ >= n_ || s_[i_] != '{')) return false;
        for (;;) {
            // A value starts here.
            skip_space();
            if (i_ >= n_) return false;
            const char c = s_[i_];
            if (c == '{' || c == '[') {
                stack.push_back(c);
                ++i_;
                skip_space();
                const char close = c == '{' ? '}' : ']';
                if (i_ < n_ && s_[i_] == close) {
                    ++i_;
                    stack.pop_back();
                } else {
                    if (c == '{' && !member_key(stack)) return false;
                    continue;
                }
            } else if (c == '"') {
                if (!string()) return false;
            } else if (c == '-' || is_digit(c)) {
                if (!number()) return false;
            } else if (!literal("true") && !literal("false") && !literal("null")) {
                return false;
            }
            // A value ended: note it when it belongs to the top object,
            // then close every container that ends here.
            for (;;) {
                if (top_ && stack.size() == 1) {
                    top_->push_back(JsonMember{key_, s_.substr(valueStart_, i_ - valueStart_)});
                }
                skip_space();
                if (stack.empty()) return i_ == n_;
                if (i_ >= n_) return false;
                const char open = stack.back();
                if (s_[i_] == ',') {
                    ++i_;
                    if (open == '{' && !member_key(stack)) return false;
                    break;
                }
                if (s_[i_] != (open == '{' ? '}' : ']')) return false;
                ++i_;
                stack.pop_back();
            }
        }
    }

private:
    void skip_space() {
        while (i_ < n_) {
            const char c = s_[i_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
            ++i_;
        }
    }

    // `"key"` and the colon after it; at the top object's level, the key
    // and where its value begins are kept for the member list.
    bool member_key(const std::vector<char>& stack) {
        skip_space();
        if (i_ >= n_ || s_[i_] != '"') return false;
        const std::size_t start = i_ + 1;
        if (!string()) return false;
        const std::string_view k = s_.substr(start, i_ - 1 - start);
        skip_space();
        if (i_ >= n_ || s_[i_] != ':') return false;
        ++i_;
        skip_space();
        if (stack.size() == 1) {
            key_ = k;
            valueStart_ = i_;
        }
        return true;
    }

    bool literal(std::string_view word) {
        if (s_.compare(i_, word.size(), word) != 0) return false;
        i_ += word.size();
        return true;
    }

    // Four hexadecimal digits at i_, as a code unit.
    int code_unit() {
        if (n_ - i_ < 4) return -1;
        int v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = hex_value(s_[i_ + k]);
            if (h < 0) return -1;
            v = v * 16 + h;
        }
        i_ += 4;
        return v;
    }

    bool escape() {
        // s_[i_] is the backslash.
        if (n_ - i_ < 2) return false;
        const char e = s_[i_ + 1];
        i_ += 2;
        switch (e) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                return true;
            case 'u': {
                const int unit = code_unit();
                if (unit < 0) return false;
                if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a lone low surrogate
                if (unit < 0xD800 || unit > 0xDBFF) return true;
                // A high surrogate must be followed by an escaped low one.
                if (n_ - i_ < 2 || s_[i_] != '\\' || s_[i_ + 1] != 'u') return false;
                i_ += 2;
                const int low = code_unit();
                return low >= 0xDC00 && low <= 0xDFFF;
            }
            default:
                return false;
        }
    }

    // One UTF-8 sequence of two to four bytes (RFC 3629: no overlong forms,
    // no surrogates, nothing above U+10FFFF).
    bool utf8_sequence() {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
        const unsigned char b0 = byte(0);
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (n_ - i_ < len) return false;
        if (byte(1) < lo || byte(1) > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if (byte(k) < 0x80 || byte(k) > 0xBF) return false;
        }
        i_ += len;
        return true;
    }

    bool string() {
        ++i_;  // the opening quote
        for (;;) {
            while (i_ < n_ && kPlainStringByte[static_cast<unsigned char>(s_[i_])]) ++i_;
            if (i_ >= n_) return false;
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c == '\\') {
                if (!escape()) return false;
            } else if (c < 0x20 || !utf8_sequence()) {
                return false;
            }
        }
    }

    bool number() {
        const std::size_t start = i_;
        if (s_[i_] == '-') ++i_;
        if (i_ >= n_ || !is_digit(s_[i_])) return false;
        if (s_[i_] == '0') {
            ++i_;
        } else {
            while (i_ < n_ && is_digit(s_[i_])) ++i_;
        }
        if (i_ < n_ && s_[i_] == '.') {
            ++i_;
            if (i_ >= n_ || !is_digit(s_[i_])) return false;
            while (i_ < n_ && is_digit(s_[i_])) ++i_;
        }
        bool exponent = false;
        if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
            exponent = true;
            ++i_;
            if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (i_ >= n_ || !is_digit(s_[i_])) return false;
            while (i_ < n_ && is_digit(s_[i_])) ++i_;
        }
        // A parser refuses a number too large for a double. Only an exponent
        // or more than 300 digits can make one; such numbers are read, and
        // any the reading does not take in whole and finite is refused here
        // (an underflow too, which the parser would take).
        if (exponent || i_ - start > 300) {
            double v = 0;
            const char* first = s_.data() + start;
            const char* last = s_.data() + i_;
            const auto r = std::from_chars(first, last, v);
            if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v)) return false;
        }
        return true;
    }

    std::string_view s_;
    std::size_t n_;
    std::size_t i_ = 0;
    std::vector<JsonMember>* top_;
    std::string_view key_;
    std::size_t valueStart_ = 0;
};

}  // namespace

bool is_strict_json(std::string_view text) { return Scanner(text, nullptr).run(); }

std::optional<std::vector<JsonMember>> strict_json_members(std::string_view text) {
    std::vector<JsonMember> members;
    if (!Scanner(text, &members).run()) return std::nullopt;
    return members;
}

std::optional<std::string_view> strict_json_member(std::string_view text, std::string_view key) {
    auto members = strict_json_members(text);
    if (!members) return std::nullopt;
    std::optional<std::string_view> found;
    for (const JsonMember& m : *members) {
        if (m.key.find('\\') != std::string_view::npos) return std::nullopt;
        if (m.key == key) found = m.value;
    }
    return found;
}

}  // namespace tarvik
