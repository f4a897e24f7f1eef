// The window's application delegate: the helper management of app/PelmAppDelegate.h, and for the
// window the highlighted item of the application list, program-wide.
#pragma once

#include "app/PelmAppDelegate.h"

#include <QObject>
#include <QPersistentModelIndex>
#include <QWidget>

class PelmAppDelegate : public QObject, public cv::PelmAppDelegate {
    Q_OBJECT
public:
    static PelmAppDelegate& shared();
    QPersistentModelIndex mpu_view_Selected;
    QWidget* window = nullptr;
};
