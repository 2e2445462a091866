// Helpers of the hardware browser tests: addresses of the simulator's
// "impedance" model, the trees' items by text path, a user's click on a
// check box, the electrode tree as lines of text, map files, and a receiver
// that reads the announced map as the impedance viewer does.
#pragma once

#include "ElectrodeMap.h"
#include "HardwareBrowser.h"

#include <QFile>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

namespace HwBrowserTest {

// A pin (or with pin 0 a front end) of the "impedance" model: ports and
// slots from 0, pins from 1.
inline quint32 A(quint8 port, quint8 slot, quint8 pin = 0, quint8 proc = 1)
{
    return quint32(proc) << 24 | quint32(port) << 16 | quint32(slot) << 8 | pin;
}

// The model's front ends that can measure impedance, 32 pins each.
const QList<quint32> kCapableFrontEnds = {A(0, 0), A(0, 1), A(0, 2), A(1, 0), A(1, 1), A(2, 1)};

inline UIntList FrontEndPins(quint32 frontEnd, int first = 1, int last = 32)
{
    UIntList pins;
    for (int pin = first; pin <= last; ++pin)
        pins << (frontEnd | quint32(pin));
    return pins;
}

inline UIntList Without(UIntList pins, const UIntList& gone)
{
    for (quint32 pin : gone)
        pins.removeAll(pin);
    return pins;
}

inline QTreeWidgetItem* Child(const QTreeWidgetItem* item, const QString& text)
{
    for (int i = 0; item && i < item->childCount(); ++i) {
        if (item->child(i)->text(0) == text)
            return item->child(i);
    }
    return nullptr;
}

// The item at a text path, from the tree's root.
inline QTreeWidgetItem* At(QTreeWidget* tree, const QStringList& path)
{
    const QTreeWidgetItem* item = tree->invisibleRootItem();
    for (const QString& text : path)
        item = Child(item, text);
    return const_cast<QTreeWidgetItem*>(item);
}

inline QStringList ChildTexts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; item && i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

// "checked", "partial", "unchecked", or "none" without a check box; "greyed"
// for an item the user cannot reach at all.
inline QString State(const QTreeWidgetItem* item)
{
    if (!item)
        return QStringLiteral("missing");
    if (item->flags() == Qt::NoItemFlags)
        return QStringLiteral("greyed");
    if (!(item->flags() & Qt::ItemIsUserCheckable) || !item->data(0, Qt::CheckStateRole).isValid())
        return QStringLiteral("none");
    switch (item->checkState(0)) {
    case Qt::Checked: return QStringLiteral("checked");
    case Qt::PartiallyChecked: return QStringLiteral("partial");
    default: return QStringLiteral("unchecked");
    }
}

// A click on the item's check box as the toolkit handles it: the model's
// check state toggles (a partial item becomes checked) and the tree reports
// the change.
inline void Click(QTreeWidgetItem* item)
{
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->flags() & Qt::ItemIsUserCheckable) << item->text(0).toStdString();
    item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

inline QTreeWidget* HwTree(HardwareBrowser& b)
{
    return b.findChild<QTreeWidget*>(QStringLiteral("treeWidget_HardwareTree"));
}

inline QTreeWidget* ElecTree(HardwareBrowser& b)
{
    return b.findChild<QTreeWidget*>(QStringLiteral("tree_Elecs"));
}

// The arrays of the electrode tree (the hardware copy left out), one line
// per item: "array [state]", "  label [state] pin".
inline QStringList ArrayLines(QTreeWidget* tree)
{
    QStringList lines;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* array = tree->topLevelItem(i);
        if (array->data(0, HardwareBrowser::HwItemRole).toBool())
            continue;
        lines << QStringLiteral("%1 [%2]").arg(array->text(0), State(array));
        for (int e = 0; e < array->childCount(); ++e) {
            const QTreeWidgetItem* elec = array->child(e);
            lines << QStringLiteral("  %1 [%2] %3")
                         .arg(elec->text(0), State(elec))
                         .arg(elec->data(0, HardwareBrowser::PinRole).toUInt(), 0, 16);
        }
    }
    return lines;
}

inline bool WriteMap(const QString& path, const QStringList& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QString& line : lines)
        file.write(line.toLatin1() + '\n');
    return true;
}

inline UIntList LastChecked(const QSignalSpy& spy)
{
    return spy.isEmpty() ? UIntList() : spy.last().at(0).value<UIntList>();
}

// Keeps the map that MapChanged announces and reads it for every pin of
// every HardwareChecked, as the impedance viewer does: a map deleted before
// its successor is announced shows up under the address sanitizer.
class MapReader : public QObject
{
    Q_OBJECT
public:
    const ElectrodeMap* map = nullptr;
    int reads = 0;

public slots:
    void OnMapChanged(const ElectrodeMap* m) { map = m; }
    void OnHardwareChecked(UIntList pins)
    {
        if (!map)
            return;
        ++reads;
        for (quint32 pin : pins)
            labels << map->ArrayLabel(pin) + map->ElecLabel(pin);
        labels << map->Arrays();
    }

public:
    QStringList labels;
};

} // namespace HwBrowserTest
