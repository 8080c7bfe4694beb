/*
 * Builds a ballot as a list of choices, each a map of text fields filled in through the interface
 * pointer that AddChoice hands out.
 */
#include "GameEngine/PlatformServices/CCorvNetBallot.h"

bool CCorvNetBallotChoice::SetField(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) {
        return false;
    }
    // emplace leaves an existing entry alone, so a second value for the same name answers false.
    return mFields.emplace(name, value).second;
}

std::string CCorvNetBallotChoice::GetField(const char* name) const {
    if (name == nullptr) {
        return std::string();
    }
    const auto it = mFields.find(name);
    return it != mFields.end() ? it->second : std::string();
}

CCorvNetBallot::~CCorvNetBallot() {
    // Popping fixes the order, which the vector's own destructor does not promise.
    while (!mChoices.empty()) {
        mChoices.pop_back();
    }
}

ICorvNetBallotChoice* CCorvNetBallot::AddChoice() {
    mChoices.push_back(std::make_unique<CCorvNetBallotChoice>());
    // The choice is a heap object of its own, so this pointer stays valid when the vector grows.
    return mChoices.back().get();
}
