/*
 * Checks the path queries and edits of String against tables of literal inputs and expected
 * results. The query table reads one const String through its path accessors, so the order of
 * those checks does not matter. The edit table changes a String and has to set it back to the
 * input between calls. Parent directories go through a free function that takes the path directly.
 */
#include "Core/Text/StringPath.h"

#include <gtest/gtest.h>

#include <string>

namespace string_path_test {

// Copies by length rather than up to the terminator, so a wrong length or a stray zero byte in a
// result makes the comparison fail.
std::string Text(const String& s) {
    return std::string(s.c_str(), s.length());
}

TEST(StringPath, PiecesTable) {
    struct Case {
        const char* path;
        const char* fileName;
        const char* fileNameNoExtension;
        const char* extension;
        const char* directory;
        const char* folderName;
        bool hasSeparator;
    };
    // The extension is what follows the last dot of the whole path, so "dir.d/file" gives "d/file"
    // although its file name has no dot.
    const Case cases[] = {
        // path                    FileName     NoExt     Extension  Directory   FolderName  separator
        {"archive!dir/name.ext", "name.ext", "name", "ext", "archive!dir/", "dir", true},
        {"dir/", "", "", "", "dir/", "dir", true},
        {"name", "name", "name", "", "", "name", false},
        {"a\\b/c", "c", "c", "", "a\\", "a", true}, // a backslash wins over a later slash
        {"c", "c", "c", "", "", "c", false},
        {"x/y/z.tar.gz", "z.tar.gz", "z.tar", "gz", "x/y/", "y", true},
        {"dir.d/file", "file", "file", "d/file", "dir.d/", "dir.d", true},
        {"a\\b\\c.txt", "c.txt", "c", "txt", "a\\b\\", "b", true},
        {"", "", "", "", "", "", false},
        {".hidden", ".hidden", "", "hidden", "", ".hidden", false},
    };
    for (const Case& c : cases) {
        const String path(c.path);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Text(path.FileName()), c.fileName);
        EXPECT_EQ(Text(path.FileNameNoExtension()), c.fileNameNoExtension);
        EXPECT_EQ(Text(path.Extension()), c.extension);
        EXPECT_EQ(Text(path.Directory()), c.directory);
        EXPECT_EQ(Text(path.FolderName()), c.folderName);
        EXPECT_EQ(path.HasPathSeparator(), c.hasSeparator);
    }
}

TEST(StringPath, EditsTable) {
    struct Case {
        const char* text;
        const char* extension; // for SetExtension
        const char* withExtension;
        const char* withoutExtension;
        const char* truncatedAtSecondDot;
    };
    // One leading dot of the new extension is dropped and one dot is then added: "a.b.c" with
    // "..x" becomes "a.b" + "." + ".x". Null and "" both leave a bare dot.
    const Case cases[] = {
        {"file", ".ext", "file.ext", "file", "file"}, {"file.old", "ext", "file.ext", "file", "file.old"},
        {"file", "", "file.", "file", "file"},        {"file", nullptr, "file.", "file", "file"},
        {"a.b.c", "..x", "a.b..x", "a.b", "a.b"},     {"dir.d/file", "e", "dir.e", "dir", "dir.d/file"},
        {"file.", "e", "file.e", "file", "file."},    {"..", "e", "..e", ".", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        String text(c.text);
        EXPECT_EQ(Text(text.SetExtension(c.extension)), c.withExtension);
        // Starts again from the input, so that one edit's result does not feed the next.
        text = c.text;
        EXPECT_EQ(Text(text.RemoveExtension()), c.withoutExtension);
        text = c.text;
        EXPECT_EQ(Text(text.TruncateAtSecondDot()), c.truncatedAtSecondDot);
    }
}

TEST(StringPath, ParentDirectory) {
    struct Case {
        const char* path;
        const char* parent;
    };
    // Only one trailing separator is ignored: "a//" gives "a/", not "".
    const Case cases[] = {
        {"a/b/c/", "a/b/"}, {"a/b/c", "a/b/"}, {"a\\b\\", "a\\"}, {"a//", "a/"},
        {"a/", ""},         {"a", ""},         {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(StringParentDirectory(c.path)), c.parent) << c.path;
    }
}

} // namespace string_path_test
