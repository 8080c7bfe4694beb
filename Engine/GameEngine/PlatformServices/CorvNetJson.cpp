/*
 * Turns received text into a JSON object, reads its members as text, and converts between text and
 * integers. FindMember does the lookups. ReadMember copies a member out through ToText, while
 * ViewMember avoids the copy for strings and falls back on ReadMember for the rest. Failures come
 * back as false, null or the caller's default.
 */
#include "GameEngine/PlatformServices/CorvNetJson.h"

#include <exception>

namespace CorvNetJson {

bool ParseObject(const char* text, size_t length, Json::Value& root) {
    // The reader refuses nesting past its depth limit by throwing; that line is refused too.
    try {
        // One reader per thread: a reader's working stacks are kept from line to line.
        thread_local Json::Reader reader;
        if (!reader.parse(text, text + length, root, false) || !root.isObject()) {
            // A refused text can still have filled root, for example with an array, so it is
            // emptied before the caller sees it.
            root = Json::Value();
            return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ToText(const Json::Value& value, std::string& text) {
    // asString throws for arrays and objects, so they are refused before the call.
    if (value.isArray() || value.isObject()) {
        return false;
    }
    text = value.asString();
    return true;
}

const Json::Value* FindMember(const Json::Value& object, const char* name) {
    // JsonCpp's find throws when called on a string, number or array, so those are answered here.
    if (!object.isObject()) {
        return nullptr;
    }
    return object.find(name, name + std::char_traits<char>::length(name));
}

bool ViewString(const Json::Value& value, std::string_view& text) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!value.isString() || !value.getString(&begin, &end)) {
        return false;
    }
    text = std::string_view(begin, static_cast<size_t>(end - begin));
    return true;
}

std::string_view ViewMember(const Json::Value& object, const char* name, const char* def,
                            std::string& storage) {
    const Json::Value* member = FindMember(object, name);
    std::string_view text;
    if (member != nullptr && ViewString(*member, text)) {
        return text;
    }
    // Numbers, booleans and null have no characters to point at, so their text is made in storage;
    // a string member leaves storage untouched.
    storage = ReadMember(object, name, def);
    return storage;
}

std::string ReadMember(const Json::Value& object, const char* name, const char* def) {
    const Json::Value* member = FindMember(object, name);
    std::string text;
    if (member == nullptr || !ToText(*member, text)) {
        return def;
    }
    return text;
}

int32_t ToInt(const std::string& text) {
    // The number must lead: white space before it leaves the text without one.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Past 32 bits the value only saturates, so the digits stop counting there.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Later digits are still consumed but no longer added, so value never exceeds 42949672959
        // and cannot overflow. For "-12ab" the loop stops at 'a' with 12, and the result is -12.
        if (value <= int64_t{0xFFFFFFFF}) {
            value = value * 10 + (text[i] - '0');
        }
    }
    return Saturate(negative ? -value : value);
}

std::string FromInt(int64_t value) {
    return std::to_string(value);
}

int32_t Saturate(int64_t value) {
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

bool EqualsIgnoringCase(std::string_view text, const char* other) {
    if (text.size() != std::char_traits<char>::length(other)) {
        return false;
    }
    size_t i = 0;
    for (; i < text.size() && other[i] != '\0'; ++i) {
        char a = text[i];
        char b = other[i];
        // Folding by hand covers ASCII letters alone and does not depend on the locale; other
        // bytes must match exactly.
        a = a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a;
        b = b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b;
        if (a != b) {
            return false;
        }
    }
    return i == text.size() && other[i] == '\0';
}

std::string Write(const Json::Value& value) {
    Json::FastWriter writer;
    return writer.write(value);
}

} // namespace CorvNetJson
