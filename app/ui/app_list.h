// The application list of step 1: a model over the controller's listed records, the item painter
// (142 by 90 points: icon, name, size text, grey highlight of the clicked item) and the view,
// which announces a click on a new item.
#pragma once

#include "app/inventory/lib_TargetInstalledAppInfo.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <vector>

namespace cv::ui {

class InstalledAppsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SizeTextRole = Qt::UserRole + 1, RecordRole };

    explicit InstalledAppsModel(const std::vector<AppRecord>& records, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Takes the listed records over when they changed; one reset per change of content, so a
    // listing of thousands of records redraws once.
    void sync();
    // Size texts written by the size task.
    void refreshSizes();

private:
    const std::vector<AppRecord>& records_;
    std::vector<AppRecord> shown_;
};

} // namespace cv::ui

class view_TargetInstalledApp_ListItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kWidth = 142;
    static constexpr int kHeight = 90;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

class CollectionView_InstalledApps : public QListView {
    Q_OBJECT
public:
    explicit CollectionView_InstalledApps(QWidget* parent = nullptr);
    // What an empty list says in its middle instead of a blank grid.
    void setEmptyText(const QString& text);
    QString emptyText() const { return empty_text_; }
    // The item becomes the current and selected one, shown and announced, as a click makes it.
    void selectItem(const QModelIndex& index);

signals:
    void Notification_InstalledAppSeled();
    // Return on the selected item, or a double-click on one: analyse it.
    void analysisRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit_grid();
    // The item at hit becomes the highlighted one; a new one is announced.
    void announce(const QModelIndex& hit);

    QString empty_text_;
};
