// A chart-recorder panel whose state the tests read and set directly.
#pragma once

#include "RasterGLPanel.h"
#include "RasterLine.h"
#include "RasterLineGroup.h"

// Opens protected state of RasterGLPanel to the tests by naming each member in a public
// using-declaration, and inherits the constructors. It adds no data or overrides, so a ProbePanel
// runs the panel's own code, and a value written by a test is what that code reads next. Both
// helpers walk mGroups in its stored order and return fresh lists.
class ProbePanel : public RasterGLPanel
{
public:
    using RasterGLPanel::RasterGLPanel;
    using RasterGLPanel::mBinsDrawn;
    using RasterGLPanel::mBinsReceived;
    using RasterGLPanel::mCurClock;
    using RasterGLPanel::mCurTimeMs;
    using RasterGLPanel::mDrawX;
    using RasterGLPanel::mFramebuffer;
    using RasterGLPanel::mGLReady;
    using RasterGLPanel::mLabelWidth;
    using RasterGLPanel::mMeasureText;
    using RasterGLPanel::mMeasureToolOn;
    using RasterGLPanel::mNewBinCount;
    using RasterGLPanel::mNextMarkMs;
    using RasterGLPanel::mPanelWidth;
    using RasterGLPanel::mPrevClock;
    using RasterGLPanel::mRangeChangeCount;
    using RasterGLPanel::mServerBinCount;
    using RasterGLPanel::mSignalRegionWidth;
    using RasterGLPanel::mTimeMarks;
    using RasterGLPanel::mTimeWindowSec;
    using RasterGLPanel::mAudioSignalGUIDs;
    using RasterGLPanel::mAudioSourceGUIDs;
    using RasterGLPanel::mClipping;
    using RasterGLPanel::mColorEnabled;
    using RasterGLPanel::mGroupBottoms;
    using RasterGLPanel::mGroupOfLine;
    using RasterGLPanel::mGroups;
    using RasterGLPanel::mGroupTops;
    using RasterGLPanel::mHighlightedGroups;
    using RasterGLPanel::mHighlightSeq;
    using RasterGLPanel::mLineToReveal;
    using RasterGLPanel::mLinesChanged;
    using RasterGLPanel::mMapIndex;
    using RasterGLPanel::mMappedSortType;
    using RasterGLPanel::mModeBeforePause;
    using RasterGLPanel::mMsecPerBin;
    using RasterGLPanel::mNewLines;
    using RasterGLPanel::mRasterMode;
    using RasterGLPanel::mRedrawRequested;
    using RasterGLPanel::mSignalServer;
    using RasterGLPanel::mSortCriteria;
    using RasterGLPanel::mSourceGroupIdxs;
    using RasterGLPanel::mSourceHighlighted;
    using RasterGLPanel::mSourceRowHeights;
    using RasterGLPanel::mTotalHeight;
    using RasterGLPanel::mVportHeight;
    using RasterGLPanel::mVportOffsetX;
    using RasterGLPanel::mVportOffsetY;

    // Signal GUIDs row by row, lines in order.
    QList<quint32> RowGUIDs() const
    {
        // Overlaid lines share a group, so this list can be longer than RowHeights(): groups of 2
        // and 1 lines give three GUIDs but two heights.
        QList<quint32> guids;
        // The group, line and metadata pointers are followed unchecked, so they must be set for
        // the first mLineCount lines.
        for (const RasterLineGroup* g : mGroups)
            for (int i = 0; i < g->mLineCount; ++i)
                guids << g->mLines[i]->mMetadata->mGUID;
        return guids;
    }
    // Row heights from the display cache.
    QList<int> RowHeights() const
    {
        // One entry per group, read from its mHeight, so an index here is an index into mGroups.
        QList<int> h;
        for (const RasterLineGroup* g : mGroups)
            h << g->mHeight;
        return h;
    }
};
