// Colour styles of the panels that the configuration page embeds from the
// widget library: the saved-configuration manager, the two routing tables,
// the fast-settle panel and the filter panel. Each function fills fixed
// style-sheet templates with the current scheme's colours and does nothing
// while its panel does not exist. Called by UpdateColors on every scheme
// change and, through StylePagePart, by the configuration page's builders
// right after a panel is made.
#include "CorvaneGUI.h"
#include "CorvaneProcConfigPage.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "CustomFiltControl.h"
#include "QSFastSettleControl.h"
#include "VexaConfigManager.h"
#include "VexaFilterControl.h"
#include "VexaSignalRoutingWidget.h"
#include "VexaSignalSelectionTree.h"
#include "CorvaneRecordingPage.h"
#include "Ui_CorvaneGUI.h"

namespace
{
// The scheme's colours, by the placeholders of the templates below.
struct PanelColours
{
    // ColoursFor fills the struct by position, so a field added or moved here needs the same
    // change in both of its lists. As these are all strings up to the last field, a swapped pair
    // would compile and only show as wrong colours.
    QString txt;      // $T
    QString bdr;      // $B
    // Differs from bdr in the dark scheme only; the light one uses its normal border colour for
    // both.
    QString bdrDim;   // $D
    QString bg;       // $G (box background)
    QString disItem;  // $I (disabled list item)
    QString grid;     // $F (filter table grid)
    QString hdrBdr;   // $H (filter header border)
    QString hdrBg;    // $K (filter header background)
    // Has no placeholder: it serves choices that are not a colour in a template, such as icons and
    // branch images.
    bool light;
};

// Scheme 1 is the light one; any other value gets the dark colours, so an unexpected scheme still
// gives a complete set.
PanelColours ColoursFor(unsigned int scheme)
{
    using G = CorvaneGUI;
    if (scheme == 1)
        return {QLatin1String(G::LBG_txt), QLatin1String(G::LBG_bdr), QLatin1String(G::LBG_bdr),
                QLatin1String(G::LBG_bg2), QStringLiteral("rgb(130,130,130)"), QStringLiteral("rgb(140,140,140)"),
                QStringLiteral("rgb(130,130,130)"), QStringLiteral("rgb(170,170,170)"), true};
    return {QLatin1String(G::DBG_txt), QLatin1String(G::DBG_bdr), QLatin1String(G::DBG_bdrDim),
            QLatin1String(G::DBG_bg2), QStringLiteral("rgb(140,140,140)"), QStringLiteral("rgb(90,90,90)"),
            QStringLiteral("rgb(160,160,160)"), QStringLiteral("rgb(90,90,90)"), false};
}

// Works on its own copy of the template. Markers it does not know are left in place, which callers
// rely on: $S of the fast-settle trees and %1 of the signal tree are filled in afterwards. In the
// light scheme "color: $I;" becomes "color: rgb(130,130,130);". $N comes last so that an object
// name is not itself searched for colour placeholders.
QString Fill(QString tmpl, const PanelColours& c, const QString& name = QString())
{
    return tmpl.replace(QLatin1String("$T"), c.txt)
        .replace(QLatin1String("$B"), c.bdr)
        .replace(QLatin1String("$D"), c.bdrDim)
        .replace(QLatin1String("$G"), c.bg)
        .replace(QLatin1String("$I"), c.disItem)
        .replace(QLatin1String("$F"), c.grid)
        .replace(QLatin1String("$H"), c.hdrBdr)
        .replace(QLatin1String("$K"), c.hdrBg)
        .replace(QLatin1String("$N"), name);
}

// Shared with kRoutingRows by the analog and the digital table, so a change here alters both.
const char* const kRoutingHeader =
    "QWidget { border-bottom: 1px solid $B; }\n"
    "QLabel { border: none; font-size: 12px; color: $T; }";
const char* const kRoutingRows =
    "QLabel { border: none; font-size: 10px; color: $T; }\n"
    "QComboBox { font-size: 10px; }\n"
    "QScrollArea { background: transparent; }";

// The fast-settle trees; $S is the item font size. The titles' side
// margins leave "Time (ms)" its room in the narrowest duration column.
const char* const kFastSettleTree =
    "QTreeWidget { color: $T; background: transparent; border: none; outline: none; }\n"
    "QTreeWidget::item { font-size: $Spx; }\n"
    "QHeaderView { background: transparent; }\n"
    "QHeaderView::section { background: transparent; border: none; color: $T; border-bottom: 1px solid $B; "
    "margin-left: 3px; margin-right: 3px; margin-bottom: 2px; padding-bottom: 0px; font-size: 10px; height: 18px; }\n";
// Added to the fast-settle trees in the dark scheme only, where the branch arrows need white
// images. It holds no placeholders and so does not pass through Fill.
const char* const kDarkBranches =
    "QTreeWidget::branch:open:has-children { image: url(:/corvane_global/gfx-tree-branch-open-white.png); }\n"
    "QTreeWidget::branch:closed:has-children { image: url(:/corvane_global/gfx-tree-branch-closed-white.png); }";

}  // namespace

// Styles the saved-configuration manager. Its title bar, directory label and controls panel are
// each tested for null, so a manager with only some of them is styled as far as it goes.
void CorvaneGUI::UpdateInstConfigUiStyle()
{
    VexaConfigManager* m = mConfigManager;
    if (!m)
        return;
    const PanelColours c = ColoursFor(mColorScheme);
    if (QWidget* dir = m->DirLabel())
        dir->setStyleSheet(Fill(QStringLiteral("QLabel { color: $T; font-size: 11px; border: none; "
                                               "border-right: 1px solid $B; }"),
                                c));
    // The selector by object name keeps the border on the bar itself; a plain QWidget rule would
    // draw it around each child as well. The bar needs its object name before this runs: one named
    // "bar" gives "QWidget#bar".
    if (QWidget* bar = m->TitleBar())
        bar->setStyleSheet(Fill(QStringLiteral("QLabel { color: $T; font-size: 11px; }\n"
                                               "QWidget#$N { border-bottom: 1px solid $B; }"),
                                c, bar->objectName()));
    if (QWidget* panel = m->CtrlsPanel())
        panel->setStyleSheet(Fill(QStringLiteral("QLabel { color: $T; font-size: 11px; }\n"
                                                 "QWidget#$N { border-top: 1px solid $B; }"),
                                  c, panel->objectName()));
    m->SetControlBarStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 11px; }").arg(c.txt));
    m->SetAutoSaveStyleSheet(QStringLiteral("QCheckBox { color: %1; font: 11px; }").arg(c.txt));
    m->SetSaveDlgStyleSheet(QStringLiteral("QLabel { color: %1; font: 11px; }").arg(c.txt));
    // Between rules of equal weight the later one wins, so the order matters: a selected row under
    // the mouse shows the hover background, and the disabled rule at the end decides the text
    // colour. The alpha of 0 in the backgrounds lets the panel behind show through.
    m->SetListStyleSheet(Fill(QStringLiteral(
        "QListWidget { font: 12px; color: $T; background: rgba(250, 250, 250, 0); "
        "alternate-background-color: rgba(225, 225, 225, 0); selection-background-color: rgb(8, 139, 255); "
        "border: none; margin-left: 3px; margin-right: 3px; }\n"
        "QListWidget::item { border: 1px solid rgba(0,0,0,0); height: 18px; padding-bottom: 2px; }\n"
        "QListWidget::item:selected { border: 1px solid rgb(170,170,170); border-radius: 3px; "
        "color: rgb(20,20,20); background: rgb(205,205,205); }\n"
        "QListWidget::item:hover { border: 1px solid rgb(170,170,170); border-radius: 3px; "
        "color: rgb(20,20,20); background: rgb(205,205,255); }\n"
        "QListWidget::item:disabled { color: $I; }"),
                              c));
}

// The table is fetched from the page on each call rather than kept, so a page that has not been
// built, or has no analog table yet, simply ends the function.
void CorvaneGUI::UpdateAnalogRoutingUiStyle()
{
    VexaSignalRoutingWidget* table = mProcConfigPage ? mProcConfigPage->AnalogRouting() : nullptr;
    if (!table)
        return;
    const PanelColours c = ColoursFor(mColorScheme);
    table->SetHeaderStyle(Fill(QLatin1String(kRoutingHeader), c));
    table->SetItemStyle(Fill(QLatin1String(kRoutingRows), c));
}

// Same steps and templates as the analog table; only the table differs.
void CorvaneGUI::UpdateDigitalRoutingUiStyle()
{
    VexaSignalRoutingWidget* table = mProcConfigPage ? mProcConfigPage->DigitalRouting() : nullptr;
    if (!table)
        return;
    const PanelColours c = ColoursFor(mColorScheme);
    table->SetHeaderStyle(Fill(QLatin1String(kRoutingHeader), c));
    table->SetItemStyle(Fill(QLatin1String(kRoutingRows), c));
}

// Styles the trigger titles, both trees, the help buttons and the title bar. Titles and buttons
// can be null one by one and are skipped.
void CorvaneGUI::UpdateFastSettleUiStyle()
{
    QSFastSettleControl* fs = mProcConfigPage ? mProcConfigPage->FastSettle() : nullptr;
    if (!fs)
        return;
    const PanelColours c = ColoursFor(mColorScheme);
    // The border's colour is given twice: the dim one shows.
    for (QWidget* title : {fs->DigitalTriggerTitle(), fs->StimTriggerTitle(), fs->OtherTriggerTitle()})
        if (title)
            title->setStyleSheet(Fill(QStringLiteral("QWidget#$N { border: 1px solid $B; border-color: $D; "
                                                     "border-radius: 3px; background: $G; }"),
                                      c, title->objectName()));
    const QString branches = c.light ? QString() : QLatin1String(kDarkBranches);
    // Fill leaves $S in the text, so one filled template serves both trees with different item
    // sizes.
    const QString tree = Fill(QLatin1String(kFastSettleTree), c);
    // replace() edits in place, so it works on a copy; applied to tree itself it would use up $S,
    // and the second tree would get 10px instead of 20px.
    if (QTreeWidget* t = fs->Tree())
        t->setStyleSheet(QString(tree).replace(QLatin1String("$S"), QLatin1String("10")) + branches);
    if (QTreeWidget* t = fs->TreeCustom())
        t->setStyleSheet(QString(tree).replace(QLatin1String("$S"), QLatin1String("20")) + branches);
    // The icon is named for its own shade: the dark one goes on the light scheme and the light one
    // on the dark.
    const QIcon help(c.light ? QStringLiteral(":/corvane_global/gfx-help-dark.png")
                             : QStringLiteral(":/corvane_global/gfx-help-light.png"));
    for (QPushButton* b : fs->HelpButtons())
        if (b)
            b->setIcon(help);
    // A bare declaration without a selector, which also reaches the child widgets. It sets no
    // colour and so is the same in both schemes.
    if (QWidget* bar = fs->TitleBar())
        bar->setStyleSheet(QStringLiteral("font-size: 11px"));
}

// Styles the filter panel from the outside in: the panel, its main table, the selection table and
// the custom filter controls. The tables have sheets of their own, so the panel's rule does not
// need to cover them.
void CorvaneGUI::UpdateFilterUiStyle()
{
    VexaFilterControl* f = mProcConfigPage ? mProcConfigPage->Filters() : nullptr;
    if (!f)
        return;
    const PanelColours c = ColoursFor(mColorScheme);
    // Limited to the panel by its object name, so that it does not take the borders off the
    // widgets inside.
    f->setStyleSheet(Fill(QStringLiteral("QWidget#$N { border: none; }"), c, f->objectName()));
    if (QTableWidget* t = f->MainTable())
        t->setStyleSheet(Fill(QStringLiteral(
            "QTableWidget { background: transparent; color: $T; gridline-color: $F; font-size: 9px; "
            "selection-background-color: rgb(120,120,120); border: none; }\n"
            "QHeaderView { background: transparent; }\n"
            "QHeaderView::section { spacing: 10px; background-color: $K; color: $T; border: 1px solid $H; "
            "padding: 6px; font-size: 11px; }\n"
            "QTableCornerButton::section { background: transparent; }"),
                              c));
    f->UpdateTableStyle();
    // Only the text follows the scheme here; the grid and selection greys are fixed, unlike the
    // main table's grid, which uses $F.
    if (QTableWidget* t = f->SelectionTable())
        t->setStyleSheet(Fill(QStringLiteral(
            "QTableWidget { background: transparent; color: $T; gridline-color: rgb(100,100,100); "
            "font-size: 9px; border: none; selection-background-color: rgb(140,140,140); }"),
                              c));
    // Its table gets a sheet of its own, and the one set on the control below has rules for
    // buttons and labels only, so the two do not compete.
    if (CustomFiltControl* custom = f->CustomFiltCtrl()) {
        if (QTableWidget* t = custom->Table())
            t->setStyleSheet(Fill(QStringLiteral(
                "QTableWidget { background: transparent; color: $T; gridline-color: rgb(70,70,70); "
                "font-size: 9px; border: none; selection-background-color: rgb(100,100,100); }"),
                                  c));
        // The buttons keep dark text: their face is light in both schemes.
        custom->setStyleSheet(Fill(QStringLiteral("QPushButton { font-size: 10px; color: rgb(40,40,40); }\n"
                                                  "QLabel { color: $T; font-size: 10px; }"),
                                   c));
    }
}

// Styles the signal tree in two parts: the style sheet for the frame and disabled items, then the
// tree's own item colours. mRecording is used without a test, so FileSaveSignalTree may return a
// tree only while the recording page exists.
void CorvaneGUI::UpdateFileSaveSigUiStyle()
{
    VexaSignalSelectionTree* tree = FileSaveSignalTree();
    if (!tree)
        return;
    const PanelColours c = ColoursFor(mColorScheme);
    const QString disabled = c.light ? QStringLiteral("rgb(100,100,100)") : QStringLiteral("rgb(160,160,160)");
    // Fill runs first and passes %1 through untouched; arg() then puts in the disabled colour.
    mRecording->SetSignalTreeStyleSheet(
        Fill(QStringLiteral("QTreeWidget { background: transparent; color: $T; border: none; padding-top: 3px; }\n"
                            "QTreeWidget::item:disabled { color: %1; }"),
             c)
            .arg(disabled));
    // The tree colours its items itself, by its own scheme.
    if (tree->ColorSchemeIndex() != int(mColorScheme)) {
        // The index goes in before UpdateColors, which takes no argument. The test above skips the
        // recolouring when the tree already has this scheme, while the style sheet is set on every
        // call.
        tree->SetColorSchemeIndex(int(mColorScheme));
        tree->UpdateColors();
    }
}
