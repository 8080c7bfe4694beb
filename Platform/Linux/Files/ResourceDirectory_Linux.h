// ResourceDirectory_Linux: a folder of a Linux file system as a ResourceDirectory. The folder
// path is resolved once, at creation, component by component without regard to ASCII letter
// case (game data is authored on systems whose file names ignore case), and '\' is taken as a
// separator. File names inside the folder are found through the listing, keyed by the hash of
// the lower-cased name, so a resource named intro.lua finds the file Intro.LUA.
//
// Invariants:
// - mPath ends with '/'; the listing maps a name hash to the name as the folder gave it.
// - A named operation runs on mPath followed by a listed or validated file name, never on a
//   path outside the folder, and never on a path longer than kMaxPathLength.
// - Names written by Create or Rename take the spelling of a listed file with the same hash,
//   so the folder never holds two files that the engine cannot tell apart.
// - The folder is a root of WriteConfinement_Linux while the object lives: reads follow
//   symbolic links anywhere, but a create, write, rename, delete or attribute change of a file
//   that is a link leading out of every root is refused. A fresh create (kFlagFresh) removes
//   whatever has its name, a link itself and never its target, and makes a file no link leads
//   to.
// - An operation that changes a file and fails says why on the calling thread
//   (FileWriteFailure_Linux.h).
//
// Threads: one lock serialises every operation of the object, the listing and the selection.
#pragma once

#include "CriticalSection.h"
#include "ResourceDirectory.h"

#include <map>

class ResourceDirectory_Linux final : public ResourceDirectory {
public:
    // The longest file path a directory operates on.
    static constexpr uint64_t kMaxPathLength = 4095;

    // path is normalised (ends with '/', resolved without regard to case).
    explicit ResourceDirectory_Linux(const String& path);
    ~ResourceDirectory_Linux() override;

    void Refresh() override;
    bool CollectNames(ResourceNameSet& names, const String* pattern) override;
    bool CollectSubfolders(ResourceNameSet& folders, const String* pattern) override;
    bool Exists(const Symbol& name) override;
    int32_t GetAttributes(const Symbol& name) override;
    bool SetWritable(const Symbol& name, int32_t flags) override;
    bool GetInfo(const Symbol& name, ResourceInfoRecord& info) override;
    String GetNameOfSymbol(const Symbol& name) override;
    bool Delete(const Symbol& name) override;
    bool Rename(const Symbol& name, const String& newName) override;
    bool Flush(const Symbol& name) override;
    bool FlushFolder() override;
    Ptr<DataStream> Create(const String& fileName, int32_t flags) override;
    Ptr<DataStream> Open(const Symbol& name, int32_t flags, int32_t mode) override;

    // The folder path for text: '\' becomes '/', a trailing '/' is added, and every existing
    // component is spelt as on disk when it matches without regard to case. With create set
    // the missing folders are made. Empty when the result would exceed kMaxPathLength.
    static String NormalisePath(const String& path, bool create);
    // Moves the file from to to, replacing to; across file systems it copies the bytes and
    // the permission bits, then removes from. False when nothing was moved.
    static bool MoveFile(const char* from, const char* to);

private:
    using NameMap =
        std::map<Symbol, String, Symbol::CompareCRC, StdAllocator<std::pair<const Symbol, String>>>;

    // Fills the listing from the folder; true when the folder could be read. Under mLock.
    bool ScanFolder();
    // Looks name up and makes it the selection; true when listed. Under mLock.
    bool Select(const Symbol& name);
    void ResetSelection();
    // The path of fileName inside the folder; empty when too long.
    String PathOf(const String& fileName) const;
    // The listed spelling of fileName's hash, else fileName itself. Under mLock.
    String ListedSpelling(const String& fileName) const;
    // Whether the file at path may be changed: not a link leading out of every root. A refusal
    // is recorded as the write's failure.
    static bool MayChange(const String& path);

    CriticalSection mLock{4000};
    // The selection: the hash last looked up, whether it was listed, and then the full path
    // of its file. Under mLock.
    Symbol mSelectedName;
    bool mbSelected = false;
    String mSelectedPath;
    // Under mLock.
    NameMap mNames;
};
