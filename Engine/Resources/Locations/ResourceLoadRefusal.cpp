/*
 * Turns a resource's hash and location into the text or path that messages about refused loads and
 * failed writes show.
 */
#include "Resources/Locations/ResourceLoadRefusal.h"

#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

String GetResourceFileName(ResourceConcreteLocation* location, const Symbol& name) {
    String text = location != nullptr ? location->GetResourceName(name) : String();
    if (text.empty()) {
        const uint64_t value = name.GetCRC();
        // A hash of 255 gives "255".
        text = String(value);
    }
    return text;
}

String GetResourceFilePath(ResourceConcreteLocation* location, const String& nameText) {
    const auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location);
    // Joined without adding a separator, so the directory's path has to end in one. A null
    // location fails the cast and yields the bare name.
    return folder != nullptr ? folder->GetDirectory()->GetPath() + nameText : nameText;
}

bool ReportRefusedResource(ResourceConcreteLocation* location, const Symbol& name,
                           const LoadRefusalScope& scope, const char* fallback) {
    return scope.Report(GetResourceFileName(location, name).c_str(), fallback);
}
