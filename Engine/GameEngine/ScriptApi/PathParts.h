// The parts of a path and a file name that the string and file script functions hand to
// scripts. Each works on bytes and keeps the separators scripts have always relied on: the
// file name follows the last '!', '/' or '\' (so an archive member x!y is y), the folder part
// ends at the last '\' when there is one and otherwise at the last '/', and the extension
// follows the last '.' anywhere in the text.
//
// Threads: pure functions; any thread.
#pragma once

#include "Core/String.h"

namespace PathParts {

// The text after the last '!', '/' or '\'; all of it when there is none; "" when it ends with
// one.
String FileNamePart(const String& path);
// The text up to and including the last '\', else up to and including the last '/', else "".
String FolderPart(const String& path);
// The text after the last '.'; "" when there is none.
String ExtensionPart(const String& name);
// The text before the last '.'; the whole text when there is none.
String WithoutExtension(const String& name);
// The text up to and including the last '.' followed by extension without one leading '.';
// without a '.' in name, name, "." and the extension.
String WithExtension(const String& name, const String& extension);

} // namespace PathParts
