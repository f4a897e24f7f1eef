/*
 * Presents a list of leftovers as a sortable table with tick boxes, and lets the keyboard drive
 * its header. The model keeps the items in listing order and sorts only a list of item numbers,
 * which maps each shown row to its item; ticks are stored per item, so they stay with their item
 * through a sort. Cell text, tooltips and comparisons come from one column table, which data,
 * headerData and arrange all read. The header changes only its sort indicator; a view with sorting
 * enabled turns that change into a call to the model's sort.
 */
#include "app/ui/leftovers_table.h"

#include "app/lib_funs_util.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <array>

namespace cv::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QString path_of(const SizedLeftover& f) {
    return q(f.finding.path);
}

QString size_of(const SizedLeftover& f) {
    return q(lib_funs_util::fun_File_SizeToStr(f.size));
}

QString bytes_of(const SizedLeftover& f) {
    return QString::number(f.size) + QStringLiteral(" bytes");
}

QString reason_of(const SizedLeftover& f) {
    return q(f.reason);
}

// A path or a reason may be cut at a narrow width: its tooltip is the whole text; a size's says
// its exact bytes.
constexpr std::array<LeftoversModel::Column, 3> kColumns = {{
    {"Path", "Path", path_of, path_of,
     [](const SizedLeftover& a, const SizedLeftover& b) {
         return leftover_path_before(a.finding.path, b.finding.path);
     },
     Qt::AlignLeft | Qt::AlignVCenter},
    {"Size", "Size", size_of, bytes_of,
     [](const SizedLeftover& a, const SizedLeftover& b) { return a.size < b.size; },
     Qt::AlignRight | Qt::AlignVCenter},
    {"Reason", "Reason", reason_of, reason_of,
     [](const SizedLeftover& a, const SizedLeftover& b) {
         // Reasons differing only in case compare equal, so those rows stay in listing order.
         return reason_of(a).compare(reason_of(b), Qt::CaseInsensitive) < 0;
     },
     Qt::AlignLeft | Qt::AlignVCenter},
}};

constexpr int kColumnCount = static_cast<int>(kColumns.size());

} // namespace

std::span<const LeftoversModel::Column> LeftoversModel::columns() {
    return kColumns;
}

LeftoversModel::LeftoversModel(QObject* parent) : QAbstractTableModel(parent) {}

int LeftoversModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int LeftoversModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

// The row must be in range, as nothing is checked here. The reference points into found_ and
// doesn't outlive the next show or clear.
const SizedLeftover& LeftoversModel::at(int row) const {
    return found_.items[shown_[static_cast<std::size_t>(row)]];
}

QVariant LeftoversModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount) {
        return {};
    }
    const SizedLeftover& item = at(index.row());
    const Column& column = kColumns[static_cast<std::size_t>(index.column())];
    switch (role) {
    case Qt::CheckStateRole:
        if (index.column() != 0 || item.finding.kept) {
            return {};
        }
        // Ticks go by item, not by row: with shown_ = {2, 0, 1}, row 0 reads unticked_[2].
        return unticked_[shown_[static_cast<std::size_t>(index.row())]] ? Qt::Unchecked
                                                                        : Qt::Checked;
    case Qt::DisplayRole:
        return column.shown(item);
    case Qt::ToolTipRole:
        return column.tip(item);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column.alignment);
    default:
        return {};
    }
}

QVariant LeftoversModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    const Column& column = kColumns[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) {
        return QString::fromLatin1(column.title);
    }
    if (role == IdentifierRole) {
        return QString::fromLatin1(column.identifier);
    }
    return {};
}

void LeftoversModel::sort(int column, Qt::SortOrder order) {
    // A column out of range counts as -1, the listing order.
    sorted_column_ = column >= 0 && column < kColumnCount ? column : -1;
    sorted_order_ = order;
    // Must come before shown_ changes, so that views can save their selection and current cell as
    // persistent indexes while rows still mean the old items.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Notes which item each persistent index stands on, since after arrange the same row number
    // may show another item.
    std::vector<std::size_t> items_before;
    for (const QModelIndex& index : before) {
        items_before.push_back(shown_[static_cast<std::size_t>(index.row())]);
    }
    arrange();
    // The inverse of shown_, from item to new row: shown_ = {2, 0, 1} gives row_of = {1, 2, 0}, so
    // an index on item 0 moves to row 1.
    std::vector<int> row_of(shown_.size());
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        row_of[shown_[row]] = static_cast<int>(row);
    }
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        after << index(row_of[items_before[static_cast<std::size_t>(i)]], before[i].column());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Starts from the listing order each time, so ties fall back to it and not to the previous sort.
void LeftoversModel::arrange() {
    shown_.resize(found_.items.size());
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        shown_[i] = i;
    }
    if (sorted_column_ < 0) {
        return;
    }
    // Descending swaps the arguments instead of reversing the result, which keeps ties in listing
    // order. Sizes 5, 9, 5 sort down to items 1, 0, 2; reversing the ascending 0, 2, 1 would give
    // 1, 2, 0.
    const auto before = kColumns[static_cast<std::size_t>(sorted_column_)].before;
    const auto& items = found_.items;
    if (sorted_order_ == Qt::AscendingOrder) {
        std::stable_sort(shown_.begin(), shown_.end(),
                         [&](std::size_t a, std::size_t b) { return before(items[a], items[b]); });
    } else {
        std::stable_sort(shown_.begin(), shown_.end(),
                         [&](std::size_t a, std::size_t b) { return before(items[b], items[a]); });
    }
}

Qt::ItemFlags LeftoversModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags out = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 0 && index.row() < rowCount() &&
        !at(index.row()).finding.kept) {
        out |= Qt::ItemIsUserCheckable;
    }
    return out;
}

bool LeftoversModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The flags test also rules out invalid indexes, rows past the end and kept items, so the
    // lookup in shown_ below stays in range.
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable)) {
        return false;
    }
    const std::size_t item = shown_[static_cast<std::size_t>(index.row())];
    const bool unticked = value.value<Qt::CheckState>() != Qt::Checked;
    // Setting the state a box already has succeeds without signals, so listeners hear only real
    // changes.
    if (unticked_[item] != unticked) {
        unticked_[item] = unticked;
        emit dataChanged(index, index, {Qt::CheckStateRole});
        emit ticksChanged();
    }
    return true;
}

// Walks found_ rather than shown_, so sorting doesn't affect the result.
std::vector<std::string> LeftoversModel::unticked() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < found_.items.size(); ++i) {
        if (unticked_[i]) {
            out.push_back(found_.items[i].finding.path);
        }
    }
    return out;
}

// Each item lands in exactly one count, and only those going add to the total. Sizes 10, 20
// unticked and 30 kept give going 1, total 10, unticked 1, kept 1.
LeftoversModel::Totals LeftoversModel::totals() const {
    Totals t;
    for (std::size_t i = 0; i < found_.items.size(); ++i) {
        const SizedLeftover& f = found_.items[i];
        if (f.finding.kept) {
            ++t.kept;
        } else if (unticked_[i]) {
            ++t.unticked;
        } else {
            ++t.going;
            t.total += f.size;
        }
    }
    return t;
}

// unticked_ and shown_ must match the new items before endResetModel, when views start reading
// rows again. The sort column is left as it was, so arrange applies it to the new items.
// ticksChanged isn't emitted here; the model reset is the signal that the totals may differ.
void LeftoversModel::show(SizedLeftovers found) {
    beginResetModel();
    found_ = std::move(found);
    unticked_.assign(found_.items.size(), false);
    arrange();
    endResetModel();
}

void LeftoversModel::clear() {
    show({});
}

SortingHeader::SortingHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setSortIndicatorShown(true);
    setSortIndicatorClearable(true);
    // With no section marked, a view that sorts by the indicator starts in listing order.
    setSortIndicator(-1, Qt::AscendingOrder);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleDescription(QStringLiteral(
        "Left and Right choose a column, Space sorts by it: up, down, then as listed"));
}

void SortingHeader::keyPressEvent(QKeyEvent* event) {
    const int sections = count();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (sections > 0) {
            // Left adds sections - 1, a step back that never goes negative: with 3 sections, from
            // 0 it gives (0 + 2) % 3 = 2, wrapping to the last.
            const int step = event->key() == Qt::Key_Right ? 1 : sections - 1;
            marked_ = (marked_ + step) % sections;
            viewport()->update();
        }
        event->accept();
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        sort_marked();
        event->accept();
        return;
    default:
        QHeaderView::keyPressEvent(event);
    }
}

// As a click on the section does with a clearable indicator.
void SortingHeader::sort_marked() {
    // The mark starts at 0 whatever the model holds, so it can lie outside a header with no or
    // fewer sections.
    if (marked_ < 0 || marked_ >= count()) {
        return;
    }
    if (sortIndicatorSection() != marked_) {
        setSortIndicator(marked_, Qt::AscendingOrder);
    } else if (sortIndicatorOrder() == Qt::AscendingOrder) {
        setSortIndicator(marked_, Qt::DescendingOrder);
    } else {
        setSortIndicator(-1, Qt::AscendingOrder);
    }
}

void SortingHeader::focusInEvent(QFocusEvent* event) {
    QHeaderView::focusInEvent(event);
    // The mark is painted only while the header has focus, so gaining or losing focus needs a
    // repaint.
    viewport()->update();
}

void SortingHeader::focusOutEvent(QFocusEvent* event) {
    QHeaderView::focusOutEvent(event);
    viewport()->update();
}

void SortingHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    if (!hasFocus() || logicalIndex != marked_) {
        return;
    }
    // The focus mark, as every focused control of the window shows one.
    painter->save();
    painter->setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    // The inset keeps the 2-wide pen, centred on the outline, inside the section: at width 100 the
    // outline runs from 1 to 98 and the stroke covers 0 to 99.
    painter->drawRect(rect.adjusted(1, 1, -2, -2));
    painter->restore();
}

} // namespace cv::ui
