// PropertySetSerializeScope: what the property-set serializer runs around each set it reads or
// writes. The game layer installs the hooks at start-up so that code nested in a set's
// serialization (value serializers, handles it touches) adds nothing to the diagnostic event
// that is open around it; this layer knows nothing of what the hooks do.
//
// Invariant: a scope that called mpEnter calls mpLeave exactly once, with mpEnter's result, on
// the same thread, even when the hooks were changed meanwhile.
//
// Threads: sets are serialized on any thread. SetHooks runs while no set is being serialized
// (start-up, shut-down); the hooks it is given must stay valid until they are replaced.
#pragma once

struct PropertySetSerializeHooks {
    // Called as a set's serialization begins; its result goes to mpLeave.
    void* (*mpEnter)() = nullptr;
    void (*mpLeave)(void* token) = nullptr;
};

class PropertySetSerializeScope {
public:
    // Installs hooks (null removes them).
    static void SetHooks(const PropertySetSerializeHooks* hooks);
    static const PropertySetSerializeHooks* GetHooks();

    PropertySetSerializeScope();
    ~PropertySetSerializeScope();
    PropertySetSerializeScope(const PropertySetSerializeScope&) = delete;
    PropertySetSerializeScope& operator=(const PropertySetSerializeScope&) = delete;

private:
    void (*mpLeave)(void* token) = nullptr;
    void* mpToken = nullptr;
};
