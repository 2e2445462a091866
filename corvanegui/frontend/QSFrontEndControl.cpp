/*
 * Passes its arguments on to CorvaneWidget and keeps no state here.
 */
#include "QSFrontEndControl.h"

QSFrontEndControl::QSFrontEndControl(VexaCache* cache, QWidget* parent, QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings)
{
}

QSFrontEndControl::~QSFrontEndControl() = default;
