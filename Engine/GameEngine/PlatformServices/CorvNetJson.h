// CorvNetJson: how the CorvNet client reads and writes its JSON messages with JsonCpp: parsing
// one received line into an object, reading members as text with a default, reading integers
// from text, writing a message compactly.
//
// Invariant: nothing here throws; a text that does not parse, or parses into something other
// than an object, is refused as a whole.
//
// Threads: any; the functions keep no state.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace CorvNetJson {

// Parses the text; true with root when it is one JSON object.
bool ParseObject(const char* text, size_t length, Json::Value& root);
// The value as text, converted as JsonCpp converts it (strings as they are, numbers in decimal,
// booleans "true" and "false", null as empty text); false for an array or an object.
bool ToText(const Json::Value& value, std::string& text);
// The member, or null when the value is no object or has no such member.
const Json::Value* FindMember(const Json::Value& object, const char* name);
// The member as text; def when the object has no such member or it is an array or object.
std::string ReadMember(const Json::Value& object, const char* name, const char* def);
// ReadMember's text as a view: of a string member's own characters, or else of storage,
// which then holds the text. Valid while both the object and storage are unchanged.
std::string_view ViewMember(const Json::Value& object, const char* name, const char* def,
                            std::string& storage);
// The text of a string value as a view of its characters; false for any other value.
bool ViewString(const Json::Value& value, std::string_view& text);
// The leading decimal number of the text (a sign may precede it, white space may not), saturated
// to 32 bits; 0 when the text has none.
int32_t ToInt(const std::string& text);
// Decimal text of the value, with a minus sign for negative values.
std::string FromInt(int64_t value);
// Saturates to 32 bits.
int32_t Saturate(int64_t value);
// True when the texts are equal ignoring ASCII letter case.
bool EqualsIgnoringCase(std::string_view text, const char* other);
// The compact text of the value (members in byte-wise ascending order), ending with a line feed.
std::string Write(const Json::Value& value);

} // namespace CorvNetJson
