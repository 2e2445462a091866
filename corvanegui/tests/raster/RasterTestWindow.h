// The host no program of the suite is for the chart recorder: a main window
// with the view in its centre and the view's two tool bars, one above the
// other, as a host would place them.
#pragma once

#include "RasterGLPanel.h"
#include "RasterView.h"

#include <QMainWindow>
#include <QPainter>
#include <QToolBar>

class RasterTestWindow : public QMainWindow
{
public:
    RasterTestWindow(VexaCache* cache, VexaSignalSet* signalSet, QMap<QString, QVariant> settings = {})
        : view(new RasterView(cache, signalSet, false, this, settings))
    {
        const QList<QToolBar*> bars = view->ToolBar()->ToolBars();
        for (int i = 0; i < bars.size(); ++i) {
            if (i > 0)
                addToolBarBreak();
            addToolBar(bars.at(i));
        }
        setCentralWidget(view);
    }

    // The window as the screen shows it: the widgets, with the panel's kept
    // picture in its place (a GL window's pixels are not in a grab).
    QImage Screenshot()
    {
        QImage shot = grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage picture = view->Panel()->Picture();
        if (!picture.isNull()) {
            QPainter painter(&shot);
            painter.drawImage(view->Panel()->mapTo(this, QPoint(0, 0)), picture);
        }
        return shot;
    }

    RasterView* view;
};
