// What a user sees of a window's widgets, checked the way a reader of a
// screenshot does: every shown label, button, check box, combo box, group
// box title and header section has room for its whole text, list and tree
// items are not cut, a view with rows shows at least one, no shown widget
// reaches outside its parent (where it would be clipped), and no two shown
// sibling widgets overlap; PopupFaults opens each combo box's list and
// reads its items there. Each fault comes back as a line naming the
// widget, for the test's message.
#pragma once

#include "CorvaneItemText.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QScreen>
#include <QSplitterHandle>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStyleOptionHeader>
#include <QTextDocument>
#include <QTextItem>
#include <QTreeWidget>
#include <QWidget>

#include <climits>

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
    // Past the viewport's edge an item is cut, unless the user can scroll to it.
    const bool sideways = view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    const int viewport = sideways ? INT_MAX : view->viewport()->width();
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

// A paint device that draws nothing and keeps where each text went: its
// left and right ends and the clip it was drawn under. A style draws into
// it as onto the screen, in the fonts a style sheet gives.
class TextTrace : public QPaintDevice
{
public:
    struct Run
    {
        QString text;
        double left, right;
        QRectF clip;  // empty: none
    };
    QList<Run> runs;

    QPaintEngine* paintEngine() const override { return &mEngine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        switch (m) {
        case PdmWidth: case PdmHeight: return 4000;
        case PdmWidthMM: case PdmHeightMM: return 1000;
        case PdmDpiX: case PdmPhysicalDpiX: return screen ? int(screen->logicalDotsPerInchX()) : 96;
        case PdmDpiY: case PdmPhysicalDpiY: return screen ? int(screen->logicalDotsPerInchY()) : 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        explicit Engine(TextTrace* t) : QPaintEngine(AllFeatures), mTrace(t) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void updateState(const QPaintEngineState& st) override
        {
            if (st.state() & DirtyTransform)
                mTransform = st.transform();
            if (st.state() & DirtyClipEnabled && !st.isClipEnabled())
                mClip = QRectF();
            QRectF c;
            if (st.state() & DirtyClipRegion)
                c = mTransform.mapRect(QRectF(st.clipRegion().boundingRect()));
            else if (st.state() & DirtyClipPath)
                c = mTransform.mapRect(st.clipPath().boundingRect());
            else
                return;
            if (st.clipOperation() == Qt::NoClip)
                mClip = QRectF();
            else if (st.clipOperation() == Qt::IntersectClip && !mClip.isEmpty())
                mClip &= c;
            else
                mClip = c;
        }
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            const QPointF at = mTransform.map(p);
            mTrace->runs << Run{item.text(), at.x(), at.x() + item.width(), mClip};
        }

    private:
        TextTrace* mTrace;
        QTransform mTransform;
        QRectF mClip;
    };
    mutable Engine mEngine{this};
};

// Header sections whose title the header cuts (a centred title loses both
// ends) or elides: the section drawn as the header draws it, in the font
// the style gives its sections.
inline void HeaderFaults(QHeaderView* header, QStringList& faults)
{
    QAbstractItemModel* model = header->model();
    if (!model || header->orientation() != Qt::Horizontal)
        return;
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical) || header->sectionSize(logical) <= 0)
            continue;
        const QString text = model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        if (text.trimmed().isEmpty())
            continue;
        QStyleOptionHeader opt;
        opt.initFrom(header);
        opt.section = logical;
        opt.orientation = Qt::Horizontal;
        opt.text = text;
        opt.textAlignment = Qt::Alignment(
            model->headerData(logical, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
        if (!opt.textAlignment)
            opt.textAlignment = header->defaultAlignment();
        opt.rect = QRect(0, 0, header->sectionSize(logical), header->height());
        TextTrace trace;
        {
            QPainter painter(&trace);
            const QVariant font = model->headerData(logical, Qt::Horizontal, Qt::FontRole);
            painter.setFont(font.canConvert<QFont>() ? font.value<QFont>() : header->font());
            header->style()->drawControl(QStyle::CE_Header, &opt, &painter, header);
        }
        for (const TextTrace::Run& r : qAsConst(trace.runs)) {
            const QRectF room = r.clip.isEmpty() ? QRectF(opt.rect) : (r.clip & QRectF(opt.rect));
            if (r.left < room.left() - 0.5 || r.right > room.right() + 0.5)
                faults << QStringLiteral("%1: header \"%2\" needs %3 px, has %4")
                              .arg(Describe(header), text)
                              .arg(int(r.right - r.left + 0.999))
                              .arg(int(room.width()));
        }
    }
}

// A view with rows whose viewport has no room for even one of them: the
// user sees an empty frame (or only the header).
inline void RowRoomFaults(QAbstractItemView* view, QStringList& faults)
{
    QAbstractItemModel* model = view->model();
    if (!model || model->rowCount() == 0 || qobject_cast<QHeaderView*>(view))
        return;
    int first = 0;
    for (int row = 0; row < model->rowCount() && first <= 0; ++row)
        first = view->visualRect(model->index(row, 0)).height();
    if (first > 0 && view->viewport()->height() < first)
        faults << QStringLiteral("%1: shows none of its %2 rows (viewport %3 px high, a row %4)")
                      .arg(Describe(view))
                      .arg(model->rowCount())
                      .arg(view->viewport()->height())
                      .arg(first);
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
        if (need > field.width()) {
            fault(QStringLiteral("\"%1\" needs %2 px, its field has %3").arg(combo->currentText()).arg(need).arg(field.width()));
            return faults;
        }
        // As the box draws it, in the font and padding its style gives.
        if (!combo->isEditable()) {
            TextTrace trace;
            combo->render(&trace, QPoint(), QRegion(), QWidget::RenderFlags());
            for (const TextTrace::Run& r : qAsConst(trace.runs)) {
                const QRectF room = r.clip.isEmpty() ? QRectF(combo->rect()) : (r.clip & QRectF(combo->rect()));
                if (r.left < room.left() - 0.5 || r.right > room.right() + 0.5)
                    fault(QStringLiteral("\"%1\" is drawn %2 px wide, its field has %3")
                              .arg(combo->currentText())
                              .arg(int(r.right - r.left + 0.999))
                              .arg(int(room.width())));
            }
        }
        return faults;
    }
    if (auto* header = qobject_cast<QHeaderView*>(w)) {
        HeaderFaults(header, faults);
        return faults;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        if (view->model()) {
            ItemFaults(view, QModelIndex(), faults);
            RowRoomFaults(view, faults);
        }
        return faults;
    }
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        if (box->title().isEmpty())
            return faults;
        QStyleOptionGroupBox opt;
        opt.initFrom(box);
        opt.text = box->title();
        opt.textAlignment = box->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (box->isCheckable())
            opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
        if (label.left() < 0 || label.right() >= box->width())
            fault(QStringLiteral("title \"%1\" needs %2 px, has %3").arg(box->title()).arg(label.width()).arg(box->width()));
        return faults;
    }
    return faults;
}

// Every shown combo box's list, opened as the user opens it and drawn as
// its delegate draws it: no item's text is elided ("EDF+ & …/NSX 2.2") or
// cut by the list's edge. The lists are closed again.
inline QStringList PopupFaults(QWidget* root)
{
    QStringList faults;
    QList<QComboBox*> combos = root->findChildren<QComboBox*>();
    if (auto* self = qobject_cast<QComboBox*>(root))
        combos.prepend(self);
    const QChar ellipsis(0x2026);
    for (QComboBox* combo : qAsConst(combos)) {
        if (!combo->isVisibleTo(root) || combo->size().isEmpty() || !combo->isEnabled() || combo->count() == 0)
            continue;
        combo->showPopup();
        QCoreApplication::processEvents();
        QWidget* viewport = combo->view()->viewport();
        TextTrace trace;
        viewport->render(&trace, QPoint(), QRegion(), QWidget::RenderFlags());
        const QRectF shown(viewport->rect());
        for (const TextTrace::Run& r : qAsConst(trace.runs)) {
            const QRectF room = r.clip.isEmpty() ? shown : (r.clip & shown);
            const bool elided = r.text.contains(ellipsis) && combo->findText(r.text) < 0;
            if (elided || r.left < room.left() - 0.5 || r.right > room.right() + 0.5)
                faults << QStringLiteral("%1: list item \"%2\" is drawn %3 px wide from %4, the open list has %5")
                              .arg(Describe(combo), r.text)
                              .arg(int(r.right - r.left + 0.999))
                              .arg(int(r.left))
                              .arg(int(room.width()));
        }
        combo->hidePopup();
        QCoreApplication::processEvents();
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
        if (!insideView || !qobject_cast<QAbstractItemView*>(w) || qobject_cast<QHeaderView*>(w))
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
