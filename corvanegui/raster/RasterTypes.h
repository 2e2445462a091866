// The order within a grouping of the chart-recorder panel, shared by the
// panel and its tool bar. A fixed underlying type: settings may hold any
// number, and other values sort user labels without a prefix.
#pragma once

#include <QMetaType>

namespace Corvane {

enum MappedSortType : int
{
    SortByName = 0,
    SortByMapIndex = 1,
    SortByPin = 2
};

} // namespace Corvane

Q_DECLARE_METATYPE(Corvane::MappedSortType)
