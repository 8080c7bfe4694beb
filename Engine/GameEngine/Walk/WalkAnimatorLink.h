// WalkAnimatorLink: the narrow interface through which the walking code (path search, path
// mover, mover) reaches an agent's walk animator. The walk animator implements it and installs a
// finder; an agent for which the finder answers null (or no finder is installed) has no walk
// animator: it walks in direct mode (mode 1), and nothing constrains its position.
//
// Each walking piece adds exactly the calls it makes, in its own section below; nothing here
// creates a walk animator, and every call is a query or a hand-over on an existing one.
//
// Lifetime: a link belongs to its walk animator and lives as long as the agent's walk animator;
// callers never keep it across frames. Threads: main thread only.
#pragma once

class Agent;
class Symbol;

class WalkAnimatorLink {
public:
    virtual ~WalkAnimatorLink() = default;

    // -- calls the mover makes --

    // -- calls the path search makes --

    // -- calls the path mover makes --

    // -- calls a language line makes --

    // Whether the agent's properties hold, under key, an animation or chore that loads (a line
    // in a chore asks before it lets the lip-sync driver move the mouth). A walk animator that
    // keeps no such property answers no.
    virtual bool HasAnimOrChoreProperty(const Symbol& key) {
        (void)key;
        return false;
    }

    // Finds the walk animator of an agent, or null.
    using Finder = WalkAnimatorLink* (*)(Agent& agent);

    // Installs the finder (null removes it). The walk animator's start-up installs it; tests
    // install a stand-in.
    static void SetFinder(Finder finder);

    // The agent's walk animator, or null when it has none.
    static WalkAnimatorLink* Find(Agent& agent);
};
