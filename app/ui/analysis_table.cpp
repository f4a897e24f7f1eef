/*
 * Feeds a Qt table view from the analysis pipeline's rows, fetching cell text only when asked. The
 * row count is a copy taken in reload(), so the view sees it change only inside a model reset;
 * until the first reload() the table is empty.
 */
#include "app/ui/analysis_table.h"

#include <limits>

namespace cv::ui {
namespace {

constexpr int kColumnCount = static_cast<int>(std::size(AnalysisFilesModel::kColumns));

// Titles stand in the order of kColumns; section must lie within kColumnCount, which headerData()
// checks first.
const char* column_title(int section) {
    static constexpr const char* titles[] = {"Name", "Size", "Folder"};
    return titles[section];
}

} // namespace

AnalysisFilesModel::AnalysisFilesModel(const AnalysisPipeline& source, QObject* parent)
    : QAbstractTableModel(parent), source_(source) {}

int AnalysisFilesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int AnalysisFilesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant AnalysisFilesModel::data(const QModelIndex& index, int role) const {
    // A valid index has no negative row or column, so only the upper ends are tested.
    if (!index.isValid() || index.row() >= rows_ || index.column() >= kColumnCount) {
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
        return {};
    }
    return QString::fromStdString(source_.tableView_objectValueForTableColumn(
        kColumns[index.column()], static_cast<std::size_t>(index.row())));
}

QVariant AnalysisFilesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) {
        return QString::fromLatin1(column_title(section));
    }
    if (role == IdentifierRole) {
        return QString::fromLatin1(kColumns[section]);
    }
    return {};
}

void AnalysisFilesModel::reload() {
    beginResetModel();
    // A view counts rows in int; a bundle beyond that shows its first rows.
    const std::size_t n = source_.numberOfRowsInTableView();
    // Compared as std::size_t before the cast, so a count above the int maximum is capped, not
    // wrapped negative.
    rows_ = n > static_cast<std::size_t>(std::numeric_limits<int>::max())
                ? std::numeric_limits<int>::max()
                : static_cast<int>(n);
    endResetModel();
}

} // namespace cv::ui
