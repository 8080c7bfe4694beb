// Guide: one mark of an acting guide: a time, a bit field and the auto-act role it stands for.
// Every guide made (not copied) takes the next number of one engine-wide counter, starting at 0,
// so that marks stay told apart; a copy keeps its source's number. The number is not stored.
//
// Threads: a plain value; the counter is atomic, so guides may be made on any thread.
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

struct Guide {
    Guide();
    Guide(const Guide&) = default;
    Guide& operator=(const Guide&) = default;

    float m_Time = 0.0f;
    int32_t m_Bitfield = 0;
    int32_t m_AutoActRole = 0;
    uint32_t mGuideNumber;

    // The number the next guide made will take.
    static uint32_t PeekNextNumber();

    // ConvertFrom: a float source sets m_Time (a null source value leaves it) and succeeds; any
    // other source takes the default conversion.
    static int32_t MetaConvertFrom(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<Guide>& meta);
};
ENGINE_TYPE_NAME(Guide);
