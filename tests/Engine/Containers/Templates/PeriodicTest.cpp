// Periodic: the global list's links and counts, and the per-frame walk while members unlink
// themselves or each other and new members link.
#include "Containers/Templates/Periodic.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A member whose update records its name and then runs an optional action.
class Recorder : public Periodic {
public:
    Recorder(std::vector<int>& log, int name) : mLog(log), mName(name) {}
    void Update() override {
        mLog.push_back(mName);
        if (mAction) {
            mAction();
        }
        // Whatever the action changed, the list and the walks in progress stay valid.
        Periodic::Validate();
    }

    std::vector<int>& mLog;
    int mName;
    std::function<void()> mAction;
};

// The members from first to last, checking the back links and the count on the way.
std::vector<const Periodic*> Members() {
    std::vector<const Periodic*> members;
    const Periodic* previous = nullptr;
    for (const Periodic* p = Periodic::GetFirst(); p != nullptr; p = p->GetNext()) {
        EXPECT_EQ(p->GetPrev(), previous);
        members.push_back(p);
        previous = p;
    }
    EXPECT_EQ(Periodic::GetLast(), previous);
    EXPECT_EQ(Periodic::GetCount(), members.size());
    Periodic::Validate();
    return members;
}

class PeriodicTest : public ::testing::Test {
protected:
    // Other tests of the program may leave static members; every test works relative to them.
    void SetUp() override { mBaseCount = Periodic::GetCount(); }
    void TearDown() override { EXPECT_EQ(Periodic::GetCount(), mBaseCount); }

    uint32_t mBaseCount = 0;
    std::vector<int> mLog;
};

TEST_F(PeriodicTest, NewMembersLinkAtTheHeadAndUnlinkFromAnyPlace) {
    auto a = std::make_unique<Recorder>(mLog, 1);
    auto b = std::make_unique<Recorder>(mLog, 2);
    auto c = std::make_unique<Recorder>(mLog, 3);
    EXPECT_EQ(Periodic::GetFirst(), c.get());
    EXPECT_EQ(Periodic::GetCount(), mBaseCount + 3);
    Members();

    b.reset(); // middle
    EXPECT_EQ(c->GetNext(), a.get());
    EXPECT_EQ(a->GetPrev(), c.get());
    c.reset(); // first
    EXPECT_EQ(Periodic::GetFirst(), a.get());
    Members();
    a.reset();
    Members();
}

TEST_F(PeriodicTest, TheOnlyMemberLeavesTheListEmpty) {
    if (mBaseCount != 0) {
        GTEST_SKIP() << "static members exist in this program";
    }
    {
        Recorder only(mLog, 1);
        EXPECT_EQ(Periodic::GetFirst(), &only);
        EXPECT_EQ(Periodic::GetLast(), &only);
    }
    EXPECT_EQ(Periodic::GetFirst(), nullptr);
    EXPECT_EQ(Periodic::GetLast(), nullptr);
    EXPECT_EQ(Periodic::GetCount(), 0u);
}

TEST_F(PeriodicTest, CopiesAreMembersOfTheirOwnAndAssignmentKeepsPlaces) {
    Recorder a(mLog, 1);
    Recorder b(mLog, 2);
    {
        Recorder copy(a);
        EXPECT_EQ(Periodic::GetFirst(), &copy);
        EXPECT_EQ(Periodic::GetCount(), mBaseCount + 3);
        Members();
    }
    std::vector<const Periodic*> before = Members();
    static_cast<Periodic&>(a) = static_cast<const Periodic&>(b);
    EXPECT_EQ(Members(), before);
}

TEST_F(PeriodicTest, WalkUpdatesFromTheHeadAlongTheList) {
    Recorder a(mLog, 1);
    Recorder b(mLog, 2);
    Recorder c(mLog, 3);
    Periodic::UpdateAll();
    ASSERT_GE(mLog.size(), 3u);
    EXPECT_EQ(std::vector<int>(mLog.begin(), mLog.begin() + 3), (std::vector<int>{3, 2, 1}));
}

// Each row: which of the three members (a, b, c, updated c first) acts during its update, what
// it does, and the updates expected in that walk and in the next.
enum class Change { DeleteSelf, DeleteNext, DeletePrevious, DeleteAllOthers, AddMember };
struct WalkCase {
    const char* mName;
    int mActor;
    Change mChange;
    std::vector<int> mFirstWalk;
    std::vector<int> mSecondWalk;
};

TEST_F(PeriodicTest, WalkSurvivesMembersChangingTheList) {
    const WalkCase cases[] = {
        {"self", 2, Change::DeleteSelf, {3, 2, 1}, {3, 1}},
        {"self at the tail", 1, Change::DeleteSelf, {3, 2, 1}, {3, 2}},
        {"self at the head", 3, Change::DeleteSelf, {3, 2, 1}, {2, 1}},
        {"the next", 3, Change::DeleteNext, {3, 1}, {3, 1}},
        {"the previous", 2, Change::DeletePrevious, {3, 2, 1}, {2, 1}},
        {"all others", 2, Change::DeleteAllOthers, {3, 2}, {2}},
        {"a new member", 2, Change::AddMember, {3, 2, 1}, {9, 3, 2, 1}},
    };
    for (const WalkCase& row : cases) {
        SCOPED_TRACE(row.mName);
        std::vector<int> log;
        std::unique_ptr<Recorder> members[4];
        members[1] = std::make_unique<Recorder>(log, 1);
        members[2] = std::make_unique<Recorder>(log, 2);
        members[3] = std::make_unique<Recorder>(log, 3);
        std::unique_ptr<Recorder> added;
        bool done = false;
        members[row.mActor]->mAction = [&, actor = row.mActor, change = row.mChange] {
            if (done) {
                return;
            }
            done = true;
            switch (change) {
            case Change::DeleteSelf:
                members[actor].reset(); // the running update's own object
                break;
            case Change::DeleteNext:
                members[actor - 1].reset();
                break;
            case Change::DeletePrevious:
                members[actor + 1].reset();
                break;
            case Change::DeleteAllOthers:
                for (int i = 1; i <= 3; ++i) {
                    if (i != actor) {
                        members[i].reset();
                    }
                }
                break;
            case Change::AddMember:
                added = std::make_unique<Recorder>(log, 9);
                break;
            }
        };
        // Only this row's members write to its log.
        auto walk = [&] {
            log.clear();
            Periodic::UpdateAll();
            return log;
        };
        EXPECT_EQ(walk(), row.mFirstWalk);
        EXPECT_EQ(walk(), row.mSecondWalk);
        Members();
    }
}

TEST_F(PeriodicTest, NestedWalksBothSurviveAnUnlink) {
    std::vector<int> log;
    auto a = std::make_unique<Recorder>(log, 1);
    auto b = std::make_unique<Recorder>(log, 2);
    auto c = std::make_unique<Recorder>(log, 3);
    bool nested = false;
    // c starts an inner walk; during it b removes a, which both walks were still to visit.
    c->mAction = [&] {
        if (!nested) {
            nested = true;
            Periodic::UpdateAll();
        }
    };
    b->mAction = [&] { a.reset(); };
    Periodic::UpdateAll();
    // Outer: 3, inner: 3 2, outer goes on with 2 (a is gone).
    EXPECT_EQ(log, (std::vector<int>{3, 3, 2, 2}));
}

} // namespace
