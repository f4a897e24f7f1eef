// The page of the leftovers of removed applications: every such application's, or those of the
// one just moved to the Trash. The finder and the removal run in the background and the window
// stays responsive; the removal is the command line's (app/removal/orphan_removal.h).
#pragma once

#include "app/background_task.h"
#include "app/removal/orphan_removal.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace cv::ui {

class OrphansView : public QWidget {
    Q_OBJECT
public:
    explicit OrphansView(QWidget* parent = nullptr);
    // Waits for the finder or the removal, serving the main queue meanwhile.
    ~OrphansView() override;

    // Every removed application's leftovers.
    void look_for_all();
    // The leftovers of the application whose bundle is at trashed (in the user's Trash), by its
    // identifiers and names as that bundle gives them: they only narrow what the finder offers.
    void look_for_trashed(const std::string& trashed);

    // While the finder or the removal runs.
    bool busy() const { return task_.running(); }
    // The groups offered, each a checkable row with its items below it.
    QStandardItemModel* model() const { return model_; }
    QStringList checked() const;
    // Checks the group of that identifier or name; false when none is listed.
    bool check(const QString& belongs_to, bool on = true);
    QPushButton* removeButton() const { return remove_; }
    QPushButton* backButton() const { return back_; }
    QLabel* heading() const { return heading_; }
    QLabel* status() const { return status_; }
    // What the last removal did to each item, as the disk said afterwards.
    const std::vector<OrphanOutcome>& lastOutcomes() const { return outcomes_; }

    // Asked before the removal starts, with the groups and the number of items; true to go on.
    std::function<bool(const QStringList& groups, std::size_t items)> confirm;
    std::function<void()> on_back;
    // The application moved to the Trash left something that is now listed.
    std::function<void()> on_trashed_found;

private:
    struct Look {
        std::optional<std::string> trashed; // none: every application's
    };
    void start(Look look);
    void remove_checked();
    void show_listing(const OrphanListing& listing);
    void update_remove_button();
    // Starts what was asked for while the task ran.
    void start_next();

    BackgroundTask task_;
    Look look_;
    std::optional<Look> next_; // asked for while the task ran
    QStandardItemModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* notes_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* back_ = nullptr;
    std::vector<OrphanOutcome> outcomes_;
};

// The evidence of a group in words.
QString evidence_words(orphans::Evidence evidence);

} // namespace cv::ui
