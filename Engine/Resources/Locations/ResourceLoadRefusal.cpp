#include "Resources/Locations/ResourceLoadRefusal.h"

#include "Resources/Locations/ResourceConcreteLocation.h"

String GetResourceFileName(ResourceConcreteLocation* location, const Symbol& name) {
    String text = location != nullptr ? location->GetResourceName(name) : String();
    if (text.empty()) {
        const uint64_t value = name.GetCRC();
        text = String(value);
    }
    return text;
}

bool ReportRefusedResource(ResourceConcreteLocation* location, const Symbol& name,
                           const LoadRefusalScope& scope, const char* fallback) {
    return scope.Report(GetResourceFileName(location, name).c_str(), fallback);
}
