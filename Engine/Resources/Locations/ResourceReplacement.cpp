#include "Resources/Locations/ResourceReplacement.h"

ResourceReplacement::~ResourceReplacement() {
    Abandon();
}

bool ResourceReplacement::Begin(const Ptr<ResourceConcreteLocation>& location, const Symbol& name) {
    Abandon();
    if (!location || name.IsEmpty()) {
        return false;
    }
    return BeginNamed(location, location->GetResourceName(name));
}

bool ResourceReplacement::BeginNamed(const Ptr<ResourceConcreteLocation>& location, const String& nameText) {
    Abandon();
    // Without its text the temporary cannot be named beside the resource. Writing over the
    // resource instead would empty it first: a failure or a full medium would then lose it.
    if (!location || nameText.empty()) {
        return false;
    }
    String temporary = nameText;
    temporary += kTemporarySuffix;
    const Symbol temporaryName(temporary);
    if (location->HasResource(temporaryName)) {
        location->DeleteResource(temporaryName); // left by a save that never finished
    }
    Ptr<DataStream> stream = location->CreateResourceStream(temporary, ResourceConcreteLocation::kOpenWrite);
    if (!stream) {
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
    return MoveIntoPlace(*location, mTemporaryName, mNameText);
}

void ResourceReplacement::Abandon() {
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
