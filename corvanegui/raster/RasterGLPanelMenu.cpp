// The panel's context menu and the one handler of its actions. An action
// says what it does in its dynamic properties and lists its signals' GUIDs
// in its data, so menus built elsewhere (with a line edit for renaming, or
// with colours) reach the same handler.
#include "RasterGLPanel.h"

#include "CorvaneColorScheme.h"
#include "CorvaneMenuLineEdit.h"
#include "CorvanePrompt.h"
#include "RasterLine.h"
#include "RasterLineGroup.h"
#include "VexaSignalSet.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include <memory>

// Property names shared with whoever builds an action: the handler finds an operation or colour
// only if it was stored under the same name.
const char* const RasterGLPanel::QObjectProperty_ListOperation = "listOperation";
const char* const RasterGLPanel::QObjectProperty_Color = "colorIdx";

namespace {

const char kTitleIcon[] = ":/corvane_global/applications-system_grey.png";
const char kRemoveIcon[] = ":/corvane_global/gfx-common-delete.png";

// The numbers themselves are the contract: they travel as plain ints in an action's property, and
// this enum is visible in this source file alone. Renumbering one would redirect actions built
// elsewhere.
enum ListOperation {
    OpShowClicked = 1,
    OpColorLines = 2,
    OpRenameSource = 3,
    OpRenameSignal = 4,
    OpRemoveLines = 5,
    OpColorHighlighted = 6,
    OpRemoveHighlighted = 7,
    OpRenameSourceShort = 8,
    OpRenameSignalShort = 9,
};

const RasterLine* FirstLine(const RasterLineGroup* group)
{
    return group && group->mLineCount > 0 ? group->mLines[0] : nullptr;
}

// A colour index from the action: a number from 0 to ColorSetCount - 1.
bool ColorIndex(const QAction* action, int* index)
{
    // ok stays false if the property is absent or not a number, so the caller must not use the
    // index unless the function returns true.
    const QVariant v = action->property(RasterGLPanel::QObjectProperty_Color);
    bool ok = false;
    *index = v.isValid() ? v.toInt(&ok) : -1;
    return ok && *index >= 0 && *index < CorvaneColorScheme::ColorSetCount;
}

// Hides the widget without deleting it; an action that has no parent widget is left as it is.
void HideParentWidget(QAction* action)
{
    if (QWidget* parent = action->parentWidget())
        parent->hide();
}

} // namespace

// Returns null if no row lies under the point. Otherwise the caller owns the menu, which has no
// entries if the clicked row has no line and nothing is highlighted.
QMenu* RasterGLPanel::NewContextMenu(QPoint clickPoint)
{
    const QList<int> idxs = IndexesOfGroupsAtAbsoluteY(clickPoint.y() + mVportOffsetY);
    if (idxs.isEmpty())
        return nullptr;
    const RasterLine* line = FirstLine(mGroups.at(idxs.first()));
    const quint32 guid = line ? line->mMetadata->mGUID : 0;

    QStringList data;
    for (int idx : idxs) {
        const RasterLine* first = FirstLine(mGroups.at(idx));
        // One entry per clicked row, the GUID of its first line as decimal text, or 0 for a row
        // without lines; the handler parses it back.
        data << QStringLiteral("%1").arg(first ? first->mMetadata->mGUID : 0u);
    }
    int n = 0;
    bool clickedHighlighted = false;
    for (auto it = mHighlightedGroups.cbegin(); it != mHighlightedGroups.cend(); ++it) {
        const RasterLineGroup* group = GroupFromGroupKey(it.key());
        if (!group)
            continue;
        // Counts lines, not rows: a single highlighted row with three lines gives the plural text
        // and the common title.
        n += group->mLineCount;
        const RasterLine* first = FirstLine(group);
        if (first && first->mMetadata->mGUID == guid)
            clickedHighlighted = true;
    }
    QString title = line ? QStringLiteral("%1").arg(GetPhysLabelDef(line->mMetadata)) : QString();

    auto menu = std::make_unique<QMenu>(this);
    int operation = OpRemoveLines;
    QString removeText = tr("Remove Line");
    // A click on a highlighted row acts on the whole selection, one on another row only on what
    // was clicked. The highlighted operation ignores the GUIDs in the data and walks the highlight
    // table.
    if (!line || clickedHighlighted) {
        if (n == 0)
            return menu.release();
        if (n > 1)
            title = tr("Selected Signals");
        operation = OpRemoveHighlighted;
        removeText = tr("Remove Line%1").arg(n == 1 ? QString() : QStringLiteral("s"));
    }
    QAction* titleAction = menu->addAction(QIcon(QString::fromLatin1(kTitleIcon)), title);
    titleAction->setEnabled(false);
    menu->addSeparator();
    QAction* remove = menu->addAction(QIcon(QString::fromLatin1(kRemoveIcon)), removeText);
    remove->setData(data);
    remove->setProperty(QObjectProperty_ListOperation, operation);
    return menu.release();
}

void RasterGLPanel::ShowContextMenu(QPoint clickPoint)
{
    // The actions are the menu's children and go with it.
    std::unique_ptr<QMenu> menu(NewContextMenu(clickPoint));
    if (!menu)
        return;
    connect(menu.get(), &QMenu::triggered, this, &RasterGLPanel::OnCustomContextActionTriggered);
    // The menu is destroyed when this function ends, so the chosen action has to be handled before
    // this call returns.
    CorvanePrompt::Current()->Menu(menu.get(), mapToGlobal(clickPoint));
}

void RasterGLPanel::OnCustomContextActionTriggered(QAction* pAction)
{
    if (!pAction)
        return;
    // Cancel is looked at before the operation, so a cancelled rename changes nothing and shows no
    // message.
    if (pAction->property(CorvaneMenuLineEdit::QObjectProperty_Cancel).toBool()) {
        HideParentWidget(pAction);
        return;
    }
    const QVariant opValue = pAction->property(QObjectProperty_ListOperation);
    bool ok = false;
    const int op = opValue.isValid() ? opValue.toInt(&ok) : 0;
    // A missing or non-numeric operation ends here; a number without a case below falls through to
    // the default and does nothing.
    if (!ok)
        return;

    const QStringList entries = pAction->data().toStringList();
    QList<quint32> guids;
    bool lastConverted = false;
    for (const QString& entry : entries) {
        lastConverted = false;
        const quint32 guid = entry.toUInt(&lastConverted, 10);
        if (lastConverted)
            guids << guid;
    }
    // The first GUID that parsed, or 0 if the list is empty or its last entry did not parse. The
    // entries "12" and "15" give 12.
    const quint32 g1 = lastConverted && !guids.isEmpty() ? guids.first() : 0;

    QString a;
    QString b;
    // An unknown GUID yields a null pointer, and both label texts then stay empty in the messages.
    if (const VexaSignalMetadata* md = mSignalSet->Signals().value(g1)) {
        a = GetPhysLabelDef(md);
        b = md->mTypeLabel;
    }
    const QString others = guids.size() > 1 ? tr(" and others") : QString();
    const QVariant textValue = pAction->property(CorvaneMenuLineEdit::QObjectProperty_ActionText);

    QString message;
    switch (op) {
    case OpShowClicked:
        message += tr("ShowClicked list operation");
        break;
    case OpColorLines: {
        int c = 0;
        bool done = ColorIndex(pAction, &c);
        if (done)
            for (quint32 guid : qAsConst(guids))
                done = SetLineColor(guid, CorvaneColorScheme::ColorSet[c]);
        // Passing the texts in one arg() call replaces the markers in a single pass, so a label
        // that itself contains %3 is shown as it stands.
        if (!done)
            message += tr("ERROR: could not set color for line %1 %2%3.").arg(a, b, others);
        break;
    }
    case OpRenameSource:
    case OpRenameSourceShort:
    case OpRenameSignal:
    case OpRenameSignalShort: {
        // The short variants do the same renaming as the long ones and differ in the error text
        // alone. Just g1 is renamed, even if the data lists more signals.
        const bool source = op == OpRenameSource || op == OpRenameSourceShort;
        bool done = false;
        if (textValue.isValid())
            done = source ? SetSourceLabel(g1, textValue.toString()) : SetSignalLabel(g1, textValue.toString());
        // The menu closes whether or not the renaming worked, ahead of any message box.
        HideParentWidget(pAction);
        if (done)
            break;
        if (op == OpRenameSource)
            message += tr("ERROR: could not rename source label for signal %1 %2%3.").arg(a, b, others);
        else if (op == OpRenameSignal)
            message += tr("ERROR: could not rename type label signal %1 %2%3.").arg(a, b, others);
        else
            message += tr("ERROR: could not rename signal %1 %2").arg(a, b);
        break;
    }
    case OpRemoveLines:
        for (quint32 guid : qAsConst(guids)) {
            if (!RemoveSignal(guid)) {
                message += tr("ERROR: could not remove signal %1 %2%3.").arg(a, b, others);
                // Leaves the loop, not the switch: after the first failure the remaining signals
                // stay, while those already removed are gone.
                break;
            }
        }
        break;
    case OpColorHighlighted: {
        int c = 0;
        bool done = ColorIndex(pAction, &c);
        if (done) {
            const QList<quint32> keys = mHighlightedGroups.keys();
            for (quint32 key : keys) {
                const RasterLine* line = FirstLine(GroupFromGroupKey(key));
                // Colours the first line of each row and stops at the first failure; rows coloured
                // before it keep their new colour.
                if (!line || !SetLineColor(line->mMetadata->mGUID, CorvaneColorScheme::ColorSet[c])) {
                    done = false;
                    break;
                }
            }
        }
        if (!done)
            message += tr("ERROR: failed to change the color of one or more of the selected signls");
        break;
    }
    case OpRemoveHighlighted: {
        // Removing a row takes its key out of the table: walk a copy.
        const QList<quint32> keys = mHighlightedGroups.keys();
        for (quint32 key : keys) {
            if (DeleteGroup(key))
                continue;
            // The opening text is written once, at the first failure. If keys 4 and 9 fail, the
            // list ends as "[ 4 9 ]".
            if (message.isEmpty())
                message += tr("Could not remove the following groups [");
            message += QStringLiteral(" %1").arg(key);
        }
        if (!message.isEmpty())
            message += QStringLiteral(" ]");
        break;
    }
    default:
        break;
    }
    // Success is silent: a box appears only if a case above left some text.
    if (message.isEmpty())
        return;
    QMessageBox box;
    box.setText(message);
    CorvanePrompt::Current()->Exec(&box);
}
