#include "Resources/Locations/ResourceReplacement.h"

#include "Core/Diagnostics/WriteFailure.h"

#include <cstdio>
#include <cstring>

String ResourceReplacement::TemporaryNameOf(const String& nameText) {
    const uint64_t suffix = std::strlen(kTemporarySuffix);
    if (nameText.length() + suffix <= kMaxFileNameLength) {
        String temporary = nameText;
        temporary += kTemporarySuffix;
        return temporary;
    }
    char tag[20];
    const int tagLength = std::snprintf(tag, sizeof(tag), "~%016llx",
                                        static_cast<unsigned long long>(Symbol(nameText).GetCRC()));
    uint64_t kept = kMaxFileNameLength - suffix - static_cast<uint64_t>(tagLength);
    // Never inside a UTF-8 sequence: back to the byte that starts a character.
    while (kept > 0 && (static_cast<unsigned char>(nameText[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    String temporary(nameText.c_str(), kept);
    temporary += tag;
    temporary += kTemporarySuffix;
    return temporary;
}

ResourceReplacement::~ResourceReplacement() {
    Abandon();
}

bool ResourceReplacement::Begin(const Ptr<ResourceConcreteLocation>& location, const Symbol& name) {
    Abandon();
    mpFailure = nullptr;
    if (!location || name.IsEmpty()) {
        return false;
    }
    return BeginNamed(location, location->GetResourceName(name));
}

bool ResourceReplacement::BeginNamed(const Ptr<ResourceConcreteLocation>& location, const String& nameText) {
    Abandon();
    mpFailure = nullptr;
    // Without its text the temporary cannot be named beside the resource. Writing over the
    // resource instead would empty it first: a failure or a full medium would then lose it.
    if (!location || nameText.empty()) {
        return false;
    }
    const String temporary = TemporaryNameOf(nameText);
    const Symbol temporaryName(temporary);
    Ptr<DataStream> stream;
    {
        WriteFailureScope scope;
        // Left by a write that never finished. A folder also removes, as it creates the fresh
        // temporary, what it cannot delete by name: a symbolic link in its place, dangling or
        // leading out of the engine's folders.
        if (location->HasResource(temporaryName)) {
            location->DeleteResource(temporaryName);
        }
        scope.Clear();
        stream = location->CreateResourceStream(temporary, ResourceConcreteLocation::kOpenWrite |
                                                               ResourceConcreteLocation::kOpenFresh);
        mpFailure = stream ? nullptr : scope.GetReason();
    }
    if (!stream) {
        RecordWriteFailure(mpFailure);
        return false;
    }
    mpLocation = location;
    mpStream = stream;
    mNameText = nameText;
    mTemporaryName = temporaryName;
    return true;
}

bool ResourceReplacement::Commit() {
    if (!mpLocation) {
        return false;
    }
    // The stream is closed first: the flush must see every byte.
    mpStream = nullptr;
    Ptr<ResourceConcreteLocation> location = mpLocation;
    mpLocation = nullptr;
    bool placed = false;
    {
        WriteFailureScope scope;
        placed = MoveIntoPlace(*location, mTemporaryName, mNameText);
        mpFailure = placed ? nullptr : scope.GetReason();
    }
    if (!placed) {
        RecordWriteFailure(mpFailure);
    }
    return placed;
}

void ResourceReplacement::Abandon() {
    if (mpStream && mpFailure == nullptr) {
        mpFailure = mpStream->GetWriteFailure();
        RecordWriteFailure(mpFailure);
    }
    mpStream = nullptr;
    if (mpLocation) {
        mpLocation->DeleteResource(mTemporaryName);
    }
    mpLocation = nullptr;
}

bool ResourceReplacement::MoveIntoPlace(ResourceConcreteLocation& location, const Symbol& temporary,
                                        const String& name) {
    // Renaming bytes that are not yet on the medium could, after a power cut, leave the name
    // pointing at an empty file: the old bytes would be lost as well as the new.
    if (!location.FlushResource(temporary) || !location.RenameResource(temporary, name)) {
        location.DeleteResource(temporary);
        return false;
    }
    return location.FlushLocation();
}
