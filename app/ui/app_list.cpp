/*
 * Shows application records as a grid of icon tiles and tells listeners which one the user picked.
 * The model serves rows from shown_, which sync() brings level with records_; the delegate paints
 * a tile from the model's roles; the view turns clicks, keys and selectItem() into one call of
 * announce(). The highlight is shared state: announce() writes mpu_view_Selected in
 * PelmAppDelegate, and paint() and the key handling read it back, apart from the view's own
 * selection.
 */
#include "app/ui/app_list.h"

#include "app/ui/app_delegate.h"
#include "app/ui/images.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace cv::ui {

InstalledAppsModel::InstalledAppsModel(const std::vector<AppRecord>& records, QObject* parent)
    : QAbstractListModel(parent), records_(records) {}

// The list is flat, so a valid parent, which would be a tile, has no rows.
int InstalledAppsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant InstalledAppsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= shown_.size()) {
        return {};
    }
    const AppRecord& r = shown_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return QString::fromStdString(r->mpu_str_Name());
    case SizeTextRole:
        return QString::fromStdString(r->mpu_str_ExactSize());
    case RecordRole:
        // The pointer is lent, not shared: it must not be kept beyond the time the model holds the
        // record.
        return QVariant::fromValue(static_cast<const void*>(r.get()));
    default:
        return {};
    }
}

// An unchanged list returns early because a reset invalidates persistent indexes,
// mpu_view_Selected among them, and the highlight would be lost for nothing. After a real change
// the user's pick is therefore gone until an item is announced again.
void InstalledAppsModel::sync() {
    if (shown_ == records_) {
        return;
    }
    beginResetModel();
    shown_ = records_;
    endResetModel();
}

void InstalledAppsModel::refreshSizes() {
    // With no rows the last index would be row -1, so an empty list emits nothing. Naming
    // SizeTextRole alone tells views that names and records stand as they were.
    if (!shown_.empty()) {
        emit dataChanged(index(0), index(static_cast<int>(shown_.size()) - 1), {SizeTextRole});
    }
}

} // namespace cv::ui

QSize view_TargetInstalledApp_ListItem::sizeHint(const QStyleOptionViewItem& /*option*/,
                                                 const QModelIndex& /*index*/) const {
    return {kWidth, kHeight};
}

void view_TargetInstalledApp_ListItem::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF cell = QRectF(option.rect).adjusted(3, 3, -3, -3);
    // The highlight follows the announced item rather than the option's selected state, and it
    // wins over the hover colour when both apply.
    const bool highlighted = PelmAppDelegate::shared().mpu_view_Selected == index;
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (highlighted || hovered) {
        QPainterPath path;
        path.addRoundedRect(cell, 10, 10);
        painter->fillPath(path, highlighted ? QColor(0xD9, 0xDE, 0xE7) : QColor(0xEE, 0xF1, 0xF7));
    }
    auto* model = index.model();
    const auto* record = static_cast<const cv::lib_TargetInstalledAppInfo*>(
        model->data(index, cv::ui::InstalledAppsModel::RecordRole).value<const void*>());
    const QSize iconSize(40, 40);
    const QRect iconRect(static_cast<int>(cell.center().x()) - 20, static_cast<int>(cell.top()) + 6,
                         40, 40);
    if (record) {
        const qreal dpr = painter->device()->devicePixelRatioF();
        QPixmap pm = cv::ui::record_image(record->mpu_image_LargeIcons(), iconSize, dpr);
        // The smaller icons stand in when the large ones give no picture.
        if (pm.isNull()) {
            pm = cv::ui::record_image(record->mpu_image_Icons(), iconSize, dpr);
        }
        painter->drawPixmap(iconRect, pm);
    }
    QFont nameFont = option.font;
    nameFont.setPointSizeF(nameFont.pointSizeF() * 0.95);
    painter->setFont(nameFont);
    painter->setPen(QColor(0x22, 0x30, 0x4D));
    const QRect nameRect(static_cast<int>(cell.left()) + 6, iconRect.bottom() + 4,
                         static_cast<int>(cell.width()) - 12, painter->fontMetrics().height());
    painter->drawText(nameRect, Qt::AlignHCenter | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideMiddle,
                                                        nameRect.width()));
    const QString sizeText = index.data(cv::ui::InstalledAppsModel::SizeTextRole).toString();
    if (!sizeText.isEmpty()) {
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.82);
        painter->setFont(small);
        painter->setPen(QColor(0x6B, 0x77, 0x90));
        painter->drawText(QRect(nameRect.left(), nameRect.bottom() + 1, nameRect.width(),
                                painter->fontMetrics().height()),
                          Qt::AlignHCenter | Qt::AlignVCenter, sizeText);
    }
    painter->restore();
}

CollectionView_InstalledApps::CollectionView_InstalledApps(QWidget* parent) : QListView(parent) {
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    // sizeHint() gives the same size for every index, which is what lets the view measure one tile
    // for all.
    setUniformItemSizes(true);
    // Tiles are laid out 200 at a time, with events handled in between, so a long list does not
    // hold up the window.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setGridSize(
        {view_TargetInstalledApp_ListItem::kWidth, view_TargetInstalledApp_ListItem::kHeight});
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    // A view does not own its delegate; the parent given here is what deletes it.
    setItemDelegate(new view_TargetInstalledApp_ListItem(this));
    setFrameShape(QFrame::NoFrame);
}

void CollectionView_InstalledApps::resizeEvent(QResizeEvent* event) {
    // The grid is set before the base class lays out the tiles, so that they flow by the new
    // width.
    fit_grid();
    QListView::resizeEvent(event);
}

void CollectionView_InstalledApps::fit_grid() {
    // As many tiles as fit in a row share the row's whole width, so that no band is left empty at
    // the right and a resize reflows them. The row is as wide as the list lays it out: the
    // viewport without scroll bars, less the vertical one's room, which the list keeps free even
    // while the bar is hidden.
    constexpr int kTile = view_TargetInstalledApp_ListItem::kWidth;
    int width = maximumViewportSize().width();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
        style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, this) == 0) {
        width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    }
    // It starts a new row for a tile that would end exactly at the edge.
    width -= 1;
    // If kTile were 120, a width of 499 would give 4 columns, each 499 / 4 = 124 wide. A view
    // narrower than one tile still counts one column, which avoids dividing by zero, and the grid
    // never gets narrower than kTile.
    const int columns = std::max(1, width / kTile);
    const QSize grid(std::max(kTile, width / columns), view_TargetInstalledApp_ListItem::kHeight);
    // Setting the grid makes the list lay itself out again, so an equal size is left alone.
    if (gridSize() != grid) {
        setGridSize(grid);
    }
}

void CollectionView_InstalledApps::setEmptyText(const QString& text) {
    if (empty_text_ != text) {
        empty_text_ = text;
        viewport()->update();
    }
}

// Picks an item from code with the same effect as a click, including the notification. An invalid
// index changes nothing.
void CollectionView_InstalledApps::selectItem(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    setCurrentIndex(index);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
    announce(index);
}

void CollectionView_InstalledApps::mousePressEvent(QMouseEvent* event) {
    // The selection first, so whoever hears the notification reads the new one.
    QListView::mousePressEvent(event);
    // A press between tiles yields an invalid index, which announce() ignores: the highlighted
    // application stays.
    announce(indexAt(event->position().toPoint()));
}

void CollectionView_InstalledApps::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        emit analysisRequested();
    }
}

void CollectionView_InstalledApps::keyPressEvent(QKeyEvent* event) {
    // Enter asks for the analysis only while an item is highlighted, and the event ends here;
    // otherwise the base class gets the key.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        PelmAppDelegate::shared().mpu_view_Selected.isValid()) {
        emit analysisRequested();
        return;
    }
    // Arrows, Home, End and the page keys move the current item; it becomes the selection as a
    // click on it would.
    QListView::keyPressEvent(event);
    const QModelIndex now = currentIndex();
    // Comparing with the announced item rather than the previous current one keeps keys that move
    // nothing silent.
    if (now.isValid() && now != PelmAppDelegate::shared().mpu_view_Selected) {
        selectionModel()->select(now, QItemSelectionModel::ClearAndSelect);
        announce(now);
    }
}

void CollectionView_InstalledApps::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (model() && model()->rowCount() == 0 && !empty_text_.isEmpty()) {
        QPainter p(viewport());
        p.setPen(QColor(0x5B, 0x68, 0x83));
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 1.15);
        p.setFont(f);
        p.drawText(viewport()->rect().adjusted(24, 24, -24, -24),
                   Qt::AlignCenter | Qt::TextWordWrap, empty_text_);
    }
}

// Every way of picking an item ends here, and picking the highlighted one again emits nothing.
void CollectionView_InstalledApps::announce(const QModelIndex& hit) {
    if (!hit.isValid()) {
        return;
    }
    PelmAppDelegate& app = PelmAppDelegate::shared();
    if (app.mpu_view_Selected.isValid() && app.mpu_view_Selected == hit) {
        return;
    }
    const QModelIndex old = app.mpu_view_Selected;
    // Directly connected listeners run before the next line, so during the signal
    // mpu_view_Selected still names the former item, while the view's selection is already the new
    // one.
    emit Notification_InstalledAppSeled();
    app.mpu_view_Selected = hit;
    // Both tiles need repainting, as paint() takes the highlight from mpu_view_Selected and the
    // view does not know that it changed.
    if (old.isValid()) {
        update(old);
    }
    update(hit);
}
