// The History window: the removals of the user's history, the items of the one selected and
// where each went, and Put Back for what went to the user's Trash (app/removal/put_back.h).
#pragma once

#include "app/background_task.h"
#include "app/removal/history.h"
#include "app/removal/put_back.h"

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace cv::ui {

class HistoryWindow : public QDialog {
    Q_OBJECT

public:
    explicit HistoryWindow(QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // Reads the history again and shows it, the newest removal first and selected.
    void reload();
    // The removal shown in the items list, or 0.
    std::int64_t selectedRemoval() const;
    // Put Back of the selected removal, as its button does.
    void BnClick_PutBack();
    bool putBackRunning() const { return task_.running(); }

    QTableWidget* removals() const { return removals_; }
    QTableWidget* items() const { return items_; }
    QLabel* note() const { return note_; }
    QPushButton* putBackButton() const { return put_back_; }

private:
    void show_items();
    void show_put_back(const cv::Result<history::PutBackReport>& report);

    std::string home_;
    std::vector<history::Removal> shown_;
    QTableWidget* removals_ = nullptr;
    QTableWidget* items_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* put_back_ = nullptr;
    BackgroundTask task_;
};

} // namespace cv::ui
