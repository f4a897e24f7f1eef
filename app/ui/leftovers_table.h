// Step 2's leftovers table: what a removal would take beyond the bundle, one row each, first in
// the order the command line lists them, then sorted by whichever column the user asks for. The
// columns are one table (LeftoversModel::columns): a column is one more row of it.
#pragma once

#include "app/removal/leftover_sizes.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cv::ui {

class LeftoversModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // One column: its identifier, its title, what a row shows in it and its tooltip, whether one
    // row comes before another when the column is sorted up, and how its text is aligned.
    struct Column {
        const char* identifier;
        const char* title;
        QString (*shown)(const SizedLeftover&);
        QString (*tip)(const SizedLeftover&);
        bool (*before)(const SizedLeftover&, const SizedLeftover&);
        Qt::Alignment alignment;
    };
    static std::span<const Column> columns();
    static constexpr int IdentifierRole = Qt::UserRole + 1;

    explicit LeftoversModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // column -1: the listing order again. Rows that compare equal keep the listing order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Column 0 of an item that goes has a check box, ticked: unticked, the removal keeps it.
    // What stays anyway (another copy's, excluded in Settings) has none.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // The paths unticked, in the listing order.
    std::vector<std::string> unticked() const;
    // What goes as the boxes stand, what stays anyway, and what is unticked.
    struct Totals {
        std::size_t going = 0;
        std::uint64_t total = 0;
        std::size_t kept = 0;
        std::size_t unticked = 0;
    };
    Totals totals() const;

    // Takes over what the analysis found, in the listing order (or in the order sorted last),
    // every box ticked.
    void show(SizedLeftovers found);
    void clear();
    const SizedLeftovers& leftovers() const { return found_; }
    // The leftover shown at row.
    const SizedLeftover& at(int row) const;

signals:
    // A box was ticked or unticked.
    void ticksChanged();

private:
    void arrange();

    SizedLeftovers found_;
    std::vector<bool> unticked_; // per item of found_
    // The items of found_ in the order shown.
    std::vector<std::size_t> shown_;
    int sorted_column_ = -1;
    Qt::SortOrder sorted_order_ = Qt::AscendingOrder;
};

// A table header that the keyboard sorts too: Tab reaches it, Left and Right move its focus
// mark from column to column, and Space or Return sorts by the marked column as a click would
// (up, down, then the listing order again).
class SortingHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit SortingHeader(QWidget* parent = nullptr);
    int markedSection() const { return marked_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    void sort_marked();
    int marked_ = 0;
};

} // namespace cv::ui
