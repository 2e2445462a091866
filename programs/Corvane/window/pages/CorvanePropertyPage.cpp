/*
 * Fills a two-column grid of labels with one property's ID, type, flags and attributes.
 * ShowProperty asks the server for the property, sets the page up, empties the grid and adds the
 * rows again from the top. The grid widget itself remembers what is on show, as two dynamic
 * properties: ShowProperty compares them to skip a needless rebuild, and ShownProperty reads the
 * GUID back.
 */
#include "CorvanePropertyPage.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>

#include <algorithm>
#include <memory>

#include "Ui_PropertyPage.h"
#include "VexaProp.h"
#include "VexaPropAttrList.h"
#include "VexaServer.h"

namespace {

// The header flags the page lists, in name order.
const struct
{
    const char* name;
    quint16 bit;
} kFlagRows[] = {
    {"VEXA_FLAG_HIDDEN", 0x0008}, {"VEXA_FLAG_INACTIVE", 0x0004}, {"VEXA_FLAG_MUTABLE", 0x0001},
    {"VEXA_FLAG_NORESTORE", 0x0002}, {"VEXA_FLAG_QUIET", 0x0010}, {"VEXA_FLAG_RESET", 0x0100},
};

QLabel* NewLabel(const QString& text, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

} // namespace

CorvanePropertyPage::~CorvanePropertyPage()
{
    // Frees only the struct of pointers; the widgets it names belong to mWidget.
    delete mUi;
}

void CorvanePropertyPage::BuildForm()
{
    mUi = new Ui_PropertyPage;
    mUi->setupUi(mWidget);
}

void CorvanePropertyPage::Retranslate()
{
    if (mUi)
        mUi->retranslateUi(mWidget);
}

quint32 CorvanePropertyPage::ShownProperty() const
{
    return mUi ? mUi->widget_InstPropInfo->property("PropertyGUID").toUInt() : 0;
}

void CorvanePropertyPage::ShowProperty(quint32 propGUID)
{
    VexaServer* server = mHost->PageServer();
    if (!server)
        return;
    // The wrapper is owned here and freed on return. When there is none for the GUID, the page is
    // not set up and an earlier property stays on show.
    const std::unique_ptr<VexaProp> prop(server->PropWrapper(propGUID));
    if (!prop)
        return;
    SetUp();
    const quint32 changes = server->PropChangeCount(propGUID);
    QWidget* grid = mUi->widget_InstPropInfo;
    const QVariant shownGuid = grid->property("PropertyGUID");
    const QVariant shownChanges = grid->property("PropertyChangeCount");
    // Without the validity checks a fresh grid would pass for GUID 0 with count 0, since an unset
    // property converts to 0.
    if (shownGuid.isValid() && shownChanges.isValid() && shownGuid.toUInt() == propGUID
        && shownChanges.toUInt() == changes)
        return;
    grid->setProperty("PropertyChangeCount", changes);
    grid->setProperty("PropertyGUID", propGUID);

    QGridLayout* layout = mUi->gridLayout_206;
    QLabel* idLabel = mUi->label_InstrumentsPropertyInfoPropIDLabel;
    QLabel* idValue = mUi->label_InstrumentsPropertyInfoPropIDValue;
    QLabel* typeLabel = mUi->label_InstrumentsPropertyInfoPropTypeLabel;
    QLabel* typeValue = mUi->label_InstrumentsPropertyInfoPropTypeValue;
    const QList<QWidget*> kept = {idLabel, idValue, typeLabel, typeValue};
    // The form's four labels are used again through mUi, so only their layout items go. Other
    // labels are deleted, or they would pile up on the grid with each rebuild.
    while (QLayoutItem* it = layout->takeAt(0)) {
        QWidget* w = it->widget();
        if (w && !kept.contains(w))
            delete w;
        delete it;
    }

    idValue->setText(QString::fromLatin1(prop->IDLabel()));
    typeValue->setText(QString::fromLatin1(prop->TypeLabel()));
    int row = 0;
    const auto addRow = [&](QLabel* left, QLabel* right) {
        left->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        right->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(left, row, 0);
        layout->addWidget(right, row, 1);
        ++row;
    };
    const auto separator = [&] {
        addRow(NewLabel(QStringLiteral("-----"), Qt::AlignRight, grid), NewLabel(QStringLiteral("-----"), Qt::AlignLeft, grid));
    };
    addRow(idLabel, idValue);
    addRow(typeLabel, typeValue);
    separator();
    const quint16 flags = prop->Flags();
    // Flags of 0x0005 give 1 for INACTIVE and MUTABLE and 0 for the other rows.
    for (const auto& f : kFlagRows)
        addRow(NewLabel(QStringLiteral("%1:").arg(QLatin1String(f.name)), Qt::AlignRight, grid),
               NewLabel(QStringLiteral("%1").arg((flags & f.bit) ? 1 : 0), Qt::AlignLeft, grid));
    separator();

    int leftWidth = std::max(0, typeLabel->width());
    int rightWidth = std::max(0, typeValue->width());
    if (const VexaPropAttrList* attrs = prop->AttributeList()) {
        for (int i = 0; i < attrs->Count(); ++i) {
            QLabel* name = NewLabel(QStringLiteral("%1:").arg(QString::fromLatin1(attrs->LabelAt(i))), Qt::AlignRight, grid);
            QLabel* value = NewLabel(QString::fromLatin1(attrs->ValueAt(i)), Qt::AlignLeft, grid);
            // A new label has not been laid out yet; adjustSize makes width() reflect its text
            // before the maxima are taken.
            name->adjustSize();
            value->adjustSize();
            leftWidth = std::max(leftWidth, name->width());
            rightWidth = std::max(rightWidth, value->width());
            addRow(name, value);
        }
    }
    // With a widest left label of 120 and right label of 80, the grid becomes 400 wide; its height
    // is kept.
    grid->resize(leftWidth + 200 + rightWidth, grid->height());
    // Pending events may lead back into this page, so this comes last, when the rows and the
    // remembered GUID and count agree.
    QApplication::processEvents();
}
