#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <type_traits>
#include <utility>

namespace kalo
{
    /** A value that several threads read and write whole: the editor on the message thread, and the host,
        which may save or restore the plug-in's state from any thread it likes.

        It reads and converts like the plain value it holds, so `processor.song = id` and
        `if (processor.wav)` work unchanged. Numbers and flags live in a lock-free atomic; anything else
        (strings) behind a tiny spin lock held only to copy or swap the value, never to free one. Not for the
        audio thread: a string copy there would be the audio thread's business to avoid anyway.
    */
    template<typename Type>
    class SharedValue
    {
    public:
        explicit SharedValue (Type initial)
            : value (std::move (initial))
        {
        }

        /** A copy is a snapshot of the value at the time of copying. */
        SharedValue (const SharedValue& other)
            : value (other.get())
        {
        }

        SharedValue& operator= (const SharedValue&) = delete;

        SharedValue& operator= (Type newValue)
        {
            set (std::move (newValue));
            return *this;
        }

        operator Type() const { return get(); }

        Type get() const
        {
            if constexpr (isAtomic)
            {
                return value.load();
            }
            else
            {
                const juce::SpinLock::ScopedLockType sl (lock);
                return value;
            }
        }

        void set (Type newValue)
        {
            if constexpr (isAtomic)
            {
                value.store (newValue);
            }
            else
            {
                {
                    const juce::SpinLock::ScopedLockType sl (lock);
                    std::swap (value, newValue);
                }

                // newValue now holds the old value, released here, outside the lock.
            }
        }

    private:
        static constexpr bool isAtomic = std::is_arithmetic_v<Type>;

        std::conditional_t<isAtomic, std::atomic<Type>, Type> value;
        mutable juce::SpinLock lock; // unused for atomic values
    };
} // namespace kalo
