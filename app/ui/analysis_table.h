// The file table of step 2: a model over the analysis's rows. Each column carries the row key it
// shows ("FileName", "FileSize", "FilePath"); a bundle of many thousand files is read only for
// the rows on screen.
#pragma once

#include "app/analysis/analysis.h"

#include <QAbstractTableModel>

namespace cv::ui {

class AnalysisFilesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The identifier of each column, in the order shown.
    static constexpr const char* kColumns[] = {"FileName", "FileSize", "FilePath"};
    static constexpr int IdentifierRole = Qt::UserRole + 1;

    explicit AnalysisFilesModel(const AnalysisPipeline& source, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The table reload: takes over the number of rows the source holds now.
    void reload();

private:
    const AnalysisPipeline& source_;
    int rows_ = 0;
};

} // namespace cv::ui
