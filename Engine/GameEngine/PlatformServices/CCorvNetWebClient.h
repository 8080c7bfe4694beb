// CCorvNetWebClient: one member of the audience in a CorvNet room, as the client keeps it: an
// ordered map from property name (byte-wise ascending) to its kind and value.
//
// Invariant: a fixed property (kind 0) is never replaced or removed once set; the uuid the
// web client joined with is one.
//
// Threads: owner thread of the client only.
#pragma once

#include "GameEngine/PlatformServices/ICorvNet.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

class CCorvNetWebClient final : public ICorvNetWebClient {
public:
    struct Property {
        int32_t mKind = eKind_Fixed;
        std::string mValue;
    };
    using PropertyMap = std::map<std::string, Property, std::less<>>;

    std::string GetProperty(const char* name) override;
    bool SetProperty(const char* name, const char* value) override;
    bool RemovePropertiesOfKind(int32_t kind) override;
    bool ResetFeedback() override;

    // Creates or replaces the property with the kind and value, or removes it when value is
    // null. False, changing nothing, when the property is fixed, or when removing one that
    // does not exist.
    bool SetPropertyOfKind(const char* name, const char* value, int32_t kind);
    // The same over views; a null value removes.
    bool SetPropertyOfKind(std::string_view name, const std::string_view* value, int32_t kind);
    // The property, or null.
    const Property* FindProperty(const std::string& name) const;
    const PropertyMap& GetProperties() const { return mProperties; }

private:
    PropertyMap mProperties;
};
