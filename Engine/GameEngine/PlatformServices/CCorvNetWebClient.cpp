/*
 * Keeps the named properties of one web client and decides which changes are allowed. Every
 * single-property write or removal ends in the string_view form of SetPropertyOfKind, which guards
 * fixed properties, while the two bulk operations walk the map themselves and select by kind.
 */
#include "GameEngine/PlatformServices/CCorvNetWebClient.h"

#include <string_view>

std::string CCorvNetWebClient::GetProperty(const char* name) {
    if (name == nullptr) {
        return std::string();
    }
    const Property* property = FindProperty(name);
    return property != nullptr ? property->mValue : std::string();
}

bool CCorvNetWebClient::SetProperty(const char* name, const char* value) {
    return SetPropertyOfKind(name, value, eKind_Game);
}

bool CCorvNetWebClient::RemovePropertiesOfKind(int32_t kind) {
    if (kind == eKind_Fixed) {
        return false;
    }
    // Erasing invalidates only the erased iterator, so the loop continues from the one erase
    // returns.
    for (auto it = mProperties.begin(); it != mProperties.end();) {
        it = it->second.mKind == kind ? mProperties.erase(it) : std::next(it);
    }
    return true;
}

// Sets the values to "0" but keeps the properties, so later feedback adds up from zero.
bool CCorvNetWebClient::ResetFeedback() {
    for (auto& [name, property] : mProperties) {
        if (property.mKind == eKind_Feedback) {
            // One character, not a text: a text replacing the value is copied in a way GCC's
            // -O3 takes for an overlapping copy.
            property.mValue.assign(1, '0');
        }
    }
    return true;
}

bool CCorvNetWebClient::SetPropertyOfKind(const char* name, const char* value, int32_t kind) {
    if (name == nullptr) {
        return false;
    }
    // A null value asks for removal and an empty one is stored, so the difference is passed on as
    // a null pointer, not as an empty view.
    const std::string_view text = value != nullptr ? std::string_view(value) : std::string_view();
    return SetPropertyOfKind(std::string_view(name), value != nullptr ? &text : nullptr, kind);
}

bool CCorvNetWebClient::SetPropertyOfKind(std::string_view name, const std::string_view* value,
                                          int32_t kind) {
    const auto it = mProperties.find(name);
    if (it != mProperties.end() && it->second.mKind == eKind_Fixed) {
        return false;
    }
    if (value == nullptr) {
        if (it == mProperties.end()) {
            return false;
        }
        mProperties.erase(it);
        return true;
    }
    // Replacing also changes the kind: a feedback property set by game code becomes a game
    // property, which ResetFeedback then skips.
    Property& property = it != mProperties.end() ? it->second : mProperties[std::string(name)];
    property.mKind = kind;
    property.mValue.assign(value->data(), value->size());
    return true;
}

const CCorvNetWebClient::Property* CCorvNetWebClient::FindProperty(const std::string& name) const {
    const auto it = mProperties.find(std::string_view(name));
    return it != mProperties.end() ? &it->second : nullptr;
}
