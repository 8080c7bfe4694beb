// Pieces of paths and file names. A path's separators are "/" and "\\"; the file-name part
// of a resource address also starts after a "!". The dot searches of the extension
// operations run over the whole text, directories included, so the extension of "dir.d/file"
// is "d/file": callers pass file names or paths whose last element has the extension.
//
// The operations are the String members FileName, FileNameNoExtension, Extension,
// RemoveExtension, SetExtension, TruncateAtSecondDot, Directory, FolderName and
// HasPathSeparator (declared in String.h, defined in StringPath.cpp) and the free function
// below.
//
// Threads: re-entrant over caller data.
#pragma once

#include "Core/String.h"

// path with one trailing "\\" or "/" removed, then its Directory: the directory that holds
// the folder or file path names.
String StringParentDirectory(const String& path);
