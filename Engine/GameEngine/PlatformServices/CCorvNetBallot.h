// CCorvNetBallot and CCorvNetBallotChoice: a ballot of choices as game code builds it and as the
// client keeps the one posted last. A ballot owns its choices, in the order they were added; a
// choice holds text fields in byte-wise ascending order of their names.
//
// Invariant: a field, once set, keeps its first value.
//
// Threads: owner thread of the client only.
#pragma once

#include "GameEngine/PlatformServices/ICorvNet.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CCorvNetBallotChoice final : public ICorvNetBallotChoice {
public:
    bool SetField(const char* name, const char* value) override;
    // A copy of the field's text; empty when there is none.
    std::string GetField(const char* name) const;
    const std::map<std::string, std::string>& GetFields() const { return mFields; }

private:
    std::map<std::string, std::string> mFields;
};

class CCorvNetBallot final : public ICorvNetBallot {
public:
    explicit CCorvNetBallot(std::string id) : mId(std::move(id)) {}
    // Destroys the choices from the last to the first.
    ~CCorvNetBallot() override;

    ICorvNetBallotChoice* AddChoice() override;

    const std::string& GetId() const { return mId; }
    int32_t GetChoiceCount() const { return static_cast<int32_t>(mChoices.size()); }
    const CCorvNetBallotChoice& GetChoice(int32_t index) const {
        return *mChoices[static_cast<size_t>(index)];
    }

private:
    std::string mId;
    std::vector<std::unique_ptr<CCorvNetBallotChoice>> mChoices;
};
