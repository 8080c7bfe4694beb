// What the client does with each received message, the operations that post and close votes,
// and the JSON texts it builds for game code. The client's life and threads are in
// CCorvNetCore.cpp.
#include "GameEngine/PlatformServices/CCorvNetCore.h"

#include "GameEngine/PlatformServices/CorvNetJson.h"
#include "GameEngine/PlatformServices/CorvNetShared.h"

#include <algorithm>

namespace {

// The properties of a web client as an object of string members.
Json::Value CorvNetPropertyObject(const CCorvNetWebClient& client) {
    Json::Value object(Json::objectValue);
    for (const auto& [name, property] : client.GetProperties()) {
        object[name] = property.mValue;
    }
    return object;
}

bool IsCorvNetEnvelopeMember(std::string_view name) {
    return CorvNetJson::EqualsIgnoringCase(name, "message_type") ||
           CorvNetJson::EqualsIgnoringCase(name, "room_code");
}

} // namespace

// The comparison is exact, letter case included. A message without a room code reads as "invalid",
// so it passes only if the client's own room code is that very text.
bool CCorvNetCore::RoomCodeMatches(const Json::Value& root) const {
    std::string storage;
    return CorvNetJson::ViewMember(root, "room_code", "invalid", storage) == mRoomCode;
}

// Types are matched exactly, and a message with a missing or unlisted type falls through without
// effect. No handler result is reported back.
void CCorvNetCore::Dispatch(const Json::Value& root) {
    std::string storage;
    const std::string_view type = CorvNetJson::ViewMember(root, "message_type", "invalid", storage);
    if (type == "cp_webclient_connect_room") {
        OnWebClientConnectRoom(root);
    } else if (type == "cp_webclient_feedback") {
        OnWebClientFeedback(root);
    } else if (type == "cp_webclient_disconnect") {
        OnWebClientDisconnect(root);
    } else if (type == "cp_webclient_vote") {
        // Votes count only while a ballot is open: once CloseVote has moved the state on, a late
        // vote is dropped here and the web client keeps its earlier properties.
        if (GetState() == eState_Voting) {
            OnWebClientVote(root);
        }
    } else if (type == "cp_request_corvnet_state") {
        OnRequestState();
    } else if (type == "cp_server_webclient_count") {
        OnWebClientCount(root);
    } else if (type == "cp_server_feedback_totals") {
        OnFeedbackTotals(root);
    } else if (type == "cp_server_vote_totals") {
        OnVoteTotals(root);
    }
}

// Adds a web client under its uuid, with every member of the message that has a text form, apart
// from the envelope, as a fixed property. Later feedback, votes and SetProperty calls therefore
// cannot change what it joined with.
void CCorvNetCore::OnWebClientConnectRoom(const Json::Value& root) {
    if (!RoomCodeMatches(root)) {
        return;
    }
    const std::string uuid = CorvNetJson::ReadMember(root, "uuid", "Invalid");
    // A missing uuid reads as "Invalid" and is refused, so nothing is stored here under the
    // default that the other handlers look up. A repeated join is ignored too: the first entry and
    // its properties stay, and the listener is not called again.
    if (uuid == "Invalid" || FindWebClientByUuid(uuid.c_str()) != nullptr || mWebClients.count(uuid) != 0) {
        return;
    }
    auto client = std::make_unique<CCorvNetWebClient>();
    for (auto it = root.begin(), end = root.end(); it != end; ++it) {
        const std::string name = it.name();
        std::string text;
        if (IsCorvNetEnvelopeMember(name) || !CorvNetJson::ToText(*it, text)) {
            continue;
        }
        client->SetPropertyOfKind(name.c_str(), text.c_str(), ICorvNetWebClient::eKind_Fixed);
    }
    CCorvNetWebClient* added = client.get();
    mWebClients.emplace(uuid, std::move(client));
    mbListDirty = true;
    // The listener is called after the insertion, so from inside the call it can already find the
    // web client by uuid, name or index.
    if (mpListener != nullptr) {
        mpListener->OnWebClientConnected(added);
    }
}

// Treats each member as an amount to add to the property of that name, not as its new value. A
// name that is a fixed property is left alone, because SetPropertyOfKind refuses it.
void CCorvNetCore::OnWebClientFeedback(const Json::Value& root) {
    if (!RoomCodeMatches(root)) {
        return;
    }
    const std::string uuid = CorvNetJson::ReadMember(root, "uuid", "Invalid");
    // The table holds nothing but CCorvNetWebClient objects, which makes the downcast valid. This
    // lookup also sets mLastError, unlike the direct table searches in the disconnect and vote
    // handlers.
    CCorvNetWebClient* client = static_cast<CCorvNetWebClient*>(FindWebClientByUuid(uuid.c_str()));
    if (client == nullptr) {
        return;
    }
    for (auto it = root.begin(), end = root.end(); it != end; ++it) {
        const std::string name = it.name();
        std::string text;
        if (IsCorvNetEnvelopeMember(name) || CorvNetJson::EqualsIgnoringCase(name, "uuid") ||
            !CorvNetJson::ToText(*it, text)) {
            continue;
        }
        const CCorvNetWebClient::Property* current = client->FindProperty(name);
        // A property not yet present starts from 0: a stored "3" and a received "2" give "5", a
        // first "2" gives "2". The sum is formed in 64 bits so that it cannot overflow before
        // Saturate narrows it.
        const int64_t base = current != nullptr ? CorvNetJson::ToInt(current->mValue) : 0;
        const int32_t sum = CorvNetJson::Saturate(base + CorvNetJson::ToInt(text));
        client->SetPropertyOfKind(name.c_str(), CorvNetJson::FromInt(sum).c_str(),
                                  ICorvNetWebClient::eKind_Feedback);
    }
    if (mpListener != nullptr) {
        mpListener->OnWebClientFeedback(client);
    }
}

void CCorvNetCore::OnWebClientDisconnect(const Json::Value& root) {
    if (!RoomCodeMatches(root)) {
        return;
    }
    std::string storage;
    const auto it = mWebClients.find(CorvNetJson::ViewMember(root, "uuid", "Invalid", storage));
    if (it == mWebClients.end()) {
        return;
    }
    // The listener comes before the erase because the erase destroys the web client. The pointer
    // it receives is valid during the call and must not be kept afterwards.
    if (mpListener != nullptr) {
        mpListener->OnWebClientDisconnected(it->second.get());
    }
    mWebClients.erase(it);
    mbListDirty = true;
}

// Stores the vote as properties of the web client, where GetVoteResultsJson later finds them. A
// further vote overwrites the properties it names and leaves the others, so a web client has one
// current vote rather than a history.
void CCorvNetCore::OnWebClientVote(const Json::Value& root) {
    if (!RoomCodeMatches(root)) {
        return;
    }
    std::string storage;
    const auto found = mWebClients.find(CorvNetJson::ViewMember(root, "uuid", "Invalid", storage));
    if (found == mWebClients.end()) {
        return;
    }
    CCorvNetWebClient& client = *found->second;
    // Vote members must be strings; null removes the property, anything else is skipped.
    for (auto it = root.begin(), end = root.end(); it != end; ++it) {
        const char* nameEnd = nullptr;
        // The name is taken as a pointer range into the message, which saves a string copy per
        // member. The views stay valid because root is not changed in the loop, and
        // SetPropertyOfKind copies what it keeps.
        const char* nameBegin = it.memberName(&nameEnd);
        const std::string_view name(nameBegin, static_cast<size_t>(nameEnd - nameBegin));
        std::string_view value;
        if (IsCorvNetEnvelopeMember(name)) {
            continue;
        }
        if (CorvNetJson::ViewString(*it, value)) {
            client.SetPropertyOfKind(name, &value, ICorvNetWebClient::eKind_Vote);
        } else if (it->isNull()) {
            // Removal ignores the kind passed: a null member also removes a feedback or game
            // property of that name. Only fixed ones withstand it.
            client.SetPropertyOfKind(name, nullptr, ICorvNetWebClient::eKind_Vote);
        }
    }
    mbListDirty = true;
    if (mpListener != nullptr) {
        mpListener->OnWebClientVote(&client);
    }
}

// Answers without checking a room code, since the reply carries the client's own. The paused flag
// travels as the text "true" or "false", not as a JSON boolean.
void CCorvNetCore::OnRequestState() {
    Json::Value message(Json::objectValue);
    message["message_type"] = "cp_corvnet_state";
    message["paused"] = mbPaused ? "true" : "false";
    message["room_code"] = mRoomCode;
    message["state"] = GetStateName();
    SendMessage(message);
}

// Keeps the server's figure for the size of the audience. It is separate from the table that
// GetWebClientCount measures and appears only in the web-client list text.
void CCorvNetCore::OnWebClientCount(const Json::Value& root) {
    if (!RoomCodeMatches(root)) {
        return;
    }
    const std::string count = CorvNetJson::ReadMember(root, "count", "Invalid");
    if (count == "Invalid") {
        return;
    }
    mWebClientCount = static_cast<uint32_t>(CorvNetJson::ToInt(count));
    mbListDirty = true;
}

// The figures are running totals from the server: they replace the stored ones and are not added
// to them.
void CCorvNetCore::OnFeedbackTotals(const Json::Value& root) {
    if (!RoomCodeMatches(root)) {
        return;
    }
    const std::string up = CorvNetJson::ReadMember(root, "thumbsup", "Invalid");
    const std::string down = CorvNetJson::ReadMember(root, "thumbsdown", "Invalid");
    if (up == "Invalid" && down == "Invalid") {
        return;
    }
    mThumbsUpTotal = static_cast<uint32_t>(CorvNetJson::ToInt(up));
    mThumbsDownTotal = static_cast<uint32_t>(CorvNetJson::ToInt(down));
    mbListDirty = true;
}

// Accepts totals for the current ballot in any state in which messages are dispatched, so figures
// that arrive after CloseVote still reach the results. The ballot id check keeps out totals of an
// earlier ballot.
void CCorvNetCore::OnVoteTotals(const Json::Value& root) {
    const std::string roomCode = CorvNetJson::ReadMember(root, "room_code", "invalid");
    const std::string ballotId = CorvNetJson::ReadMember(root, "ballotid", "invalid");
    if (!mpCurrentBallot || roomCode == "invalid" || ballotId == "invalid" || roomCode != mRoomCode ||
        ballotId != mpCurrentBallot->GetId()) {
        return;
    }
    // Each message is a full set. With {1: 4, 2: 7} stored, a message listing only id 1 with count
    // 5 leaves {1: 5}. One without a choices array leaves the table empty, and when an id is
    // repeated the last count wins.
    mVoteTotals.clear();
    const Json::Value* choices = CorvNetJson::FindMember(root, "choices");
    if (choices != nullptr && choices->isArray()) {
        for (const Json::Value& element : *choices) {
            const std::string id = CorvNetJson::ReadMember(element, "id", "invalid");
            const std::string count = CorvNetJson::ReadMember(element, "count", "invalid");
            if (id != "invalid" && count != "invalid") {
                mVoteTotals[CorvNetJson::ToInt(id)] = CorvNetJson::ToInt(count);
            }
        }
    }
    mbListDirty = true;
}

void CCorvNetCore::ClearVotes() {
    for (auto& [uuid, client] : mWebClients) {
        client->SetPropertyOfKind("vote", nullptr, ICorvNetWebClient::eKind_Vote);
    }
}

int32_t CCorvNetCore::GetWebClientCount() {
    return static_cast<int32_t>(std::min<size_t>(mWebClients.size(), INT32_MAX));
}

// Indexes follow uuid order, so a join or a departure can shift them, while the returned pointer
// stays good until that web client is removed. Each call walks the map from its start, so a loop
// over all indexes costs quadratic time.
ICorvNetWebClient* CCorvNetCore::GetWebClientByIndex(int32_t index) {
    if (index < 0 || index >= GetWebClientCount()) {
        mLastError = eError_BadArgument;
        return nullptr;
    }
    mLastError = eError_None;
    return std::next(mWebClients.begin(), index)->second.get();
}

ICorvNetWebClient* CCorvNetCore::FindWebClientByUuid(const char* uuid) {
    const auto it = uuid != nullptr ? mWebClients.find(uuid) : mWebClients.end();
    if (it == mWebClients.end()) {
        mLastError = eError_NoSuchClient;
        return nullptr;
    }
    mLastError = eError_None;
    return it->second.get();
}

// Names need not be unique: with duplicates, the web client whose uuid sorts first is returned.
// The name must match exactly.
ICorvNetWebClient* CCorvNetCore::FindWebClientByName(const char* name) {
    if (name == nullptr) {
        mLastError = eError_BadArgument;
        return nullptr;
    }
    for (auto& [uuid, client] : mWebClients) {
        const CCorvNetWebClient::Property* property = client->FindProperty("name");
        if (property != nullptr && property->mValue == name) {
            mLastError = eError_None;
            return client.get();
        }
    }
    mLastError = eError_NoSuchClient;
    return nullptr;
}

// The caller owns the ballot until it hands it to DestroyBallot. The client keeps no pointer to
// it, not even after PostChoices.
ICorvNetBallot* CCorvNetCore::CreateBallot(const char* ballotId) {
    return new CCorvNetBallot(ballotId != nullptr ? ballotId : "");
}

void CCorvNetCore::DestroyBallot(ICorvNetBallot* ballot) {
    delete ballot;
}

CCorvNetBallot* CCorvNetCore::ParseBallot(const std::string& text) {
    Json::Value root;
    if (!CorvNetJson::ParseObject(text.data(), text.size(), root)) {
        return nullptr;
    }
    const std::string ballotId = CorvNetJson::ReadMember(root, "ballotid", "invalid");
    // All three members must be present and the type must fit. The room code is only required to
    // exist; it is not compared with the client's, which this static function cannot see.
    if (ballotId == "invalid" ||
        CorvNetJson::ReadMember(root, "message_type", "invalid") != "cp_gameclient_postchoices" ||
        CorvNetJson::ReadMember(root, "room_code", "invalid") == "invalid") {
        return nullptr;
    }
    auto ballot = std::make_unique<CCorvNetBallot>(ballotId);
    const Json::Value* choices = CorvNetJson::FindMember(root, "choices");
    if (choices != nullptr && choices->isArray()) {
        for (const Json::Value& element : *choices) {
            // The choice is added before the element is examined, so positions match the array:
            // [null, {"id": "2"}] gives two choices, the first without fields and the second at
            // index 1.
            ICorvNetBallotChoice* choice = ballot->AddChoice();
            if (!element.isObject()) {
                continue;
            }
            // Fields must be strings; anything else (null included) sets none.
            for (auto it = element.begin(), end = element.end(); it != end; ++it) {
                if (it->isString()) {
                    choice->SetField(it.name().c_str(), it->asString().c_str());
                }
            }
        }
    }
    return ballot.release();
}

// A null ballot is reported first, whatever the state, then a vote already running, then an
// inactive connection. On these failures nothing is sent and the current ballot stays.
bool CCorvNetCore::PostChoices(ICorvNetBallot* ballot) {
    const int32_t state = GetState();
    if (ballot == nullptr) {
        mLastError = eError_BadArgument;
        return false;
    }
    if (state == eState_Voting) {
        mLastError = eError_NotNow;
        return false;
    }
    if (!IsActiveCorvNetState(state)) {
        mLastError = eError_WrongState;
        return false;
    }
    const CCorvNetBallot& source = *static_cast<CCorvNetBallot*>(ballot);
    Json::Value message(Json::objectValue);
    message["ballotid"] = source.GetId();
    if (source.GetChoiceCount() > 0) {
        Json::Value& choices = message["choices"] = Json::Value(Json::arrayValue);
        for (int32_t i = 0; i < source.GetChoiceCount(); ++i) {
            const auto& fields = source.GetChoice(i).GetFields();
            if (fields.empty()) {
                // A choice without fields is written as null, which ParseBallot turns back into a
                // choice without fields, so the indexes survive the round trip.
                choices.append(Json::Value());
                continue;
            }
            Json::Value object(Json::objectValue);
            for (const auto& [name, value] : fields) {
                object[name] = value;
            }
            choices.append(object);
        }
    }
    message["message_type"] = "cp_gameclient_postchoices";
    message["room_code"] = mRoomCode;
    ChangeState(eState_Voting);
    const std::string text = CorvNetJson::Write(message);
    SendLine(text);
    ClearVotes();
    // The current ballot is rebuilt from the text just sent, which makes it independent of the
    // caller's object: that one may be changed or destroyed at once.
    mpCurrentBallot.reset(ParseBallot(text));
    mVoteTotals.clear();
    mbListDirty = true;
    return true;
}

// Sends the caller's text as given, so members that ParseBallot does not read still reach the
// server. The parse decides whether the text is accepted and supplies the ballot for the results.
bool CCorvNetCore::PostChoicesJson(const char* message) {
    if (!IsActiveCorvNetState(GetState())) {
        mLastError = eError_WrongState;
        return false;
    }
    const std::string text = message != nullptr ? message : "";
    mpCurrentBallot.reset(ParseBallot(text));
    if (!mpCurrentBallot) {
        return false;
    }
    ClearVotes();
    ChangeState(eState_Voting);
    SendLine(text);
    mVoteTotals.clear();
    mbListDirty = true;
    return true;
}

bool CCorvNetCore::CloseVote() {
    const int32_t state = GetState();
    if (state == eState_Voting) {
        Json::Value message(Json::objectValue);
        message["message_type"] = "cp_gameclient_closevote";
        message["room_code"] = mRoomCode;
        SendMessage(message);
        // The ballot and its totals are kept, so GetVoteResultsJson goes on reporting the closed
        // vote until another ballot is posted.
        mpShared->ChangeStateFrom(state, mbInEpisode ? eState_InEpisode : eState_Connected, eReason_None);
        return true;
    }
    mLastError = IsActiveCorvNetState(state) ? eError_NotNow : eError_WrongState;
    return false;
}

// Returns the cached text until mbListDirty is set again. With 60 web clients in the table and a
// server count of 2000, "count" is 2000 and "players" holds 51 entries; an empty table leaves
// "players" out.
std::string CCorvNetCore::GetWebClientListJson() {
    if (mbListDirty) {
        Json::Value list(Json::objectValue);
        list["count"] = Json::UInt(mWebClientCount);
        list["message_type"] = "corvnet_webclient_list";
        if (!mWebClients.empty()) {
            // The first 51 web clients in uuid order.
            constexpr size_t kListedWebClients = 51;
            Json::Value& players = list["players"] = Json::Value(Json::arrayValue);
            for (const auto& [uuid, client] : mWebClients) {
                if (players.size() >= kListedWebClients) {
                    break;
                }
                players.append(CorvNetPropertyObject(*client));
            }
        }
        list["room_code"] = mRoomCode;
        Json::Value& totals = list["totals"] = Json::Value(Json::objectValue);
        totals["thumbsdown"] = Json::UInt(mThumbsDownTotal);
        totals["thumbsup"] = Json::UInt(mThumbsUpTotal);
        list["usetotals"] = "true";
        mWebClientListCache = CorvNetJson::Write(list);
        mbListDirty = false;
    }
    return mWebClientListCache;
}

// Joins three sources: the choices of the current ballot, the web clients in the table whose "id"
// equals a choice's id, and the server's totals. The text is built anew on each call.
std::string CCorvNetCore::GetVoteResultsJson() {
    if (!mpCurrentBallot) {
        return std::string();
    }
    const CCorvNetBallot& ballot = *mpCurrentBallot;
    Json::Value results(Json::objectValue);
    results["ballotid"] = ballot.GetId();
    int64_t denominator = 0;
    if (ballot.GetChoiceCount() > 0) {
        Json::Value& choices = results["choices"] = Json::Value(Json::arrayValue);
        for (int32_t i = 0; i < ballot.GetChoiceCount(); ++i) {
            const std::string id = ballot.GetChoice(i).GetField("id");
            Json::Value choice(Json::objectValue);
            Json::Value& players = choice["players"] = Json::Value(Json::arrayValue);
            for (const auto& [uuid, client] : mWebClients) {
                // Web clients are matched by the text of the id, whereas the totals below are
                // looked up by the id read as an integer.
                if (client->GetProperty("id") == id) {
                    players.append(CorvNetPropertyObject(*client));
                }
            }
            const auto total = mVoteTotals.find(CorvNetJson::ToInt(id));
            // The larger figure wins, because the table and the server may know of different
            // numbers of voters. With 3 matching web clients and a total of 40 the count is 40;
            // with 5 and no total it is 5; the denominator for both is 45.
            const int64_t count =
                std::max<int64_t>(players.size(), total != mVoteTotals.end() ? total->second : 0);
            choice["count"] = Json::Int(CorvNetJson::Saturate(count));
            choice["id"] = id;
            denominator += count;
            choices.append(choice);
        }
    }
    results["denominator"] = Json::Int(CorvNetJson::Saturate(denominator));
    results["message_type"] = "cp_webclient_vote";
    results["room_code"] = mRoomCode;
    if (!mWebClients.empty()) {
        // Everyone in the table is listed here, voter or not, without the limit that
        // GetWebClientListJson applies.
        Json::Value& roomPlayers = results["roomplayers"] = Json::Value(Json::arrayValue);
        for (const auto& [uuid, client] : mWebClients) {
            roomPlayers.append(CorvNetPropertyObject(*client));
        }
        // The walk went through the table as GetWebClientByIndex does, and leaves its code.
        mLastError = eError_None;
    }
    return CorvNetJson::Write(results);
}
