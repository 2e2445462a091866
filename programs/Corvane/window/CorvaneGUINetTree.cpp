// The items of the instrument network tree: processor items with their
// labels, front-end groups, the "Input Signals" group with its stream-enable
// tree, the on-demand properties subtree, the removal of processors that
// left, the style pass (icons by part number and colour scheme, the broken
// front-end icon), and the processor restart request of the context menu.
// GUI thread only; the cache's shared-memory texts are read without locks
// and a change during a pass is picked up by the next regeneration.
#include "CorvaneGUI.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cstring>
#include <memory>
#include <vector>

#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "StandardDialog.h"
#include "Ui_CorvaneGUI.h"
#include "Ui_InstrumentsPage.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaProp.h"
#include "VexaPropertyRecords.h"
#include "VexaPropertyWrapperFactory.h"
#include "VexaServer.h"
#include "VexaStreamEnableTree.h"

namespace
{
// Item data roles. What kIdRole holds depends on the class: a processor item stores its number, a
// front-end item its address, a module item processor << 24 | module << 16, and a property item
// the same value with its list index in the low 16 bits. Processor 2, module 3 gives 0x02030000,
// and its property 5 gives 0x02030005. Code that reads kIdRole has to check kClassRole, or know
// the item's place in the tree.
constexpr int kClassRole = Qt::UserRole + 1;
constexpr int kIdRole = Qt::UserRole + 2;
constexpr int kFeModuleRole = Qt::UserRole + 7;
constexpr int kClassProcessor = 1;
constexpr int kClassModule = 2;
constexpr int kClassProperty = 3;
constexpr int kClassFrontEnd = 7;
// Tested against a module descriptor's header flags in NetBrowserUpdateStyle: flags 0x1004 mark
// the front end as faulty, 0x0004 do not.
constexpr quint16 kFlagHardwareError = 0x1000;
// Checked in OnResetRequest before a property is cast to VexaModuleScopePropertyDesc; a record of
// another type has another layout.
constexpr quint8 kModuleScopeDescType = 2;
const char* const kNuvarPart = "K70110";
const QString kRestartTrigger = QStringLiteral("Restart Opxexec Trigger");

// strnlen stops at width, so a label that fills its whole field without a terminating zero is
// still read within bounds. text must not be null.
QString FixedText(const char* text, int width)
{
    return QString::fromLatin1(text, int(strnlen(text, size_t(width))));
}

// An unknown processor gives an empty string, so its tree label starts directly with the number in
// brackets.
QString ProcModel(const VexaCache* cache, quint8 proc)
{
    const VexaProcessorDesc* d = cache ? cache->ProcDescriptorSHMEM(proc) : nullptr;
    return d ? FixedText(d->model, kVexaLabelLen) : QString();
}

// Returns false when there is no descriptor, which callers can tell apart from an empty serial
// number; *serial is then left as it was.
bool ProcSerial(const VexaCache* cache, quint8 proc, QString* serial)
{
    const VexaProcessorDesc* d = cache ? cache->ProcDescriptorSHMEM(proc) : nullptr;
    if (!d)
        return false;
    *serial = FixedText(d->serialNumber, kVexaLabelLen);
    return true;
}

void LogDebug(const QString& msg, const char* where)
{
    VexaLogger::Log(gAppID, VexaLogger::LOG_DEBUG, msg, QLatin1String(where), false);
}
}  // namespace

// Makes a processor item without a parent, so the caller owns it until it is added to the tree.
// The text stays a placeholder until NetBrowserUpdateProcItemLabel runs. The number under kIdRole
// is what the removal and the style pass later use to find the processor again.
QTreeWidgetItem* CorvaneGUI::NetBrowserNewProcItem(quint8 proc, QFont font)
{
    QTreeWidgetItem* item = new QTreeWidgetItem(QStringList{QStringLiteral("PLACEHOLDER")});
    item->setFont(0, font);
    item->setData(0, kClassRole, kClassProcessor);
    item->setData(0, kIdRole, int(proc));
    return item;
}

// Rewrites text and tooltip from the cache, so it can be repeated whenever the channel map
// changes. Model "M" as processor 3 with mapped channels reads "M(3) - [channels mapped]", with
// the tooltip "M [VexaID:3] - Channel map is loaded".
void CorvaneGUI::NetBrowserUpdateProcItemLabel(const VexaCache* cache, quint8 proc, QTreeWidgetItem* item)
{
    if (!cache || !item)
        return;
    const QString model = ProcModel(cache, proc);
    const bool mapped = cache->ProcHasMappedChannels(proc);
    VexaLogger::Log(gAppID, VexaLogger::LOG_DEBUG,
                    QStringLiteral("Proc[%1] has [%2] mapped channels")
                        .arg(proc)
                        .arg(mapped ? QStringLiteral("some") : QStringLiteral(" no")),
                    QStringLiteral("void CorvaneGUI::NetBrowserUpdateProcItemLabel(const VexaCache *, quint8, "
                                   "QTreeWidgetItem *)"),
                    false);
    item->setText(0, QStringLiteral("%1(%2)%3")
                         .arg(model)
                         .arg(proc)
                         .arg(mapped ? QStringLiteral(" - [channels mapped]") : QString()));
    item->setToolTip(0, QStringLiteral("%1 [VexaID:%2]%3")
                            .arg(model)
                            .arg(proc)
                            .arg(mapped ? QStringLiteral(" - Channel map is loaded") : QString()));
}

// Builds the front-end group, which the style pass expects as child 0 of the processor item.
// Without a cache the group still comes back, only empty, so the positions of its siblings do not
// shift. The caller owns the result until it is added. fontPointSize must be above 3, because
// QFont takes only positive point sizes and 3 is subtracted below.
QTreeWidgetItem* CorvaneGUI::NetBrowserFrontEndTree(const VexaCache* cache, quint8 proc, int fontPointSize,
                                                    int rowHeight)
{
    QFont groupFont = QApplication::font();
    groupFont.setPointSize(fontPointSize - 2);
    QTreeWidgetItem* group = new QTreeWidgetItem(QStringList{QStringLiteral(" Front End Settings")});
    group->setFont(0, groupFont);
    group->setIcon(0, QIcon(QStringLiteral(":/corvane_global/gfx-common-instrument-frntend-top-blue.png")));
    group->setSizeHint(0, QSize(100, rowHeight));
    if (!cache)
        return group;

    QFont feFont = QApplication::font();
    feFont.setPointSize(fontPointSize - 3);
    const QIcon feIcon(QStringLiteral(":/corvane_global/gfx-common-instrument-frntend-gen-blue.png"));
    // Sorted by text; of two with one text the later one stays.
    QMap<QString, QTreeWidgetItem*> byText;
    for (quint32 address : cache->FrontEnds(proc)) {
        const quint8 module = cache->FrontEndModuleID(address);
        // The top byte of an address is the processor: 0x02030000 gives 2.
        const quint8 p = quint8(address >> 24);
        QString moduleLabel = cache->ModuleLabel(p, module);
        // The match is case-sensitive and takes out just these words; the spaces left around the
        // rest are trimmed when the text is built.
        moduleLabel.remove(QStringLiteral("front end"));
        const QString text = QStringLiteral("%1 - %2 (%3)")
                                 .arg(cache->FrontEndLabel(p, module, false), moduleLabel.trimmed(),
                                      cache->ModuleKnSnHwFwStr(p, module));
        QTreeWidgetItem* item = new QTreeWidgetItem(QStringList{text});
        item->setData(0, kClassRole, kClassFrontEnd);
        // The address alone does not serve the style pass, which needs the module number to look
        // up the descriptor; that goes under its own role on the next line.
        item->setData(0, kIdRole, address);
        item->setData(0, kFeModuleRole, int(module));
        item->setFont(0, feFont);
        item->setIcon(0, feIcon);
        item->setSizeHint(0, QSize(100, rowHeight - 2));
        // value() gives null for a text not seen before, and deleting null does nothing. An
        // earlier item with this text has no parent yet, so the map holds the one pointer to it
        // and insert() would leak it.
        delete byText.value(text);
        byText.insert(text, item);
    }
    // The map iterates in key order, which gives the sorting. addChild passes each item's
    // ownership to the group.
    for (QTreeWidgetItem* item : qAsConst(byText))
        group->addChild(item);
    return group;
}

// Turns an existing item into the head of a stream-enable tree. Both cache and item must be
// non-null, as neither is checked. The tree is returned without being entered in
// mStreamEnableTrees, where the removal and the style pass look for it; that is left to the
// caller.
VexaStreamEnableTree* CorvaneGUI::NetBrowserNewStrmEnableUI(VexaCache* cache, QTreeWidgetItem* item, quint8 proc,
                                                           int fontPointSize)
{
    QFont font = item->font(0);
    font.setPointSize(fontPointSize - 2);
    item->setFont(0, font);
    item->setIcon(0, QIcon(QStringLiteral(":/corvane_global/gfx-fn-overrun_yes.png")));
    VexaStreamEnableTree* tree = new VexaStreamEnableTree(cache, item, cache->StreamGUIDs(proc, 255), nullptr,
                                                          nullptr, QMap<QString, QVariant>());
    tree->SetExclusionFlags(0x0C);
    tree->SetBaseFontSize(fontPointSize - 3);
    return tree;
}

// Brings the properties subtree in line with the view options: removed when switched off, built
// when switched on, rebuilt when the number of modules has changed. Missing or short viewOptions
// count as switched off.
void CorvaneGUI::NetBrowserUpdatePropsTree(const VexaCache* cache, QTreeWidgetItem* procItem, quint8 proc,
                                           QList<bool>* viewOptions, QFont font, int fontPointSize)
{
    if (!procItem)
        return;
    const int n = procItem->childCount();
    // The properties subtree is the last child once there are three, after the front ends and the
    // input signals. Those two have to be in place before this runs; otherwise a subtree added
    // here would not be recognised on the next call.
    bool exists = n >= 3;
    // Compares counts: 4 module items against 5 module IDs means a rebuild. Without a cache there
    // is nothing to compare, and an existing subtree stays.
    const bool stale = exists && cache && procItem->child(n - 1)->childCount() != cache->ModuleIDs(proc).size();
    const bool show = viewOptions && viewOptions->size() > 2 && viewOptions->at(2);
    if (exists && (!show || stale)) {
        // takeChild only detaches the item; the delete frees it with its modules and properties.
        // Clearing exists lets a stale subtree be built anew in this same call.
        delete procItem->takeChild(n - 1);
        exists = false;
    }
    if (show && !exists) {
        QTreeWidgetItem* root = NetBrowserGenPropsSubtree(cache, proc, font, fontPointSize);
        root->setIcon(0, QIcon(QStringLiteral(":/corvane_global/gfx-common-instrument-menu-settings-blue.png")));
        root->setSizeHint(0, QSize(100, 20));
        procItem->addChild(root);
    }
}

// Builds one item per module with one child per property packet. The root has no parent, so the
// caller owns it; without a cache it is empty.
QTreeWidgetItem* CorvaneGUI::NetBrowserGenPropsSubtree(const VexaCache* cache, quint8 proc, QFont font,
                                                       int fontPointSize)
{
    static const QString where =
        QStringLiteral("QTreeWidgetItem *CorvaneGUI::NetBrowserGenPropsSubtree(const VexaCache *, quint8, QFont, int)");
    QFont fontA = font;
    fontA.setPointSize(fontPointSize);
    QFont fontB = font;
    fontB.setPointSize(fontPointSize - 2);
    QTreeWidgetItem* root = new QTreeWidgetItem(QStringList{QStringLiteral(" Properties")});
    if (!cache)
        return root;
    for (quint8 module : cache->ModuleIDs(proc)) {
        QList<quint32*> packets = cache->PropPktsCOPY(proc, module);
        const quint32 moduleGuid = quint32(proc) << 24 | quint32(module) << 16;
        // The count is that of the packets returned, so it includes null entries, which get no row
        // below.
        QTreeWidgetItem* moduleItem = new QTreeWidgetItem(
            QStringList{QStringLiteral("module %1 - (%2 properties)").arg(module).arg(packets.size())});
        moduleItem->setSizeHint(0, QSize(100, 18));
        moduleItem->setFont(0, fontA);
        moduleItem->setData(0, kClassRole, kClassModule);
        moduleItem->setData(0, kIdRole, moduleGuid);
        for (int i = 0; i < packets.size(); ++i) {
            // Takes ownership at once, so the packet's array is freed on every way out of the loop
            // body, including the continue.
            std::unique_ptr<quint32[]> packet(packets[i]);
            if (!packet) {
                VexaLogger::Log(gAppID, VexaLogger::LOG_ERROR, QStringLiteral("Property [%1] is NULL!").arg(i), where,
                                false);
                continue;
            }
            QString type = QStringLiteral("Unknown Type");
            // Declared after the packet and therefore destroyed before it, while the buffer it was
            // made from still exists.
            std::unique_ptr<VexaProp> wrapper(
                VexaPropertyWrapperFactory::WrapperFromPacket(reinterpret_cast<VexaConfigPacket*>(packet.get())));
            if (wrapper) {
                const char* label = wrapper->TypeLabel();
                if (label) {
                    type = QString::fromLatin1(label);
                } else {
                    // Keeps two cases apart in the tree: a packet without a wrapper shows "Unknown
                    // Type", a wrapper without a label shows an empty type and is logged.
                    type.clear();
                    VexaLogger::Log(gAppID, VexaLogger::LOG_ERROR,
                                    QStringLiteral("Type label (char *) for prop [%1] is NULL!").arg(i), where, false);
                }
            }
            // The index is padded to three digits, so 7 shows as "(007)". It is the position in
            // the packet list, and a skipped null packet leaves a gap in the numbering.
            QTreeWidgetItem* item = new QTreeWidgetItem(
                QStringList{QStringLiteral("(%1) - %2").arg(i, 3, 10, QLatin1Char('0')).arg(type)});
            item->setFont(0, fontB);
            item->setData(0, kClassRole, kClassProperty);
            // The index fits the low 16 bits only up to 65535; a larger one would run into the
            // module byte.
            item->setData(0, kIdRole, moduleGuid | quint32(i));
            moduleItem->addChild(item);
        }
        root->addChild(moduleItem);
    }
    return root;
}

// Drops every processor item whose number the cache no longer lists, along with its stream-enable
// tree. An empty processor list removes them all, while a null cache removes nothing.
void CorvaneGUI::NetBrowserRemoveAbsentProcs(const VexaCache* cache, QTreeWidget* tree, QTreeWidgetItem* top)
{
    if (!cache || !top)
        return;
    const QList<quint8> present = cache->ProcIDs();
    // No increment in the loop header: removing child i moves the next one into its place. With
    // processors 1, 2, 3 and 2 gone, 3 slides to index 1 and is checked there on the next turn.
    for (int i = 0; i < top->childCount();) {
        QTreeWidgetItem* item = top->child(i);
        const quint8 proc = quint8(item->data(0, kIdRole).toUInt() & 0xFF);
        if (present.contains(proc)) {
            ++i;
            continue;
        }
        // take() clears the map entry before the tree is deleted, so the style pass cannot meet a
        // freed pointer. The disconnect comes first so that a signal sent during destruction does
        // not start a map editor refresh.
        if (VexaStreamEnableTree* st = mStreamEnableTrees.take(proc)) {
            disconnect(st, &VexaNetworkTree::NetworkTreeRegenRequired, this, &CorvaneGUI::OnForceRefreshMapEditor);
            delete st;
        }
        // Has to come before takeChild, while the item still belongs to the tree widget.
        if (tree)
            tree->removeItemWidget(item, 0);
        // The map loses the entry with its item, so a processor that rejoins
        // gets fresh items rather than a freed one.
        if (mProcItems.value(proc) == item)
            mProcItems.remove(proc);
        delete top->takeChild(i);
    }
}

// Looks for the part number anywhere in the serial number, so further characters around it do no
// harm. A processor without a descriptor counts as no Nuvar.
bool CorvaneGUI::ProcIsNuvar(quint8 proc, const VexaCache* cache)
{
    QString serial;
    return ProcSerial(cache, proc, &serial) && serial.contains(QLatin1String(kNuvarPart));
}

bool CorvaneGUI::NuvarIsPresent(QList<quint8> procs, const VexaCache* cache)
{
    for (quint8 p : procs)
        if (ProcIsNuvar(p, cache))
            return true;
    return false;
}

// Builds the icon's resource path. The first part number found in the serial decides the base
// name, and "qlspan" is used when none matches. A serial containing K70113 with nuvarVariant set
// and scheme 0 gives ":/corvane_global/gfx-common-instrument-pellix-nuvar-gray.png". A new row
// needs resources for the suffixes it can get, since QIcon shows nothing for a missing file.
QString CorvaneGUI::ProcImageName(const QString& serial, bool nuvarVariant, unsigned int scheme)
{
    static const struct
    {
        const char* part;
        const char* base;
    } kImages[] = {
        {"K70101", "opx"},           {"K70113", "pellix"},       {"K70155", "pellix2"},
        {"K70173", "quellspan-duma"}, {"K70176", "tamsel-orvi"},  {"K70140", "duma"},
        {"K70110", "nuvar"},         {"K70161", "fennixhd"},     {"K70164", "fennixhdstim"},
    };
    QString base = QStringLiteral("qlspan");
    for (const auto& row : kImages) {
        if (serial.contains(QLatin1String(row.part))) {
            base = QLatin1String(row.base);
            break;
        }
    }
    QString name = QStringLiteral(":/corvane_global/gfx-common-instrument-") + base;
    if (nuvarVariant)
        name += QStringLiteral("-nuvar");
    if (scheme != 1)
        name += QStringLiteral("-gray");
    return name + QStringLiteral(".png");
}

// Children are found by position, not by class: 0 is the front-end group, 1 the input signals, 2
// the properties. Whoever builds a processor item has to keep that order. Without a top-level item
// no front end counts as faulty, so an open hardware error dialog is closed at the end.
void CorvaneGUI::NetBrowserUpdateStyle()
{
    static const char* const where = "void CorvaneGUI::NetBrowserUpdateStyle()";
    const bool blue = mColorScheme == 1;
    QTreeWidget* tree = mInstUi->tree_NetworkBrowser;
    bool anyFaulty = false;
    if (QTreeWidgetItem* top = tree->topLevelItem(0)) {
        top->setIcon(0, QIcon(blue ? QStringLiteral(":/corvane_global/gfx-common-instrument-treetop.png")
                                   : QStringLiteral(":/corvane_global/gfx-common-instrument-treetop-gray.png")));
        // Starts true when any processor is a Nuvar. With the order Pellix, Nuvar, Duma, the
        // Pellix gets the "-nuvar" icon; the Nuvar clears the flag before its own icon is named,
        // so it and the Duma get the plain ones.
        bool nuvarFlag = mServer && NuvarIsPresent(mServer->ProcIDs(), mServer);
        for (int i = 0; i < top->childCount(); ++i) {
            QTreeWidgetItem* procItem = top->child(i);
            const quint8 proc = quint8(procItem->data(0, kIdRole).toUInt() & 0xFF);
            QString serial;
            // Without a descriptor the processor keeps the icon it had, but its front ends are
            // still gone through below.
            if (ProcSerial(mServer, proc, &serial)) {
                // A Nuvar clears the variant for the processors after it.
                if (serial.contains(QLatin1String(kNuvarPart)))
                    nuvarFlag = false;
                procItem->setIcon(0, QIcon(ProcImageName(serial, nuvarFlag, mColorScheme)));
            }
            if (QTreeWidgetItem* group = procItem->child(0)) {
                group->setIcon(0, QIcon(blue ? QStringLiteral(":/corvane_global/gfx-common-instrument-frntend-top-blue.png")
                                             : QStringLiteral(":/corvane_global/gfx-common-instrument-frntend-top-gray.png")));
                LogDebug(QStringLiteral("Setting front ends icon"), where);
                for (int j = 0; j < group->childCount(); ++j) {
                    QTreeWidgetItem* fe = group->child(j);
                    const quint8 module = quint8(fe->data(0, kFeModuleRole).toUInt());
                    const VexaModuleDesc* desc = mServer ? mServer->ModuleDescSHMEM(proc, module) : nullptr;
                    // The key has the same layout as a module item's ID. A module without a
                    // descriptor leaves its last stored flags untouched.
                    if (desc)
                        mModuleFlags.insert(quint32(proc) << 24 | quint32(module) << 16, desc->header.flags);
                    // A front end whose descriptor is missing counts as faulty too; the null test
                    // comes first and guards the flag test.
                    const bool faulty = !desc || (desc->header.flags & kFlagHardwareError);
                    anyFaulty = anyFaulty || faulty;
                    QString icon = blue ? QStringLiteral(":/corvane_global/gfx-common-instrument-frntend-gen-blue")
                                        : QStringLiteral(":/corvane_global/gfx-common-instrument-frntend-gen-gray");
                    if (faulty)
                        icon += QStringLiteral("-brkn");
                    fe->setIcon(0, QIcon(icon + QStringLiteral(".png")));
                    LogDebug(QStringLiteral("Setting icon for fe[%1]").arg(j), where);
                }
            }
            if (QTreeWidgetItem* signalsItem = procItem->child(1)) {
                signalsItem->setIcon(0, QIcon(blue ? QStringLiteral(":/corvane_global/gfx-fn-overrun_yes.png")
                                                   : QStringLiteral(":/corvane_global/gfx-common-overrun_yes-gray.png")));
                LogDebug(QStringLiteral("Setting data streams icon"), where);
            }
            if (procItem->childCount() > 2) {
                procItem->child(2)->setIcon(
                    0, QIcon(blue ? QStringLiteral(":/corvane_global/gfx-common-instrument-menu-settings-blue.png")
                                  : QStringLiteral(":/corvane_global/instrument-menu-properties-gray.png")));
                LogDebug(QStringLiteral("Setting properties icon"), where);
            }
        }
    }
    for (VexaStreamEnableTree* st : qAsConst(mStreamEnableTrees)) {
        // Recolours only trees that are behind, as this pass may run often. The index is set
        // before UpdateColors, which takes no argument.
        if (st->ColorSchemeIndex() != int(mColorScheme)) {
            st->SetColorSchemeIndex(int(mColorScheme));
            st->UpdateColors();
        }
    }
    // arg() replaces both occurrences of %1, so the tree and its items get the same text colour.
    tree->setStyleSheet(QStringLiteral("QTreeWidget \n{ \n  height: 20px; \n  background-color: transparent; \n"
                                       "  color: %1; \n} \nQTreeView::item \n{ \n  color: %1; \n} \n")
                            .arg(QLatin1String(mColorScheme == 0 ? DBG_txt : LBG_txt)));
    // Summed over all processors, so one faulty front end anywhere keeps the dialog up. This pass
    // only closes the dialog; it does not open it.
    mFrontEndFaulty = anyFaulty;
    if (!anyFaulty && mHwErrDlg) {
        mHwErrDlg->SetSoundActive(false);
        mHwErrDlg->close();
    }
}

// Works only as a slot, since sender() is null on a direct call. The sending object must carry the
// processor number in its "ProcessorID" property; an unset one reads as 0. The restart and the
// closing at the end take place whether or not the trigger was found and sent.
void CorvaneGUI::OnResetRequest()
{
    QObject* from = sender();
    if (!from || !mServer)
        return;
    const quint8 proc = quint8(from->property("ProcessorID").toUInt() & 0xFF);

    // The trigger is the first item of module 0's module-scope descriptor
    // labelled "Restart Opxexec Trigger".
    quint16 firstItem = 0;
    bool found = false;
    const quint16 count = mServer->PropCount(proc, 0);
    // Property 0 is not looked at, so with a count of 5 the IDs 1 to 4 are searched, and a count
    // below 2 ends the search at once.
    for (quint16 id = 1; count >= 2 && id < count && !found; ++id) {
        std::unique_ptr<VexaProp> w(mServer->PropWrapper(proc, 0, id));
        if (!w || w->Type() != kModuleScopeDescType || !w->XPropertyBase())
            continue;
        const auto* desc = reinterpret_cast<const VexaModuleScopePropertyDesc*>(w->XPropertyBase());
        // Overwritten by each descriptor on the way, so the value means something only when found
        // is true.
        firstItem = desc->firstItem;
        found = FixedText(desc->label, kVexaLabelLen) == kRestartTrigger;
    }
    // A first item of 0 is taken as no item.
    if (found && firstItem != 0) {
        const int size = mServer->PropPktSize(proc, 0, firstItem);
        if (size > 0) {
            std::vector<unsigned char> buffer(size_t(size), 0);
            if (mServer->PropPkt(proc, 0, firstItem, buffer.data())) {
                auto* pkt = reinterpret_cast<VexaConfigPacket*>(buffer.data());
                // Changes only the local copy. The request returns the packet as it was read,
                // header included, with just the first value set to 1.
                pkt->value[0] = 1;
                VexaCache::SendConfigReq(pkt, Vexa::AddressModeClear);
            }
        }
    }
    // A second instance started now would be refused by the single-instance
    // lock: the start-up sequence relaunches once this one has let go.
    RequestRestart();
    // Set before close(), which delivers the close event before it returns; a handler reading the
    // flag would otherwise still see the old value.
    mForceClose = true;
    close();
}
