#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ScalarMaths.h"

namespace orlenza
{
/** A decibel-to-gain conversion that keeps its last result while the level stays the same. */
struct CachedGain
{
    float decibels = std::numeric_limits<float>::quiet_NaN();
    float gain = 0.0f;

    float operator() (float newDecibels) noexcept
    {
        // Compared bit for bit: the conversion is a function of the bits, NaN included.
        if (std::memcmp (&newDecibels, &decibels, sizeof (float)) != 0)
        {
            decibels = newDecibels;
            gain = scalar::decibelsToGain (newDecibels);
        }

        return gain;
    }
};

/** How many stores one settings record has seen. The audio path reads it before the fields; while
    it reads the same, so would every field of that record. Each record has its own, so a change in
    one instance of a session does not make the others read their fields again. */
class ChangeCount
{
public:
    /** Release order: whoever reads the new count also reads every value stored before it. */
    void countChange() noexcept { changes.fetch_add (1, std::memory_order_release); }

    /** Read this before the fields. */
    uint32_t read() const noexcept { return changes.load (std::memory_order_acquire); }

    /** How many samples, from the current one and at most `limit`, see no change since `count`.
        The readings of those samples all happen now, before any of them is processed: one look
        at the count answers for all of them, as a look per sample in the same instant would. */
    int unchangedRun (uint32_t count, int limit) const noexcept
    {
        return read() == count ? std::max (1, limit) : 1;
    }

private:
    std::atomic<uint32_t> changes { 0 };
};

/** One field of the settings record: an atomic float whose stores also advance its record's
    change count. The audio path reads every field at every sample; with the count it does so by
    one read per sample, going back to the fields only when some store happened since its last
    reading. */
class SettingField
{
public:
    SettingField (float initialValue, ChangeCount& recordCount) noexcept : value (initialValue), count (&recordCount) {}
    SettingField (const SettingField&) = delete;
    SettingField& operator= (const SettingField&) = delete;

    float load (std::memory_order order = std::memory_order_seq_cst) const noexcept { return value.load (order); }
    operator float() const noexcept { return load(); }

    void store (float newValue, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        storeUncounted (newValue, order);
        count->countChange();
    }

    SettingField& operator= (float newValue) noexcept { store (newValue); return *this; }

    /** For stores in bulk: the caller counts one change on the record after the last of them. */
    void storeUncounted (float newValue, std::memory_order order = std::memory_order_relaxed) noexcept
    {
        value.store (newValue, order);
    }

private:
    std::atomic<float> value;
    ChangeCount* count;
};
} // namespace orlenza
