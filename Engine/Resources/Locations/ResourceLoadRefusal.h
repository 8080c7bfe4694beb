// ResourceLoadRefusal: the file a refused load, or a failed write, names. Loaders know a
// resource as a Symbol and the location that holds it; the line of a refused load
// (Core/Diagnostics/LoadRefusal.h) names the file as the location knows its text, so that every
// loader reports the same name for the same file. A failed write names the file by its path.
//
// Threads: any thread (locations answer names under their own locks).
#pragma once

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/String.h"
#include "Core/Symbol.h"

class ResourceConcreteLocation;

// The text of name as location holds it; the decimal digits of its hash when the location does
// not know the text (a store of hashes only) or there is no location.
String GetResourceFileName(ResourceConcreteLocation* location, const Symbol& name);

// The path of the file that holds (or would hold) the resource nameText of location, as the
// player finds it: a folder location's path followed by the name; the name alone for other
// kinds of location and without one. Failed writes name their file this way.
String GetResourceFilePath(ResourceConcreteLocation* location, const String& nameText);

// Reports the refused load of name, held by location, with the reason recorded in scope or
// fallback when there is none: "<file>: <reason>", once per file. False when the file was
// reported before.
bool ReportRefusedResource(ResourceConcreteLocation* location, const Symbol& name,
                           const LoadRefusalScope& scope, const char* fallback = kLoadRefusalUnreadable);
