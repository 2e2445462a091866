// What a user sees of a window's widgets, checked the way a reader of a
// screenshot does: every shown label, button, check box and combo box has
// room for its whole text, list and tree items are not cut, no shown
// widget reaches outside its parent (where it would be clipped), and no two
// shown sibling widgets overlap. Each fault comes back as a line naming the
// widget, for the test's message.
#pragma once

#include "CorvaneItemText.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSplitterHandle>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTreeWidget>
#include <QWidget>

namespace TestUtil {

inline QString Describe(const QWidget* w)
{
    QString name = w->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(w->metaObject()->className());
    const QWidget* p = w->parentWidget();
    if (p && !p->objectName().isEmpty())
        name = p->objectName() + QLatin1Char('/') + name;
    return name;
}

// The width the text needs in the widget's font (rich text laid out).
inline int TextWidth(const QWidget* w, const QString& text, bool rich)
{
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(w->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        return int(doc.idealWidth() + 0.999);
    }
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, w->fontMetrics().horizontalAdvance(line));
    return widest;
}

inline QString ButtonText(const QAbstractButton* b)
{
    QString t = b->text();
    t.remove(QLatin1Char('&'));
    return t;
}

// Items of a view (a tree's rows below the expanded ones) whose text does
// not end inside their cell and inside the view: the view elides or cuts it.
inline void ItemFaults(QAbstractItemView* view, const QModelIndex& parent, QStringList& faults)
{
    QAbstractItemModel* model = view->model();
    auto* tree = qobject_cast<QTreeView*>(view);
    if (parent.isValid() && tree && !tree->isExpanded(parent))
        return;
    const int viewport = view->viewport()->width();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        if (tree && tree->isRowHidden(row, parent))
            continue;
        for (int c = 0; c < model->columnCount(parent); ++c) {
            if (tree && tree->isColumnHidden(c))
                continue;
            const QModelIndex index = model->index(row, c, parent);
            const QString text = index.data(Qt::DisplayRole).toString();
            const QRect cell = view->visualRect(index);
            if (text.isEmpty() || cell.isEmpty())
                continue;
            const QRect textRect = CorvaneItemText::TextRect(view, index);
            const int need = CorvaneItemText::TextNeed(view, index);
            const int room = qMin(textRect.right() + 1, viewport) - textRect.left();
            if (need > room)
                faults << QStringLiteral("%1: item \"%2\" needs %3 px, has %4").arg(Describe(view), text).arg(need).arg(room);
        }
        if (tree)
            ItemFaults(view, model->index(row, 0, parent), faults);
    }
}

// The faults of one widget's own text or items.
inline QStringList TextFaults(QWidget* w)
{
    QStringList faults;
    const auto fault = [&](const QString& what) { faults << Describe(w) + QStringLiteral(": ") + what; };
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull())
            return faults;
        // The text's width with the label's margins, and one line's height
        // (padding of a style sheet may exceed a fixed height harmlessly).
        const QSize need(label->sizeHint().width(), label->fontMetrics().height());
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height())
                fault(QStringLiteral("wrapped text \"%1\" needs %2 px of height, has %3")
                          .arg(label->text())
                          .arg(label->heightForWidth(label->width()))
                          .arg(label->height()));
        } else if (need.width() > label->width() + 1 || need.height() > label->contentsRect().height() + 3) {
            fault(QStringLiteral("\"%1\" needs %2 x %3, has %4 x %5")
                      .arg(label->text())
                      .arg(need.width())
                      .arg(need.height())
                      .arg(label->width())
                      .arg(label->height()));
        }
        return faults;
    }
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        auto* b = static_cast<QAbstractButton*>(w);
        const QSize need(b->sizeHint().width(), b->fontMetrics().height());
        if (!ButtonText(b).isEmpty() && (need.width() > b->width() + 1 || need.height() > b->height() + 3))
            fault(QStringLiteral("\"%1\" needs %2 x %3, has %4 x %5")
                      .arg(ButtonText(b))
                      .arg(need.width())
                      .arg(need.height())
                      .arg(b->width())
                      .arg(b->height()));
        return faults;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        const QString text = ButtonText(b);
        if (text.isEmpty())
            return faults;
        int need = TextWidth(b, text, false);
        if (!b->icon().isNull())
            need += b->iconSize().width() + 4;
        if (need > b->width() - 4 || b->fontMetrics().height() > b->height())
            fault(QStringLiteral("\"%1\" needs %2 px, has %3 x %4").arg(text).arg(need).arg(b->width()).arg(b->height()));
        return faults;
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        opt.currentText = combo->currentText();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        const int need = TextWidth(combo, combo->currentText(), false);
        if (need > field.width())
            fault(QStringLiteral("\"%1\" needs %2 px, its field has %3").arg(combo->currentText()).arg(need).arg(field.width()));
        return faults;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        if (view->model())
            ItemFaults(view, QModelIndex(), faults);
        return faults;
    }
    return faults;
}

inline QStringList LayoutFaults(QWidget* root)
{
    QStringList faults;
    const auto shown = [&](const QWidget* w) { return !w->isWindow() && w->isVisibleTo(root) && !w->size().isEmpty(); };
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : qAsConst(all)) {
        if (w != root && !shown(w))
            continue;
        // A view's cell widgets are checked for their texts; where they sit
        // is the view's (scrolled out of sight, or under another row).
        QWidget* p = w->parentWidget();
        bool insideView = false;
        for (QWidget* a = p; a && a != root; a = a->parentWidget())
            insideView = insideView || qobject_cast<QAbstractItemView*>(a);
        if (!insideView || !qobject_cast<QAbstractItemView*>(w))
            faults << TextFaults(w);
        // A splitter's handle reaches over its neighbours by design.
        if (w == root || insideView || qobject_cast<QSplitterHandle*>(w))
            continue;
        // A scroll area's contents may be larger than its viewport.
        const bool scrolled = p && qobject_cast<QAbstractScrollArea*>(p->parentWidget())
            && static_cast<QAbstractScrollArea*>(p->parentWidget())->viewport() == p;
        // Cut by its parent's edge (a widget wholly outside shows nothing).
        if (p && !scrolled && p->rect().intersects(w->geometry()) && !p->rect().contains(w->geometry()))
            faults << Describe(w) + QStringLiteral(": at (%1, %2) %3 x %4, outside its parent's %5 x %6")
                                        .arg(w->x())
                                        .arg(w->y())
                                        .arg(w->width())
                                        .arg(w->height())
                                        .arg(p->width())
                                        .arg(p->height());
    }
    // Siblings that cover each other.
    for (QWidget* parent : qAsConst(all)) {
        if (parent != root && !shown(parent))
            continue;
        if (qobject_cast<QAbstractScrollArea*>(parent) || qobject_cast<QAbstractItemView*>(parent->parentWidget()))
            continue;
        QList<QWidget*> kids;
        for (QObject* o : parent->children())
            if (auto* k = qobject_cast<QWidget*>(o); k && shown(k) && !qobject_cast<QSplitterHandle*>(k))
                kids << k;
        for (int i = 0; i < kids.size(); ++i)
            for (int j = i + 1; j < kids.size(); ++j)
                if (kids[i]->geometry().intersects(kids[j]->geometry()))
                    faults << Describe(kids[i]) + QStringLiteral(" and ") + Describe(kids[j]) + QStringLiteral(" overlap");
    }
    return faults;
}

} // namespace TestUtil
