// Acting commands: the grammar's parses as a table against a hand-made world (an actor table
// standing in for the project's agent map, agents in a scene, style guides with an override),
// the parameter getters, start and stop pairing with stop resolution, the sorted sequence and its
// filter, the length bound of a command text, the language code's parameter-command hook, and
// the fuzz corpus replayed.
#include "GameEngine/Chore/Acting/ActingCommandSequence.h"
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "GameEngine/Chore/Acting/ActingCommandFuzzCheck.h"
#include "GameEngine/Chore/Acting/ActingCommandHooks.h"
#include "GameEngine/Chore/Acting/ActingCommandParser.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Localization/LineLength.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Support/FuzzCorpus.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace acting_test {
namespace {

using Context = ActingCommandSequence::Context;
using Params = std::map<std::string, std::string>;

// The hand-made world the hooks answer from.
struct World {
    // Actor to agent, matched ignoring case (the agent map's actor column).
    std::vector<std::pair<std::string, std::string>> mActors;
    // Agent to style guide name and body style guide name.
    std::map<std::string, std::pair<std::string, std::string>> mGuides;
    // Guide name to the name of its stand-in ("" for none).
    std::map<std::string, std::string> mOverrides;
};
// The hooks are plain function pointers without a context argument, so they reach the world
// through this global. SetUp points it at the fixture's member and TearDown clears it.
World* gWorld = nullptr;
// Calls of the agent-map hook: one for every word or word group the parser classifies while
// the map is in use (the actor test), and one more for each that reaches the palette-class test.
int gAgentForActorCalls = 0;

// An empty actor table counts as no map, so the answer is false both without a world and with a
// world that has no actors.
bool WorldMapInUse() {
    return gWorld != nullptr && !gWorld->mActors.empty();
}

// The first entry that matches ignoring case wins, and an empty string means that the word is no
// actor. The call is counted before the search, so misses count too.
String WorldAgentForActor(const String& actor) {
    ++gAgentForActorCalls;
    for (const auto& [name, agent] : gWorld->mActors) {
        if (actor.IsEqualNoCase(String(name.c_str()))) {
            return String(agent.c_str());
        }
    }
    return String();
}

// The handle is empty in two cases: the agent has no entry, or its entry has an empty name, as the
// plain guide of RobertBody has.
Handle<StyleGuide> WorldGuide(const String& agent, bool body) {
    auto found = gWorld->mGuides.find(agent.c_str());
    if (found == gWorld->mGuides.end()) {
        return Handle<StyleGuide>();
    }
    const std::string& name = body ? found->second.second : found->second.first;
    return name.empty() ? Handle<StyleGuide>() : Handle<StyleGuide>(Symbol(name.c_str()));
}

Handle<StyleGuide> WorldStyleGuide(const String& agent) {
    return WorldGuide(agent, false);
}

Handle<StyleGuide> WorldBodyStyleGuide(const String& agent) {
    return WorldGuide(agent, true);
}

Handle<StyleGuide> WorldOverride(const Handle<StyleGuide>& guide) {
    for (const auto& [from, to] : gWorld->mOverrides) {
        if (!to.empty() && guide.GetNameValue() == Symbol(from.c_str()).GetCRC()) {
            return Handle<StyleGuide>(Symbol(to.c_str()));
        }
    }
    return Handle<StyleGuide>();
}

// Installs the hand-made world behind the hooks and creates the agents that a look can name. The
// hooks read mWorld in place, so a test may change it between parses without installing anything
// again.
class ActingCommandTest : public ActingFixture {
protected:
    void SetUp() override {
        ActingFixture::SetUp();
        // bob-body is an actor in its own right. The body-slouch rows expect the style name
        // BOB-body, which matches it when case is ignored.
        mWorld.mActors = {{"bob", "Robert"}, {"sue", "Susan"}, {"bob-body", "RobertBody"}};
        // Susan has no entry, so sue is a known actor without a guide; that is why "sue sad" fails
        // although sad is a class of Robert's guide.
        mWorld.mGuides = {{"Robert", {"robert.style", "robert_body.style"}},
                          {"RobertBody", {"", "robert_body.style"}}};
        gWorld = &mWorld;
        LocalizationHooks::Hooks& localization = LocalizationHooks::Get();
        localization.mpAgentMapInUse = &WorldMapInUse;
        localization.mpAgentForActor = &WorldAgentForActor;
        ActingCommandHooks::Hooks& hooks = ActingCommandHooks::Get();
        hooks.mpGetStyleGuide = &WorldStyleGuide;
        hooks.mpGetBodyStyleGuide = &WorldBodyStyleGuide;
        hooks.mpFindOverride = &WorldOverride;
        // The guides differ on purpose: only robert.style has sad and gloomy, and only
        // stand_in.style has angry, so a parse of one of these words shows which guide was read.
        CacheGuide("robert.style", {{"happy", {}}, {"sad", {"gloomy"}}});
        CacheGuide("robert_body.style", {{"slouch", {}}});
        CacheGuide("stand_in.style", {{"happy", {}}, {"angry", {}}});
        Scene* scene = MakeScene("acting_commands.scene");
        // Agent Smith has a blank in its name, so it can be found only when the parser joins two
        // words into a group.
        for (const char* name : {"Boris", "Agent Smith"}) {
            mAgents.push_back(Agent::Create(String(name), scene, false));
        }
    }
    void TearDown() override {
        for (Agent* agent : mAgents) {
            Agent::Destroy(agent);
        }
        // The hooks are reset before gWorld is cleared, because all of them except WorldMapInUse
        // read through the pointer without testing it.
        LocalizationHooks::Reset();
        ActingCommandHooks::Reset();
        gWorld = nullptr;
        ActingFixture::TearDown();
    }

    // A guide with classes of these names and alternate names, cached under name.
    static void CacheGuide(const char* name,
                           const std::vector<std::pair<const char*, std::vector<const char*>>>& classes) {
        // The guide is handed to the object cache at the end and is not deleted here.
        auto* guide = new StyleGuide();
        for (const auto& [className, alternates] : classes) {
            ActingPaletteClass* added = guide->AddPaletteClass(true);
            added->mName = className;
            for (const char* alternate : alternates) {
                added->GetAlternateNames().Push(String(alternate));
            }
        }
        HandleObjectCache::AddCachedObject(AddressOf(name), guide, Type<StyleGuide>());
    }

    // Copies the parameters into a standard map so that whole sets can be compared and printed by
    // the test library. Going through c_str cuts a value at its first terminator.
    static Params ParamsOf(const Context& context) {
        Params params;
        for (const auto& [key, value] : context.mParams) {
            params[key.c_str()] = value.c_str();
        }
        return params;
    }

    World mWorld;
    std::vector<Agent*> mAgents;
};

// One text with the complete state expected after parsing it. The state is given for failing texts
// too, since a failed parse keeps what it had read: "act" is invalid but leaves the focus on
// eFocus_Act.
struct ParseCase {
    const char* mText;
    const char* mDefaultActor;
    bool mOverride; // robert.style stands in for stand_in.style
    bool mValid;
    const char* mActor;
    // The numbers used in later tables are 0 for an act, 1 for a look and 3 for any focus.
    int32_t mFocus;
    // 0 is a start, which is also the value when no command word was read; 1 is a stop, 2 a pause,
    // 3 a silent line and 4 an alias.
    int32_t mCommand;
    // The whole map is compared, so a parameter stored without being expected fails the row as
    // well.
    Params mParams;
};

// In "bob look at sue" the word bob sets the actor, look the focus and sue the target. Actors read
// from the text are stored in capitals, as BOB and SUE, while a default actor and an agent's name
// keep the spelling they were given in, as "bob" and "boris" do.
TEST_F(ActingCommandTest, ParsesTheGrammarAgainstAgentsActorsAndStyleGuides) {
    constexpr int32_t kAct = Context::eFocus_Act;
    constexpr int32_t kLook = Context::eFocus_Look;
    constexpr int32_t kAny = Context::eFocus_Any;
    // Many rows differ from a neighbour in one point. "slightly happy" passes for BOB and fails
    // without an actor, because a class is looked up in the acting actor's guide. "pause 2" passes
    // and "Pause 2" does not, while "LOOKING" is accepted. "pause 0" stores its time, but "pause
    // 0.00" and "pause 1e-7" are valid and store none.
    const ParseCase cases[] = {
        // Nothing to read, or a word that leaves the machine short of an accepting state.
        {"", "BOB", false, false, "BOB", kAny, 0, {}},
        {" ,, ", "", false, false, "", kAny, 0, {}},
        {"bob", "", false, false, "BOB", kAny, 0, {}},
        {"act", "BOB", false, false, "BOB", kAct, 0, {}},
        {"slightly", "BOB", false, false, "BOB", kAny, 0, {{"natlangmod", "slightly"}}},
        {"2", "", false, false, "", kAny, 0, {}},
        // Looking: at agents, actors, the camera, multi-word agent names.
        {"look", "", false, true, "", kLook, 0, {}},
        {"look at", "", false, false, "", kLook, 0, {}},
        {"look at Boris", "", false, true, "", kLook, 0, {{"looktarget", "Boris"}}},
        {"look cam", "", false, true, "", kLook, 0, {{"looktarget", "cam"}}},
        {"look Cam", "", false, true, "", kLook, 0, {}},
        {"look at Agent Smith", "", false, true, "", kLook, 0, {{"looktarget", "Agent Smith"}}},
        // "Agent" waits alone and as "Agent Agent"; "Smith" completes the later group.
        {"look at Agent Agent Smith", "", false, true, "", kLook, 0, {{"looktarget", "Agent Smith"}}},
        {"bob look at sue", "", false, true, "BOB", kLook, 0, {{"looktarget", "SUE"}}},
        {"LOOKING towards boris", "", false, true, "", kLook, 0, {{"looktarget", "boris"}}},
        {"LookAtMe", "", false, true, "", kLook, 0, {}},
        {"lookat", "", false, false, "", kAny, 0, {}},
        {"look at Boris extra", "", false, true, "", kLook, 0, {{"looktarget", "Boris"}}},
        {"look, at,Boris", "", false, true, "", kLook, 0, {{"looktarget", "Boris"}}},
        {"look\tat Boris", "", false, false, "", kAny, 0, {}},
        // Stops.
        {"stop", "", false, true, "", kAny, 1, {}},
        {"stop look", "", false, true, "", kLook, 1, {}},
        {"look stop", "", false, true, "", kLook, 0, {}},
        {"stop look at cam", "", false, true, "", kLook, 1, {{"looktarget", "cam"}}},
        {"stop act very sad",
         "bob",
         false,
         true,
         "bob",
         kAct,
         1,
         {{"natlangmod", "very"}, {"palclass", "sad"}, {"stylename", "bob"}}},
        // Pauses, silent lines and aliases.
        {"pause 2", "", false, true, "", kAny, 2, {{"pausetime", "2"}}},
        {"pause", "", false, true, "", kAny, 2, {}},
        {"Pause 2", "", false, false, "", kAny, 0, {}},
        {"pause 0", "", false, true, "", kAny, 2, {{"pausetime", "0"}}},
        {"pause 0.00", "", false, true, "", kAny, 2, {}},
        {"pause 1e-7", "", false, true, "", kAny, 2, {}},
        {"pause -2.5s", "", false, true, "", kAny, 2, {{"pausetime", "-2.5s"}}},
        {"pause nan", "", false, true, "", kAny, 2, {{"pausetime", "nan"}}},
        {"pause ,, 3", "", false, true, "", kAny, 2, {{"pausetime", "3"}}},
        {"pause 2 3", "", false, true, "", kAny, 2, {{"pausetime", "2"}}},
        {"immediately", "", false, true, "", kAny, 2, {{"pausetime", "0"}}},
        {"s 4.5", "", false, true, "", kAny, 3, {{"linelength", "4.5"}}},
        {"silent 4.5", "", false, true, "", kAny, 3, {{"linelength", "4.5"}}},
        {"S 4.5", "", false, true, "", kAny, 3, {{"linelength", "4.5"}}},
        {"Silent 4.5", "", false, false, "", kAny, 0, {}},
        {"alias", "", false, false, "", kAny, 4, {}},
        {"alias 12", "", false, true, "", kAny, 4, {{"aliasid", "12"}}},
        // Palette classes of the acting actor's guide, with modifiers and accents.
        {"slightly happy",
         "BOB",
         false,
         true,
         "BOB",
         kAct,
         0,
         {{"natlangmod", "slightly"}, {"palclass", "happy"}, {"stylename", "BOB"}}},
        {"slightly happy", "", false, false, "", kAny, 0, {{"natlangmod", "slightly"}}},
        {"VERY Happy",
         "bob",
         false,
         true,
         "bob",
         kAct,
         0,
         {{"natlangmod", "very"}, {"palclass", "Happy"}, {"stylename", "bob"}}},
        {"act,happy", "BOB", false, true, "BOB", kAct, 0, {{"palclass", "happy"}, {"stylename", "BOB"}}},
        {"gloomy", "BOB", false, true, "BOB", kAct, 0, {{"palclass", "gloomy"}, {"stylename", "BOB"}}},
        {"sue sad", "BOB", false, false, "SUE", kAny, 0, {}},
        {"slouch", "BOB", false, false, "BOB", kAny, 0, {}},
        {"body-slouch",
         "BOB",
         false,
         true,
         "BOB",
         kAct,
         0,
         {{"palclass", "body-slouch"}, {"stylename", "BOB-body"}}},
        {"BODY-slouch",
         "bob",
         false,
         true,
         "bob",
         kAct,
         0,
         {{"palclass", "BODY-slouch"}, {"stylename", "bob-body"}}},
        // A '-' word the classifier finds in the body guide but the action does not.
        {"x-slouch", "BOB", false, true, "BOB", kAct, 0, {{"palclass", "x-slouch"}, {"stylename", ""}}},
        {"Intensity", "", false, true, "", kAct, 0, {{"intensity", ""}}},
        {"Intensity_3", "", false, true, "", kAct, 0, {{"intensity", "3"}}},
        {"intensity_3", "", false, false, "", kAny, 0, {}},
        {"bob FaceAccent_Smile", "", false, true, "BOB", kAct, 0, {{"faceaccent", "FaceAccent_Smile"}}},
        {"act BodyAccent_Shrug", "", false, true, "", kAct, 0, {{"bodyaccent", "BodyAccent_Shrug"}}},
        // The override map's stand-in replaces the guide.
        {"angry", "BOB", true, true, "BOB", kAct, 0, {{"palclass", "angry"}, {"stylename", "BOB"}}},
        {"sad", "BOB", true, false, "BOB", kAny, 0, {}},
        {"angry", "BOB", false, false, "BOB", kAny, 0, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.mText + "' as '" + c.mDefaultActor + "'");
        // Set for every row, so that an override from one row cannot carry over into the next.
        mWorld.mOverrides = {{"robert.style", c.mOverride ? "stand_in.style" : ""}};
        Context context;
        // Each row needs a fresh context, because Parse does not clear what an earlier parse
        // stored.
        EXPECT_EQ(context.Parse(String(c.mText), String(c.mDefaultActor)), c.mValid);
        // The context must satisfy its own checks after a failed parse too, not only after a valid
        // one.
        context.Validate();
        EXPECT_EQ(context.mbValid, c.mValid);
        EXPECT_STREQ(context.mActor.c_str(), c.mActor);
        EXPECT_EQ(context.mFocus, c.mFocus);
        EXPECT_EQ(context.mCommand, c.mCommand);
        EXPECT_EQ(ParamsOf(context), c.mParams);
        // The text holds no position. Whoever places the command in a sequence sets it afterwards.
        EXPECT_EQ(context.mPosition, 0.0f);
        // The constructor that parses gives the same context.
        Context constructed{String(c.mText), String(c.mDefaultActor)};
        EXPECT_EQ(constructed.mbValid, c.mValid);
        EXPECT_EQ(ParamsOf(constructed), c.mParams);
    }
}

// The parse as it was before word groups were dropped: every pending group is extended and
// fed again with each word until one moves the machine. The reference the parse must agree with.
bool ReferenceParse(Context& context, const String& text, const String& defaultActor) {
    // The default actor is stored before the length test, so a refused text still leaves it in the
    // context, as Parse does.
    context.mActor = defaultActor;
    context.mbValid = false;
    // Returns before Begin, so a text that is too long does not touch the shared parser.
    if (text.length() > Context::kMaxTextLength) {
        return false;
    }
    // There is one parser, reached through Get. Begin ties it to this context and Feed writes into
    // that context, so the reference and the real parse have to run one after the other.
    ActingCommandParser& parser = ActingCommandParser::Get();
    parser.Begin(&context);
    std::vector<std::string> words;
    std::string word;
    // Reading through c_str ends the text at its first terminator. Only blanks and commas separate
    // words; a tab stays inside its word, which is why "look\tat Boris" fails.
    for (const char c : std::string(text.c_str())) {
        if (c == ' ' || c == ',') {
            // Runs of separators, and separators at the start, give no empty words.
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    // Holds one group for each starting word since the machine last moved. For "look at Agent
    // Agent Smith" it holds "Agent Agent" and "Agent" when Smith arrives; "Agent Agent Smith"
    // names nothing, then "Agent Smith" moves the machine.
    std::vector<String> pending;
    for (const std::string& next : words) {
        const String fed(next.c_str());
        // The word alone is tried first, so a word that fits by itself wins over any group it
        // could complete, and the waiting groups are dropped.
        if (parser.Feed(fed)) {
            pending.clear();
            continue;
        }
        bool moved = false;
        // The groups are extended in place from the oldest to the newest, so the longest is tried
        // first. Stopping early leaves the rest without the new word, which does no harm because
        // the list is then cleared.
        for (String& group : pending) {
            group += ' ';
            group += fed;
            if (parser.Feed(group)) {
                moved = true;
                break;
            }
        }
        if (moved) {
            pending.clear();
        } else {
            // The word starts a group of its own only after the older groups were tried, otherwise
            // it would be joined to itself.
            pending.push_back(fed);
        }
    }
    // Only the state reached decides. Words still waiting are ignored, so "look at Boris extra" is
    // as valid as "look at Boris".
    context.mbValid = parser.IsAccepting();
    return context.mbValid;
}

// Every text of words drawn from a vocabulary of the world's names, keywords, numbers and
// accents (and words that are none of them) parses exactly as the reference does, with each
// default actor: a small fixed-seed generator, so the texts are the same on every run.
TEST_F(ActingCommandTest, DroppingDeadWordGroupsKeepsEveryParseResult) {
    // Split at blanks only, so that "Agent," keeps its comma.
    const std::string words =
        "look at Agent Smith Boris bob sue pause 2 0 s silent alias 12 stop act slightly "
        "very happy sad gloomy body-slouch x-slouch slouch Intensity_3 FaceAccent_Smile "
        "BodyAccent_Shrug LookAtMe cam immediately towards extra 3.5x nan Agent, bob-body "
        "Pause";
    std::vector<std::string> vocabulary;
    for (size_t at = 0; at < words.size();) {
        // After the last word find reports no position. Taking the smaller of that and the size
        // ends the word at the end of the text, and the next start then lies past it and ends the
        // loop.
        const size_t blank = std::min(words.find(' ', at), words.size());
        vocabulary.push_back(words.substr(at, blank - at));
        at = blank + 1;
    }
    const auto kWords = static_cast<uint32_t>(vocabulary.size());
    // All choices below draw from this one sequence, so a new word in the vocabulary or one more
    // draw changes the texts that follow.
    uint32_t seed = 12345u;
    auto next = [&seed](uint32_t bound) {
        // The product is meant to wrap at 32 bits. The lowest bits of such a generator repeat
        // after short periods, so the result is taken from bit 8 upwards; bound must not be zero.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    const char* const actors[] = {"", "BOB", "sue", "bob-body"};
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // Gives 1 to 14 words.
        const uint32_t count = 1 + next(14);
        for (uint32_t w = 0; w < count; ++w) {
            // About one separator in five is a comma with a blank, which must split words just as
            // a single blank does. The first word has no separator and draws no number for one.
            text += (w == 0 ? "" : next(5) == 0 ? ", " : " ");
            text += vocabulary[next(kWords)];
        }
        const char* actor = actors[next(4)];
        mWorld.mOverrides = {{"robert.style", next(3) == 0 ? "stand_in.style" : ""}};
        SCOPED_TRACE(std::string("'") + text + "' as '" + actor + "'");
        Context expected;
        // The reference finishes before the real parse begins, since both work on the same parser.
        const bool expectedValid = ReferenceParse(expected, String(text.c_str()), String(actor));
        Context parsed;
        // A mismatch ends the test at once, and the trace above names the text and the actor that
        // caused it.
        ASSERT_EQ(parsed.Parse(String(text.c_str()), String(actor)), expectedValid);
        ASSERT_EQ(parsed.mbValid, expected.mbValid);
        ASSERT_STREQ(parsed.mActor.c_str(), expected.mActor.c_str());
        ASSERT_EQ(parsed.mFocus, expected.mFocus);
        ASSERT_EQ(parsed.mCommand, expected.mCommand);
        ASSERT_EQ(ParamsOf(parsed), ParamsOf(expected));
    }
}

// Words after the machine reached a state without transitions, or words that no longer text of
// theirs could make fit (a state that takes only a number), are not fed again with each further
// word: the classifications of such a text grow with its words, not with their square. With a
// state that takes names (the start, a look) every group is still tried, as any longer one
// might be a name.
TEST_F(ActingCommandTest, WordsThatCanNoLongerMoveTheMachineAreNotFedAgain) {
    // A head brings the machine into the state to be measured; words that fit nothing follow it. A
    // limit of 0 means that the trailing words may not be classified at all.
    struct CountCase {
        const char* mHead;
        const char* mDefaultActor;
        bool mValid;
        // At most this many classifications per trailing word.
        int mPerWord;
    };
    const CountCase cases[] = {
        {"look at Boris", "", true, 0}, // LOOKTARGET has no transitions
        {"pause 2", "BOB", true, 0},    // PAUSETIME neither
        {"slightly happy", "BOB", true, 0},
        {"pause", "", true, 4},     // PAUSE takes only a number
        {"alias", "BOB", false, 4}, // ALIAS too
        {"act", "", false, 4},      // ACT takes a palette class, but no actor acts
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.mHead);
        std::string text = c.mHead;
        // As many as the 511 bytes of a command take.
        constexpr int kTrailing = 240;
        // 240 times two bytes is 480; with the longest head, "slightly happy" at 14 bytes, the
        // text has 494 bytes and stays within the bound. A text over the bound would be refused
        // unread and the count would prove nothing.
        for (int i = 0; i < kTrailing; ++i) {
            text += " x";
        }
        ASSERT_LE(text.size(), Context::kMaxTextLength);
        gAgentForActorCalls = 0;
        Context head;
        // The head is parsed alone first, so that its own classifications can be taken off the
        // total and only those of the trailing words remain.
        head.Parse(String(c.mHead), String(c.mDefaultActor));
        const int headCalls = gAgentForActorCalls;
        gAgentForActorCalls = 0;
        Context context;
        EXPECT_EQ(context.Parse(String(text.c_str()), String(c.mDefaultActor)), c.mValid);
        // With 4 calls a word the limit is 960. Feeding every waiting group again would take at
        // least 1 + 2 + ... + 240 = 28920 calls.
        EXPECT_LE(gAgentForActorCalls - headCalls, c.mPerWord * kTrailing);
        Context expected;
        // Runs after the counter was read, because the reference itself classifies every group and
        // would spoil the count.
        ReferenceParse(expected, String(text.c_str()), String(c.mDefaultActor));
        EXPECT_EQ(ParamsOf(context), ParamsOf(expected));
        EXPECT_EQ(context.mbValid, expected.mbValid);
    }
}

TEST_F(ActingCommandTest, WithoutAgentMapOrGuidesNoWordIsAPaletteClass) {
    // Takes away the agent map while the style guide hooks stay installed, so the failure below
    // comes from the actor lookup alone.
    LocalizationHooks::Reset();
    Context context;
    EXPECT_FALSE(context.Parse(String("slightly happy"), String("BOB")));
    LocalizationHooks::Get().mpAgentMapInUse = &WorldMapInUse;
    LocalizationHooks::Get().mpAgentForActor = &WorldAgentForActor;
    // Now the reverse: the agent map is back and BOB is an actor again, but no guide can be found
    // for him.
    ActingCommandHooks::Reset();
    Context noGuides;
    EXPECT_FALSE(noGuides.Parse(String("slightly happy"), String("BOB")));
    // Without the agent map, actor words are not actors either: "bob" waits unused.
    LocalizationHooks::Reset();
    Context noActors;
    // The keyword look needs neither the map nor a guide, so the text is valid even though its
    // first word went unused.
    EXPECT_TRUE(noActors.Parse(String("bob look"), String()));
    EXPECT_TRUE(noActors.mActor.empty());
    EXPECT_EQ(noActors.mFocus, Context::eFocus_Look);
}

TEST_F(ActingCommandTest, ParseDoesNotClearWhatAnEarlierParseStored) {
    Context context;
    ASSERT_TRUE(context.Parse(String("stop look at Boris"), String("BOB")));
    // The word after alias is no number, so the parse ends short of an accepting state. It has
    // replaced the actor and the command by then, while the focus and the target are left from the
    // first text.
    EXPECT_FALSE(context.Parse(String("alias nothing"), String("SUE")));
    EXPECT_STREQ(context.mActor.c_str(), "SUE");
    EXPECT_EQ(context.mCommand, Context::eCommand_Alias);
    EXPECT_EQ(context.mFocus, Context::eFocus_Look);
    EXPECT_EQ(ParamsOf(context), (Params{{"looktarget", "Boris"}}));
}

// What a parse started from inside a running one answered.
int gNestedParses = 0;
// Starts out true, so the false expected later can only come from a nested parse that really ran.
bool gNestedResult = true;

// Tries a second parse while the first is still classifying a word, then answers like the normal
// hook so that the outer parse can go on to find its class.
Handle<StyleGuide> ParsingStyleGuide(const String& agent) {
    ++gNestedParses;
    Context inner;
    gNestedResult = inner.Parse(String("pause 2"), String());
    return WorldStyleGuide(agent);
}

TEST_F(ActingCommandTest, AParseStartedInsideAParseIsRefused) {
    ActingCommandHooks::Get().mpGetStyleGuide = &ParsingStyleGuide;
    Context outer;
    // The word happy needs BOB's guide, so the hook is called in the middle of this parse. Without
    // the refusal, the inner Begin would tie the shared parser to another context.
    EXPECT_TRUE(outer.Parse(String("slightly happy"), String("BOB")));
    EXPECT_GT(gNestedParses, 0);
    EXPECT_FALSE(gNestedResult);
    EXPECT_EQ(ParamsOf(outer),
              (Params{{"natlangmod", "slightly"}, {"palclass", "happy"}, {"stylename", "BOB"}}));
    // The machine is free again afterwards.
    Context next;
    // A guard left set after the outer parse would refuse this text as well.
    EXPECT_TRUE(next.Parse(String("pause 2"), String()));
}

TEST_F(ActingCommandTest, CommandTextsOf512BytesOrMoreAreRefusedWhole) {
    // 511 is the longest text that is read and 512 the first that is refused; 4096 lies far beyond
    // the bound.
    for (uint64_t length : {511u, 512u, 4096u}) {
        SCOPED_TRACE(length);
        // "pause", blanks, "2": valid whenever it is read at all.
        std::string text = "pause" + std::string(length - 6, ' ') + "2";
        ASSERT_EQ(text.size(), length);
        Context context;
        const bool read = length <= Context::kMaxTextLength;
        EXPECT_EQ(context.Parse(String(text.c_str()), String("BOB")), read);
        // The default actor is stored in both cases, before the length decides whether the text is
        // read.
        EXPECT_STREQ(context.mActor.c_str(), "BOB");
        // A refused text leaves the command at its initial value, which is the start command.
        EXPECT_EQ(context.mCommand, read ? Context::eCommand_Pause : Context::eCommand_Start);
        EXPECT_EQ(ParamsOf(context), (read ? Params{{"pausetime", "2"}} : Params{}));
    }
    // Many short words that wait as groups stay within the bound's work.
    std::string words;
    // Stops at 255 words in 510 bytes, since two more bytes would pass the bound of 511.
    while (words.size() + 2 <= Context::kMaxTextLength) {
        words += "x ";
    }
    Context many;
    EXPECT_FALSE(many.Parse(String(words.c_str()), String("BOB")));
    // Words end at a terminator inside the text.
    Context terminated;
    // The length of 8 takes in the terminator and the " 2" behind it. Reading stops at the
    // terminator, so the text counts as a bare pause, which is valid and stores no time.
    EXPECT_TRUE(terminated.Parse(String("pause\0 2", 8), String()));
    EXPECT_TRUE(terminated.mParams.empty());
}

// The getters report whether the key exists, not whether its value is a number: "abc" and the
// empty string both succeed and give zero.
TEST_F(ActingCommandTest, GettersReadTheLeadingNumberAsTheCLibraryDoes) {
    Context context;
    context.mParams[String("twelve")] = String("12abc");
    context.mParams[String("word")] = String("abc");
    context.mParams[String("negative")] = String(" -5");
    context.mParams[String("big")] = String("5000000000");
    context.mParams[String("hugeneg")] = String("-5000000000");
    context.mParams[String("fraction")] = String("4.75");
    context.mParams[String("overflow")] = String("1e40");
    context.mParams[String("empty")] = String();
    struct Case {
        const char* mKey;
        int32_t mInt;
        uint32_t mUnsigned;
        float mFloat;
    };
    // Integers stop at the first character that does not fit, so 4.75 gives 4 and 1e40 gives 1,
    // while the float getter reads the exponent and overflows to infinity. A small negative number
    // wraps when read unsigned, -5 to 4294967296 - 5 = 4294967291. Numbers out of range are held
    // at the limits, and -5000000000 read unsigned gives the maximum.
    const Case cases[] = {
        {"twelve", 12, 12u, 12.0f},
        {"word", 0, 0u, 0.0f},
        {"negative", -5, 4294967291u, -5.0f},
        {"big", std::numeric_limits<int32_t>::max(), std::numeric_limits<uint32_t>::max(), 5e9f},
        {"hugeneg", std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(), -5e9f},
        {"fraction", 4, 4u, 4.75f},
        {"overflow", 1, 1u, std::numeric_limits<float>::infinity()},
        {"empty", 0, 0u, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mKey);
        // 99 is the expected result of no row, so a getter that reported success without writing
        // its output would be noticed, even where zero is expected.
        int32_t signedValue = 99;
        uint32_t unsignedValue = 99;
        float floatValue = 99.0f;
        String text;
        EXPECT_TRUE(context.GetInt(String(c.mKey), signedValue));
        EXPECT_TRUE(context.GetUnsigned(String(c.mKey), unsignedValue));
        EXPECT_TRUE(context.GetFloat(String(c.mKey), floatValue));
        EXPECT_TRUE(context.GetString(String(c.mKey), text));
        EXPECT_EQ(signedValue, c.mInt);
        EXPECT_EQ(unsignedValue, c.mUnsigned);
        EXPECT_EQ(floatValue, c.mFloat);
        EXPECT_TRUE(text == context.mParams[String(c.mKey)]);
    }
    // For an absent key the outputs must keep their values, so a caller can put its default into
    // the variable beforehand.
    int32_t signedValue = 7;
    uint32_t unsignedValue = 7;
    float floatValue = 7.0f;
    String text("kept");
    EXPECT_FALSE(context.GetInt(String("absent"), signedValue));
    EXPECT_FALSE(context.GetUnsigned(String("absent"), unsignedValue));
    EXPECT_FALSE(context.GetFloat(String("absent"), floatValue));
    EXPECT_FALSE(context.GetString(String("absent"), text));
    EXPECT_EQ(signedValue, 7);
    EXPECT_EQ(unsignedValue, 7u);
    EXPECT_EQ(floatValue, 7.0f);
    EXPECT_STREQ(text.c_str(), "kept");
}

// A context made by hand.
Context Made(const char* actor, int32_t command, int32_t focus, const Params& params = {},
             float position = 0.0f) {
    Context context;
    context.mActor = actor;
    context.mCommand = command;
    context.mFocus = focus;
    context.mPosition = position;
    for (const auto& [key, value] : params) {
        context.mParams[String(key.c_str())] = String(value.c_str());
    }
    return context;
}

// A stop pairs with a start of the same actor, ignoring case, if its focus is the same or any, and
// if each of its parameters is also found in the start. Fewer parameters make a stop broader; a
// bare stop fits every start of its actor.
TEST_F(ActingCommandTest, StartsAndStopsPairAlikeFromEitherSide) {
    constexpr int32_t kStart = Context::eCommand_Start;
    constexpr int32_t kStop = Context::eCommand_Stop;
    const Params target{{"looktarget", "Boris"}};
    const Params other{{"looktarget", "SUE"}};
    struct Case {
        const char* mName;
        Context mA;
        Context mB;
        bool mMatch;
    };
    // The third value is the focus: 1 looks, 0 acts, 3 is any. In "stop with more than the start"
    // the stop names Boris but the start has no target, so the stop's parameters are no subset and
    // the pair fails.
    const Case cases[] = {
        {"bare stop", Made("BOB", kStart, 1, target), Made("bob", kStop, 3), true},
        {"stop of the same focus", Made("BOB", kStart, 1, target), Made("BOB", kStop, 1), true},
        {"stop of another focus", Made("BOB", kStart, 1, target), Made("BOB", kStop, 0), false},
        {"stop naming the start's target", Made("BOB", kStart, 1, target), Made("BOB", kStop, 3, target),
         true},
        {"stop naming another target", Made("BOB", kStart, 1, target), Made("BOB", kStop, 3, other), false},
        {"stop with more than the start", Made("BOB", kStart, 0), Made("BOB", kStop, 3, target), false},
        {"another actor", Made("BOB", kStart, 1), Made("SUE", kStop, 3), false},
        {"two starts", Made("BOB", kStart, 1), Made("BOB", kStart, 1), false},
        {"two stops", Made("BOB", kStop, 3), Made("BOB", kStop, 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Which of the two is the start is read from the commands and not from the side, so both
        // directions must agree.
        EXPECT_EQ(c.mA.Matches(c.mB), c.mMatch);
        EXPECT_EQ(c.mB.Matches(c.mA), c.mMatch);
    }
    // Pause, silent and alias commands pair with anything of their actor.
    for (int32_t command : {Context::eCommand_Pause, Context::eCommand_Silent, Context::eCommand_Alias}) {
        EXPECT_TRUE(Made("BOB", command, 3).Matches(Made("bob", kStart, 1, target)));
        EXPECT_FALSE(Made("BOB", command, 3).Matches(Made("SUE", kStart, 1, target)));
    }
    // An empty set is a subset of any other, but a set with a target is not a subset of the empty
    // one.
    EXPECT_TRUE(Made("", kStart, 3).ParamsSubsetOf(Made("", kStart, 3, target)));
    EXPECT_FALSE(Made("", kStart, 3, target).ParamsSubsetOf(Made("", kStart, 3)));
}

TEST_F(ActingCommandTest, ResolveStopsTakesTheFocusOfTheNearestMatchingCommand) {
    // The position is set after parsing because a parse leaves it at zero, and the search for the
    // nearest start depends on it.
    const auto parsed = [](const char* text, float position) {
        Context context(String(text), String("BOB"));
        context.mPosition = position;
        return context;
    };
    struct Case {
        const char* mName;
        std::vector<Context> mContexts;
        // The focus of every context after the stops are resolved, in the order of the sequence.
        std::vector<int32_t> mFocus;
    };
    // A stop without a focus takes it from the closest earlier command it pairs with. In the
    // second case the stop at 0.5 meets the act at 0.2 before the look at 0.1 and gets 0. Where
    // nothing earlier pairs, the focus stays at 3, even if a fitting start comes later.
    const std::vector<Case> cases = {
        {"a look, then a bare stop", {parsed("look at Boris", 0.1f), parsed("stop", 0.5f)}, {1, 1}},
        {"the nearest start wins",
         {parsed("look at Boris", 0.1f), parsed("slightly happy", 0.2f), parsed("stop", 0.5f)},
         {1, 0, 0}},
        {"a stop before its start stays open", {parsed("stop", 0.1f), parsed("look", 0.2f)}, {3, 1}},
        {"a stop of another target stays open",
         {parsed("look at Boris", 0.1f), Made("BOB", 1, 3, {{"looktarget", "SUE"}}, 0.5f)},
         {1, 3}},
        {"a stop of another actor stays open",
         {parsed("look at Boris", 0.1f), Made("SUE", 1, 3, {}, 0.5f)},
         {1, 3}},
        {"stops with a focus keep it", {parsed("look at Boris", 0.1f), parsed("stop act", 0.5f)}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ActingCommandSequence sequence;
        for (const Context& context : c.mContexts) {
            // Inserting by position gives ResolveStops the ordered sequence in which "earlier" and
            // "nearest" have a meaning.
            ASSERT_NE(sequence.InsertSorted(context), nullptr);
        }
        // Changes the contexts in place, so the focus values are collected again from the sequence
        // afterwards.
        sequence.ResolveStops();
        std::vector<int32_t> focus;
        for (const Context& context : sequence) {
            focus.push_back(context.mFocus);
        }
        EXPECT_EQ(focus, c.mFocus);
    }
}

TEST_F(ActingCommandTest, InsertSortedOrdersByPositionAndFilterSelects) {
    ActingCommandSequence sequence;
    // Equal positions keep the order of insertion: e goes behind b at 0.2 and c behind a at 0.5.
    // A, inserted last at 0.0, goes to the front, which gives A b e a c d.
    const Context made[] = {
        Made("a", 0, 1, {}, 0.5f), Made("b", 1, 3, {}, 0.2f), Made("c", 0, 0, {}, 0.5f),
        Made("d", 2, 3, {}, 0.9f), Made("e", 0, 1, {}, 0.2f), Made("A", 0, 1, {}, 0.0f),
    };
    for (const Context& context : made) {
        Context* stored = sequence.InsertSorted(context);
        ASSERT_NE(stored, nullptr);
        // The returned pointer must name the new element wherever it was put, not the last one of
        // the sequence.
        EXPECT_TRUE(stored->mActor == context.mActor);
    }
    const auto actors = [](const ActingCommandSequence& s) {
        std::string names;
        for (const Context& context : s) {
            names += context.mActor.c_str();
        }
        return names;
    };
    EXPECT_EQ(actors(sequence), "Abeacd");
    sequence.ValidateSorted();
    // A context out of its place, or of a focus no value names, fails the check.
    std::swap(sequence[0], sequence[5]);
    EXPECT_CHECK_FAILS(sequence.ValidateSorted(), "ordered by position");
    std::swap(sequence[0], sequence[5]);
    // 2 lies between the values in use, 0, 1 and 3, so a plain range test would let it pass.
    sequence[1].mFocus = 2;
    EXPECT_CHECK_FAILS(sequence.Validate(), "one of the Focus values");
    // Element 1 is b, which was made with focus 3, so this restores its former value.
    sequence[1].mFocus = Context::eFocus_Any;
    sequence.ValidateSorted();

    const String a("a");
    struct Case {
        const char* mName;
        // A criterion that is not given needs a state of its own, because 0 is a real value for
        // both: the act focus and the start command.
        std::optional<int32_t> mFocus;
        std::optional<int32_t> mCommand;
        // Null means any actor. The comparison ignores case, so "a" selects both A and a.
        const String* mActor;
        const char* mExpected;
    };
    // All the criteria given must hold. Focus 1 keeps A, e and a; command 0 keeps c as well; focus
    // 0 with command 1 fits none, since the only stop, b, has focus 3.
    const Case cases[] = {
        {"nothing given", std::nullopt, std::nullopt, nullptr, "Abeacd"},
        {"focus", 1, std::nullopt, nullptr, "Aea"},
        {"command", std::nullopt, 0, nullptr, "Aeac"},
        {"actor ignoring case", std::nullopt, std::nullopt, &a, "Aa"},
        {"all three", 1, 0, &a, "Aa"},
        {"none fits", 0, 1, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ActingCommandSequence out;
        // An old entry in the output shows that Filter replaces the contents and does not add to
        // them, also when nothing is selected.
        out.Push(Made("stale", 0, 0));
        sequence.Filter(out, c.mFocus, c.mCommand, c.mActor);
        EXPECT_EQ(actors(out), c.mExpected);
    }
    // Filtering a sequence into itself.
    sequence.Filter(sequence, 3, std::nullopt, nullptr);
    EXPECT_EQ(actors(sequence), "bd");
}

TEST_F(ActingCommandTest, ParameterCommandsGiveTheLineLength) {
    struct Case {
        const char* mCommand;
        bool mParameter;
        float mLength;
    };
    // Only silent lines count as parameter commands. One without a readable number is still a
    // parameter command and gives 0, and a negative length is passed on as it is.
    const Case cases[] = {
        {"silent 2.5", true, 2.5f}, {"s", true, 0.0f},          {"bob s 3", false, 0.0f},
        {"pause 2", false, 0.0f},   {"silent two", true, 0.0f}, {"s -1", true, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mCommand);
        // 99 shows whether the output was written: it must remain when the command is no parameter
        // command.
        float length = 99.0f;
        EXPECT_EQ(ActingCommands::ParseParameterCommand(String(c.mCommand), String("BOB"), length),
                  c.mParameter);
        EXPECT_EQ(length, c.mParameter ? c.mLength : 99.0f);
    }
    // Through the language code: the first parameter command of a line decides.
    ActingCommands::InstallLocalizationHooks();
    float length = 0.0f;
    // The look is passed over because it gives no length, "s 2.5" decides, and "s 4" is not
    // considered.
    EXPECT_TRUE(LineLength::FindLineLengthCommand(String("{look at Boris} Hello {s 2.5} {s 4}"),
                                                  String("BOB"), length));
    EXPECT_EQ(length, 2.5f);
    // The bare s comes first and decides with a length of 0, so the answer is that no length was
    // found, although a later command has one.
    EXPECT_FALSE(LineLength::FindLineLengthCommand(String("{s} Hello {s 4}"), String("BOB"), length));
}

TEST_F(ActingCommandTest, ContextsAreReflectedWithConstructCopyAndDestroyOnly) {
    MetaClassDescription* description = GetMetaClassDescription<ActingCommandSequence::Context>();
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description->mpTypeName, "ActingCommandSequence::Context");
    const MetaObjectFunctions* functions = description->mpObjectFunctions;
    ASSERT_NE(functions, nullptr);
    // Without new and delete functions, reflected code can only build a context in storage that it
    // provides itself, as is done below.
    EXPECT_EQ(functions->mpNew, nullptr);
    EXPECT_EQ(functions->mpDelete, nullptr);
    // Raw bytes with the alignment of a context. No constructor or destructor runs for them by
    // themselves, so each construct call below needs its own destroy call.
    alignas(Context) unsigned char storage[sizeof(Context)];
    functions->mpConstruct(storage);
    auto* made = reinterpret_cast<Context*>(storage);
    // Any is the initial focus of a context, so this value shows that the constructor ran on the
    // raw bytes.
    EXPECT_EQ(made->mFocus, Context::eFocus_Any);
    // Command, focus, position and validity all differ from those of a new context, so a member
    // that the copy leaves out would show.
    Context source = Made("BOB", 1, 0, {{"palclass", "happy"}}, 0.25f);
    source.mbValid = true;
    // The first context has to be destroyed before another is built in the same storage, otherwise
    // the strings and parameters it holds would be lost without being released.
    functions->mpDestroy(made);
    functions->mpCopyConstruct(storage, &source);
    EXPECT_TRUE(made->mActor == source.mActor);
    EXPECT_EQ(made->mCommand, 1);
    EXPECT_EQ(made->mFocus, 0);
    EXPECT_TRUE(made->mbValid);
    EXPECT_EQ(made->mPosition, 0.25f);
    EXPECT_EQ(ParamsOf(*made), (Params{{"palclass", "happy"}}));
    functions->mpDestroy(made);
    // The sequence is reflected as its array.
    ActingCommandSequence sequence;
    // The sequence has no description of its own, so code working through reflection sees a plain
    // array of contexts.
    EXPECT_EQ(sequence.GetObjectMetaClassDescription(), GetMetaClassDescription<DCArray<Context>>());
    // Ties the test to the size of the grammar: adding or removing a state of the machine has to
    // change this number too.
    EXPECT_EQ(ActingCommandParser::Get().GetStateCount(), 22);
}

// Uses the base fixture, so the agents, guides and hooks of the hand-made world are not set up for
// these inputs.
TEST_F(ActingFixture, ActingCommandFuzzCorpusReplays) {
    test::ReplayFuzzCorpus("ActingCommand", ActingCommandFuzzCheck);
    // The same check also runs on altered forms of the stored inputs, which reaches texts that the
    // corpus does not hold.
    test::ReplayMutatedFuzzCorpus("ActingCommand", 170u, 300, ActingCommandFuzzCheck);
}

} // namespace
} // namespace acting_test
