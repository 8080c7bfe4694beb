/*
 * Parses address text into a scheme, a name kept as text and an interned parent. Parse turns
 * backslashes into slashes, splits the text at its first '!' and ':' and chooses a rule by the
 * word before the ':'; the archive and bundle rule calls Parse again on its inner text. Text left
 * over after a member name travels back through rest, which nested archives consume level by level
 * and the constructors drop. Directories, locations and containers are interned along the way, so
 * parsing has a side effect on the address table. Text that fits no rule yields the empty address.
 */
#include "Resources/Locations/ResourceAddressString.h"

#include "Resources/Locations/ResourceAddressTable.h"

#include <algorithm>

namespace {

using View = std::string_view;
constexpr size_t kNone = View::npos;

ResourceAddressString Empty() {
    return ResourceAddressString();
}

ResourceAddressString Make(int32_t scheme, View name, const ResourceAddress* parent) {
    return ResourceAddressString(scheme, String(name.data(), name.size()), parent);
}

String ToText(View text) {
    return String(text.data(), text.size());
}

// Interns {scheme, hash of text, null}: the address of a directory or a logical location.
const ResourceAddress* InternPlace(int32_t scheme, View text) {
    return ResourceAddressTable::Intern(ResourceAddress(scheme, Symbol(text), nullptr));
}

// The text is lost here: the table holds addresses with hashed names, so the wording of an
// archive's file address cannot be recovered from a member's parent.
const ResourceAddress* InternHashed(const ResourceAddressString& address) {
    ResourceAddress hashed;
    hashed.InitFromAddressString(address);
    return ResourceAddressTable::Intern(hashed);
}

// Text made of slashes alone gives an empty view; without the test, substr would throw on npos.
View StripLeadingSlashes(View text) {
    const size_t first = text.find_first_not_of('/');
    return first == kNone ? View() : text.substr(first);
}

bool EndsWithSlash(View text) {
    return !text.empty() && text.back() == '/';
}

// A name that takes the caller's default scheme. A default outside the table, or an empty
// name, names nothing.
ResourceAddressString WithDefaultScheme(int32_t defaultScheme, View name) {
    if (defaultScheme < eResourceScheme_Locator || defaultScheme >= kResourceSchemeCount || name.empty()) {
        return Empty();
    }
    return Make(defaultScheme, name, nullptr);
}

// The member part after an archive's or executable's '!': up to the next '!', which hands
// the remainder back as the rest.
View SplitMember(View text, String& rest) {
    // For «a!b!c» the member is «a» and rest becomes «b!c». text must not point into rest, whose
    // characters are replaced before the member is returned.
    const size_t bang = text.find('!');
    if (bang == kNone) {
        rest = String();
        return text;
    }
    rest = ToText(text.substr(bang + 1));
    if (bang == 0) {
        // "!!": no member name, and what follows is dropped with it.
        rest = String();
    }
    return text.substr(0, bang);
}

// A path without a scheme, or the absolute path after "file:".
ResourceAddressString PathRule(View path) {
    if (path.empty()) {
        return Empty();
    }
    if (EndsWithSlash(path)) {
        String directory = CanonicalDirectoryText(path);
        InternPlace(eResourceScheme_File, View(directory.data(), directory.length()));
        // The move has to follow InternPlace, whose view points into directory's characters. The
        // directory's own address carries its full path as the name and has no parent.
        return ResourceAddressString(eResourceScheme_File, static_cast<String&&>(directory), nullptr);
    }
    const size_t slash = path.rfind('/');
    const View fileName = slash == kNone ? path : path.substr(slash + 1);
    const View directory = slash == kNone ? View() : path.substr(0, slash + 1);
    if (!IsValidResourceName(fileName)) {
        return Empty();
    }
    // «/data/x.arc» gives the name «x.arc» under «///data/», while the relative «data/x.arc» goes
    // under «//data/»; the number of leading slashes keeps the two apart. Equivalent spellings
    // must reach one canonical text here, because parents are compared by pointer.
    const String canonical = CanonicalDirectoryText(directory);
    return Make(eResourceScheme_File, fileName,
                InternPlace(eResourceScheme_File, View(canonical.data(), canonical.length())));
}

// A drive or share path: «C:/Games/x.arc», «///C:/x», «//server/share:/x». text holds a ':'
// followed by '/'.
ResourceAddressString DriveRule(View text) {
    const size_t colon = text.find(':');
    if (colon == kNone) {
        return Empty();
    }
    View drive = text.substr(0, colon);
    String prefix;
    // A bare drive and one with leading slashes end up with the same prefix: «C:/Games/x.arc» and
    // «///C:/Games/x.arc» both give «x.arc» under «///C:/Games/».
    if (drive.find('/') == kNone) {
        prefix = "///";
    } else {
        drive = StripLeadingSlashes(drive);
        if (drive.empty()) {
            return Empty();
        }
        const size_t slash = drive.find('/');
        if (slash == kNone) {
            // A share needs exactly one inner slash with text on both sides: «//server/share:/x»
            // gives «x» under «//server/share:/», while «//a/b/c:/x» is refused.
            prefix = "///";
        } else if (slash + 1 < drive.size() && drive.find('/', slash + 1) == kNone) {
            prefix = "//";
        } else {
            return Empty();
        }
    }
    prefix.Append(drive.data(), drive.size());
    prefix.Append(':');

    const View remainder = text.substr(colon + 1);
    if (EndsWithSlash(remainder)) {
        prefix.Append(remainder.data(), remainder.size());
        InternPlace(eResourceScheme_File, View(prefix.data(), prefix.length()));
        return ResourceAddressString(eResourceScheme_File, static_cast<String&&>(prefix), nullptr);
    }
    const size_t slash = remainder.rfind('/');
    if (slash == kNone) {
        return Empty();
    }
    const View directory = remainder.substr(0, slash + 1);
    const View fileName = remainder.substr(slash + 1);
    // Parse passes the whole text for a drive path, so a '!' can occur here: «C:/a.arc!x» leaves
    // the file name «a.arc!x» and is refused. Doubled slashes before a file name are refused too,
    // whereas PathRule merges them.
    if (!IsValidResourceName(fileName) || directory.find("//") != kNone) {
        return Empty();
    }
    prefix.Append(directory.data(), directory.size());
    return Make(eResourceScheme_File, fileName,
                InternPlace(eResourceScheme_File, View(prefix.data(), prefix.length())));
}

// The text after "file:": an absolute path or a drive path; relative paths are refused.
ResourceAddressString FileRule(View text) {
    const size_t colon = text.find(':');
    if (colon == kNone) {
        return !text.empty() && text.front() == '/' ? PathRule(text) : Empty();
    }
    if (colon > 0 && colon + 1 < text.size() && text[colon + 1] == '/') {
        return DriveRule(text);
    }
    return Empty();
}

// The text after "logical:": «<User>/» names the location, «<User>/dir/x» a resource in it.
ResourceAddressString LogicalRule(View text) {
    text = StripLeadingSlashes(text);
    // «<>/» has three characters and names no location, so the shortest text that can pass is one
    // like «<A>/».
    if (text.size() <= 3 || text.front() != '<') {
        return Empty();
    }
    const size_t firstSlash = text.find('/');
    // The '<' in front puts the first slash at index 1 or later, so reading the character before
    // it stays in range.
    if (firstSlash == kNone || text[firstSlash - 1] != '>') {
        return Empty();
    }
    if (EndsWithSlash(text)) {
        InternPlace(eResourceScheme_Logical, text);
        return Make(eResourceScheme_Logical, text, nullptr);
    }
    const size_t slash = text.rfind('/');
    const View directory = text.substr(0, slash + 1);
    const View fileName = text.substr(slash + 1);
    if (!IsValidResourceName(fileName) || directory.find("//") != kNone) {
        return Empty();
    }
    // «<User>/dir/x» becomes «x» under the logical place «<User>/dir/». The closing slash belongs
    // to the hashed place name, so a location must be looked up with it.
    return Make(eResourceScheme_Logical, fileName, InternPlace(eResourceScheme_Logical, directory));
}

ResourceAddressString Parse(View text, int32_t defaultScheme, String& rest, int32_t depth);

// "cvarch:" and "bundle:": inner is everything after the first ':', parsed as the address of
// the archive or bundle; what follows its '!' names the member.
ResourceAddressString ContainerRule(int32_t scheme, View inner, String& rest, int32_t depth) {
    // Each "cvarch:" or "bundle:" prefix costs one level of recursion, so this limit bounds the
    // stack used by text that repeats them.
    if (depth >= ResourceAddressString::kMaxNesting) {
        return Empty();
    }
    String innerRest;
    // The inner parse takes one '!' per nesting level. In «cvarch:cvarch:file:/a/b.arc!c.arc!m»
    // the innermost parse finds the file and leaves «c.arc!m», the middle one takes «c.arc» as its
    // member and leaves «m», and the outer one makes «m» a member of the archive «c.arc».
    const ResourceAddressString file = Parse(inner, eResourceScheme_Locator, innerRest, depth + 1);
    if (file.mScheme == eResourceScheme_None) {
        return Empty();
    }
    const ResourceAddress* fileAddress = InternHashed(file);
    // No member text means that the archive or bundle itself is addressed. A closing '!' with
    // nothing after it, as in «cvarch:x!», ends here as well.
    if (innerRest.empty()) {
        // The inner parse consumed the whole inner text, tail included: nothing is left over.
        rest = String();
        return ResourceAddressString(scheme, String(), fileAddress);
    }
    const ResourceAddress* container =
        ResourceAddressTable::Intern(ResourceAddress(scheme, Symbol::EmptySymbol, fileAddress));
    const View member = SplitMember(View(innerRest.data(), innerRest.length()), rest);
    return Make(scheme, member, container);
}

// "winexe:": the head after the ':' is the executable's path, the tail names the member.
ResourceAddressString ExecutableRule(View path, View tail, String& rest) {
    // An empty tail addresses the executable itself; rest needs no change, as Parse has already
    // set it to that same tail.
    if (tail.empty()) {
        return Make(eResourceScheme_WinExe, path, nullptr);
    }
    const ResourceAddress* executable = InternPlace(eResourceScheme_WinExe, path);
    // «winexe:/a/b.exe!r!s» gives the name «r» under the executable «/a/b.exe» and hands back «s».
    // The path is used as written apart from the turned backslashes; it is not brought into
    // canonical directory form.
    const View member = SplitMember(tail, rest);
    return Make(eResourceScheme_WinExe, member, executable);
}

ResourceAddressString Parse(View text, int32_t defaultScheme, String& rest, int32_t depth) {
    // Cleared first so that the early returns below hand back nothing. For the same reason text
    // must not view rest's own characters.
    rest = String();
    if (text.empty()) {
        return Empty();
    }
    const size_t firstBang = text.find('!');
    const size_t firstColon = text.find(':');
    const bool hadSlash = text.find('/') != kNone;
    // A leading backslash marks a path, so «\a» goes on and becomes the file «a» under «///»,
    // while «a\b» is one plain name.
    if (firstBang == kNone && firstColon == kNone && !hadSlash && text.front() != '\\') {
        // A plain name; its backslashes are kept.
        return WithDefaultScheme(defaultScheme, text);
    }

    // Turning '\' into '/' keeps every other character in place, so the positions found
    // above still hold.
    String slashed = ToText(text);
    for (uint64_t i = 0; i < slashed.length(); ++i) {
        if (slashed[i] == '\\') {
            slashed[i] = '/';
        }
    }
    // The views from here on point into slashed, a local, so slashed must not change any more, and
    // the rules copy whatever they return.
    const View whole(slashed.data(), slashed.length());
    const View head = whole.substr(0, firstBang);
    const View tail = firstBang == kNone ? View() : whole.substr(firstBang + 1);
    // Rules that read further replace this value, but a rule that refuses the text can leave it
    // set: «locator:a*!b» gives the empty address with rest «b». Callers should look at the scheme
    // before using rest, as ContainerRule does.
    rest = ToText(tail);

    // In «pack!file:x» the ':' comes after the '!', so «pack» takes the default scheme and rest is
    // «file:x».
    if (firstColon == kNone || (firstBang != kNone && firstColon > firstBang)) {
        // No scheme in the head (a ':' after the '!' belongs to the tail): a name, or a path.
        if (!head.empty() && head.front() != '/' && !hadSlash) {
            return IsValidResourceName(head) ? WithDefaultScheme(defaultScheme, head) : Empty();
        }
        return PathRule(head);
    }
    // Refuses «:x», «name:» and «file:!x». It also guarantees that after is not empty, which the
    // front() call below relies on.
    if (firstColon == 0 || firstColon + 1 == head.size()) {
        return Empty();
    }

    const View after = head.substr(firstColon + 1);
    const int32_t scheme = FindResourceScheme(head.substr(0, firstColon));
    switch (scheme) {
    case eResourceScheme_None:
        if (after.front() == '/') {
            // The drive rule reads the whole text, '!' parts included.
            rest = String();
            return DriveRule(whole);
        }
        // An unknown word before the ':' is no error: «foo:bar» as a whole becomes a name in the
        // default scheme. Followed by a slash, as in «foo:/x», the word is read as a drive
        // instead.
        return WithDefaultScheme(defaultScheme, head);
    case eResourceScheme_Locator:
    case eResourceScheme_CVCache:
    case eResourceScheme_PS3Save:
    case eResourceScheme_Memory: {
        // «cvcache:///» leaves no name: the empty address.
        const View name = StripLeadingSlashes(after);
        // Leading slashes are dropped, but one inside the name is refused: «locator:/a» names «a»,
        // while «locator:a/b» gives the empty address.
        return !name.empty() && IsValidResourceName(name) ? Make(scheme, name, nullptr) : Empty();
    }
    case eResourceScheme_Logical:
        return LogicalRule(after);
    case eResourceScheme_Http:
        // The name keeps its leading «//» and gets no parent; at least one character must follow
        // them. It skips the name check, so '?' and further slashes are accepted.
        return after.size() > 2 && after.substr(0, 2) == "//" ? Make(scheme, after, nullptr) : Empty();
    case eResourceScheme_File:
        return FileRule(after);
    case eResourceScheme_CVArch:
    case eResourceScheme_Bundle:
        // Passes the text beyond the first '!' too, not just head, because the inner parse has to
        // do its own split there.
        return ContainerRule(scheme, whole.substr(firstColon + 1), rest, depth);
    case eResourceScheme_WinExe:
        return ExecutableRule(after, tail, rest);
    default:
        return Empty();
    }
}

// Building a view from a null pointer is undefined, so null becomes empty text, which parses to
// the empty address.
View ZeroTerminated(const char* text) {
    return text != nullptr ? View(text) : View();
}

ResourceAddressString ParseDroppingRest(View text, int32_t defaultScheme) {
    String rest;
    return ParseResourceAddress(text, defaultScheme, rest);
}

} // namespace

// Built on the first call, which C++ makes safe across threads, and usable while other statics are
// still being initialised.
const ResourceAddressString& ResourceAddressString::EmptyAddressString() {
    static const ResourceAddressString sEmpty;
    return sEmpty;
}

ResourceAddressString::ResourceAddressString(const String& text)
    : ResourceAddressString(text, eResourceScheme_Locator) {}

ResourceAddressString::ResourceAddressString(const char* text)
    : ResourceAddressString(text, eResourceScheme_Locator) {}

ResourceAddressString::ResourceAddressString(const String& text, int32_t defaultScheme)
    : ResourceAddressString(ParseDroppingRest(ZeroTerminated(text.c_str()), defaultScheme)) {}

ResourceAddressString::ResourceAddressString(const char* text, int32_t defaultScheme)
    : ResourceAddressString(ParseDroppingRest(ZeroTerminated(text), defaultScheme)) {}

String ResourceAddressString::GetResourceName() const {
    if (IsSelfContainedResourceScheme(mScheme) || mpParent != nullptr) {
        return mName;
    }
    return String();
}

// Prints hashes even though the name text is at hand, so the output matches that of the hashed
// address.
String ResourceAddressString::ToString() const {
    ResourceAddress hashed;
    hashed.InitFromAddressString(*this);
    return hashed.ToString();
}

ResourceAddressString ParseResourceAddress(std::string_view text, int32_t defaultScheme, String& rest) {
    return Parse(text, defaultScheme, rest, 0);
}

// «/a//b/» becomes «///a/b/» and «a//b/» becomes «//a/b/». Runs of slashes shrink to one, but a
// missing closing slash is not added, so callers pass text that ends in one or is empty.
String CanonicalDirectoryText(std::string_view path) {
    String out(!path.empty() && path.front() == '/' ? "///" : "//");
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        // The last run may have no slash after it; min then turns npos into the end of the text,
        // which also ends the loop.
        const size_t runEnd = std::min(path.find('/', i), path.size());
        out.Append(path.data() + i, runEnd - i);
        if (runEnd < path.size()) {
            out.Append('/');
        }
        i = runEnd;
    }
    // The length is still 2 only for an empty path, which thus gives «///», the same text as «/».
    if (out.length() == 2) {
        out.Append('/');
    }
    return out;
}

void ResourceAddressString::Validate() const {
    ENGINE_VALIDATE_CHECK(mpParent == nullptr || ResourceAddressTable::Contains(mpParent),
                          "an address's parent is null or interned");
    // The upper bound is kResourceSchemeCount - 1 written out, so adding a scheme means raising it
    // here as well.
    ENGINE_VALIDATE_CHECK(mScheme >= 0 && mScheme <= 10, "a scheme is 0 to 10");
    ENGINE_VALIDATE_CHECK(mScheme != 0 || (mName.empty() && mpParent == nullptr),
                          "the empty address is the only one of scheme 0");
}
