// The test set's mutex for the length of one operation (lock modes of
// ImpedanceTestSet), shared by the set's source files.
#pragma once

#include "ImpedanceTestSet.h"

#include <QThread>

// The set's mutex for the length of one operation. Try mode takes it with
// the 20 ms try; the owner of the set gets the same refusal after the same
// 20 ms (its own Lock() already holds the mutex, and a second take by the
// same thread is not allowed). Owner mode lets the owner through without
// the mutex and treats everyone else as in try mode.
class ImpedanceTestSet::Hold
{
public:
    enum Mode { Try, Owner };

    Hold(const ImpedanceTestSet* set, Mode mode) : mSet(set)
    {
        if (set->CallingThreadHasLock()) {
            if (mode == Owner)
                mHeld = true;
            else
                QThread::msleep(TryLockMs);
            return;
        }
        mHeld = mTook = set->TryMutex(TryLockMs);
    }
    ~Hold() { Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    explicit operator bool() const { return mHeld; }
    void Release()
    {
        if (mTook)
            mSet->mMutex.unlock();
        mTook = false;
        mHeld = false;
    }

private:
    const ImpedanceTestSet* mSet;
    bool mHeld = false;
    bool mTook = false;
};
