/*
 * Gives shader image slots GL image units in order of first use and rewrites GLSL image bindings
 * to match. UnitOf and Rewrite assign from one shared map, so a slot keeps its unit from one
 * shader to the next, while FindUnit only looks. mLock guards the map.
 */
#include "GLImageUnitMap.h"

#include <regex>

void GLImageUnitMap::SetUnitCount(uint32_t units) {
    std::lock_guard<std::mutex> lock(mLock);
    mUnitCount = units;
}

int32_t GLImageUnitMap::UnitOf(uint32_t slot) {
    std::lock_guard<std::mutex> lock(mLock);
    return UnitOfLocked(slot);
}

int32_t GLImageUnitMap::FindUnit(uint32_t slot) {
    std::lock_guard<std::mutex> lock(mLock);
    return slot < kSlots && mbAssigned[slot] ? mUnits[slot] : -1;
}

// The caller must hold mLock, which Rewrite keeps for its whole pass. Slots 5 and then 2, asked
// for first, get units 0 and 1.
int32_t GLImageUnitMap::UnitOfLocked(uint32_t slot) {
    if (slot >= kSlots) {
        return -1;
    }
    if (!mbAssigned[slot]) {
        if (mUsed >= mUnitCount) {
            return -1;
        }
        mUnits[slot] = static_cast<int16_t>(mUsed++);
        mbAssigned[slot] = true;
    }
    return mUnits[slot];
}

bool GLImageUnitMap::Rewrite(std::string& source, std::string& whyNot) {
    if (source.find("image") == std::string::npos) {
        return true;
    }
    // The layout's parentheses, then the declaration up to its image type; the binding's
    // number is found inside the parentheses.
    static const std::regex declaration(
        R"(layout\s*\(([^)]*)\)(\s*(?:\w+\s+)*uniform\s+(?:\w+\s+)*[iu]?image\w*\s+\w+\s*;))");
    static const std::regex binding(R"(binding\s*=\s*(\d+))");
    std::lock_guard<std::mutex> lock(mLock);
    std::string out;
    out.reserve(source.size());
    auto last = source.cbegin();
    for (auto it = std::sregex_iterator(source.begin(), source.end(), declaration);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        const std::string qualifiers = match[1];
        std::smatch number;
        if (!std::regex_search(qualifiers, number, binding)) {
            // last is not moved, so this declaration is copied unchanged with the next piece.
            continue; // no binding: the shader sets none, nothing to move
        }
        // Three digits at most name a slot; longer numbers are past them all.
        const std::string digits = number[1].str();
        // The length limit also keeps std::stoul from throwing on overflow; kSlots makes
        // UnitOfLocked return -1.
        const uint32_t slot = digits.size() <= 3 ? static_cast<uint32_t>(std::stoul(digits)) : kSlots;
        const int32_t unit = UnitOfLocked(slot);
        if (unit < 0) {
            whyNot = "image binding " + number[1].str() + " gets no image unit (" +
                     std::to_string(mUnitCount) + " units, " + std::to_string(mUsed) + " taken)";
            // source is still untouched, but units given to earlier declarations stay taken.
            return false;
        }
        out.append(last, match[0].first);
        out += "layout(";
        out += number.prefix().str();
        // With slot 5 on unit 0, "rgba8, binding = 5" becomes "rgba8, binding = 0".
        out += "binding = " + std::to_string(unit);
        out += number.suffix().str();
        out += ")";
        out += match[2].str();
        last = match[0].second;
    }
    out.append(last, source.cend());
    source.swap(out);
    return true;
}
