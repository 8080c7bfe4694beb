#include "Resources/Locations/ResourceReplacement.h"

ResourceReplacement::~ResourceReplacement() {
    Abandon();
}

bool ResourceReplacement::Begin(const Ptr<ResourceConcreteLocation>& location, const Symbol& name) {
    Abandon();
    if (!location || name.IsEmpty()) {
        return false;
    }
    mpLocation = location;
    mName = name;
    mNameText = location->GetResourceName(name);
    if (!mNameText.empty()) {
        String temporary = mNameText;
        temporary += kTemporarySuffix;
        mTemporaryName = Symbol(temporary);
        if (location->HasResource(mTemporaryName)) {
            location->DeleteResource(mTemporaryName); // left by a save that never finished
        }
        mpStream = location->CreateResourceStream(temporary, ResourceConcreteLocation::kOpenWrite);
        if (mpStream) {
            mbTemporary = true;
            return true;
        }
    }
    mpStream = location->OpenResource(name, ResourceConcreteLocation::kOpenWrite, 1);
    if (!mpStream) {
        mpLocation = nullptr;
        return false;
    }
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
    if (!mbTemporary) {
        return location->FlushResource(mName);
    }
    mbTemporary = false;
    return MoveIntoPlace(*location, mTemporaryName, mNameText);
}

void ResourceReplacement::Abandon() {
    mpStream = nullptr;
    if (mpLocation && mbTemporary) {
        mpLocation->DeleteResource(mTemporaryName);
    }
    mpLocation = nullptr;
    mbTemporary = false;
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
