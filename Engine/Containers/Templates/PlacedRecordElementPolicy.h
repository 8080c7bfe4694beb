// PlacedRecordElementPolicy<T, CopySettings>: the element policy of records that belong to the
// place they live in. Such a record is known to others by its address (a group lists it, a
// texture calls it back) or owns run-time state that two records must never share (graphics
// resources, animated values, parameter storage), so its type has no copy, and often no move.
// A reflected container of them still has to copy, shift and reset elements; it does so without
// ever carrying that state to another place:
//   - a copy (copy construction, assignment, a shift inside the container, growth into new
//     storage) is a new record given only the source's settings through CopySettings (a
//     function void(T& target, const T& source); by default none), so it
//     starts unattached, as a record just made, and is set up again by its next owner;
//   - a record assigned over, reset to the default, or left behind by a move is destroyed in
//     place and made again, so it lets go of what it held (its destructor detaches it);
//   - the default value is the type's default construction.
// T must be default constructible and destructible; nothing else of it is used.
//
// CopyConstruct (one record into raw storage) is the same copy, for the object functions of the
// record's own description.
//
// Threads: the functions touch only the records they are given.
#pragma once

#include "Containers/Templates/ContainerElementPolicy.h"

#include <cstdint>
#include <new>

// The settings copy of a record that carries none.
template <typename T>
void CopyNoSettings(T&, const T&) {}

template <typename T, void (*CopySettings)(T&, const T&) = &CopyNoSettings<T>>
struct PlacedRecordElementPolicy : ContainerElementPolicyDefault<T> {
    static constexpr bool kTriviallyRelocatable = false;

    // A new record at storage with source's settings.
    static void CopyConstructOne(void* storage, const void* source) {
        T* made = ::new (storage) T();
        CopySettings(*made, *static_cast<const T*>(source));
    }
    static void CopyConstruct(T* destination, const T* source, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            CopyConstructOne(destination + i, source + i);
        }
    }
    static void Relocate(T* destination, T* source, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            CopyConstructOne(destination + i, source + i);
            source[i].~T();
        }
    }
    static void Assign(T& target, const T& source) {
        if (&target != &source) {
            Remake(target);
            CopySettings(target, source);
        }
    }
    static void MoveAssign(T& target, T& source) {
        Assign(target, source);
        Remake(source);
    }
    static void AssignDefault(T& target) { Remake(target); }

private:
    static void Remake(T& record) {
        record.~T();
        ::new (static_cast<void*>(&record)) T();
    }
};
