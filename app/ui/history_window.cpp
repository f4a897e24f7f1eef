#include "app/ui/history_window.h"

#include "app/lib_funs_util.h"
#include "app/removal/put_back.h"
#include "platform/fs/fs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace cv::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QTableWidgetItem* cell(const std::string& text) {
    auto* item = new QTableWidgetItem(q(text));
    // Paths are long: the whole text is in its tooltip.
    item->setToolTip(item->text());
    return item;
}

std::string where_words(const history::Item& item) {
    switch (item.to) {
    case history::Destination::UserTrash:
        return "Your Trash";
    case history::Destination::RootTrash:
        return "Root's Trash";
    case history::Destination::Deleted:
        return "Deleted";
    case history::Destination::Unknown:
        break;
    }
    return "Not known";
}

std::string state_words(const history::Item& item) {
    if (item.put_back) {
        return "Put back " + lib_funs_util::fun_Date_dateToStr(*item.put_back);
    }
    if (item.to != history::Destination::UserTrash) {
        return "Cannot be put back";
    }
    return item.trash_name.empty() ? "" : "In your Trash as " + item.trash_name;
}

QTableWidget* table(QWidget* parent, const char* name, const QStringList& headings) {
    auto* t = new QTableWidget(0, static_cast<int>(headings.size()), parent);
    t->setObjectName(QLatin1String(name));
    t->setHorizontalHeaderLabels(headings);
    t->verticalHeader()->hide();
    t->setShowGrid(false);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setWordWrap(false);
    return t;
}

} // namespace

HistoryWindow::HistoryWindow(QWidget* parent) : QDialog(parent), home_(fs::home_directory()) {
    setObjectName(QStringLiteral("historyWindow"));
    setWindowTitle(QStringLiteral("History of Removals"));
    resize(860, 520);
    setMinimumSize(560, 360);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Removals, the newest first. Put Back moves what a "
                                              "removal took to your Trash back where it was."),
                               this);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    removals_ = table(this, "historyRemovals",
                      {QStringLiteral("When"), QStringLiteral("Application"), QStringLiteral("By"),
                       QStringLiteral("Your Trash"), QStringLiteral("Root's Trash"),
                       QStringLiteral("Deleted")});
    removals_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    removals_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(removals_, 2);
    items_ = table(this, "historyItems",
                   {QStringLiteral("Went to"), QStringLiteral("Item"), QStringLiteral("Now")});
    items_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    items_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(items_, 3);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("historyNote"));
    note_->setWordWrap(true);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(note_);
    auto* buttons = new QHBoxLayout;
    put_back_ = new QPushButton(QStringLiteral("Put Back"), this);
    put_back_->setObjectName(QStringLiteral("historyPutBack"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("historyClose"));
    buttons->addStretch();
    buttons->addWidget(put_back_);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(removals_, &QTableWidget::itemSelectionChanged, this, [this] { show_items(); });
    connect(put_back_, &QPushButton::clicked, this, [this] { BnClick_PutBack(); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

HistoryWindow::~HistoryWindow() {
    task_.wait([] { QCoreApplication::processEvents(); });
}

void HistoryWindow::reload() {
    const std::int64_t keep = selectedRemoval();
    shown_.clear();
    note_->clear();
    auto history = history::load(home_);
    if (!history) {
        // Said, and the file left as it is: the next removal sets it aside.
        note_->setText(q(history.error().message));
    } else {
        shown_ = std::move(history->removals);
        std::reverse(shown_.begin(), shown_.end());
        if (shown_.empty()) {
            note_->setText(QStringLiteral("No removal has been recorded yet."));
        }
    }
    const QSignalBlocker quiet(removals_);
    removals_->setRowCount(static_cast<int>(shown_.size()));
    int select = shown_.empty() ? -1 : 0;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const history::Removal& r = shown_[i];
        const int row = static_cast<int>(i);
        const std::string app = r.app_name.empty() ? r.app_identifier : r.app_name;
        removals_->setItem(row, 0, cell(lib_funs_util::fun_Date_dateToStr(r.when)));
        removals_->setItem(row, 1, cell(r.app_path.empty() ? app : app + " (" + r.app_path + ")"));
        removals_->setItem(row, 2, cell(r.command));
        removals_->setItem(row, 3, cell(std::to_string(r.count(history::Destination::UserTrash))));
        removals_->setItem(row, 4, cell(std::to_string(r.count(history::Destination::RootTrash))));
        removals_->setItem(row, 5, cell(std::to_string(r.count(history::Destination::Deleted))));
        if (r.id == keep) {
            select = row;
        }
    }
    if (select >= 0) {
        removals_->selectRow(select);
    }
    show_items();
}

std::int64_t HistoryWindow::selectedRemoval() const {
    const int row = removals_->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) {
        return 0;
    }
    return shown_[static_cast<std::size_t>(row)].id;
}

void HistoryWindow::show_items() {
    const int row = removals_->currentRow();
    const history::Removal* r = row >= 0 && static_cast<std::size_t>(row) < shown_.size()
                                    ? &shown_[static_cast<std::size_t>(row)]
                                    : nullptr;
    items_->setRowCount(r != nullptr ? static_cast<int>(r->items.size()) : 0);
    bool restorable = false;
    for (std::size_t i = 0; r != nullptr && i < r->items.size(); ++i) {
        const history::Item& item = r->items[i];
        const int at = static_cast<int>(i);
        items_->setItem(at, 0, cell(where_words(item)));
        items_->setItem(at, 1, cell(item.path));
        items_->setItem(at, 2, cell(state_words(item)));
        restorable = restorable || (item.to == history::Destination::UserTrash && !item.put_back);
    }
    put_back_->setEnabled(restorable && !task_.running());
}

void HistoryWindow::BnClick_PutBack() {
    const std::int64_t id = selectedRemoval();
    if (id == 0 || task_.running()) {
        return;
    }
    put_back_->setEnabled(false);
    const std::string home = home_;
    task_.start([this, home, id](BackgroundTask::Run&) -> dispatch::Task {
        auto report = history::put_back(home, id, false);
        return [this, report = std::move(report)] { show_put_back(report); };
    });
}

void HistoryWindow::show_put_back(const cv::Result<history::PutBackReport>& report) {
    if (!report) {
        reload();
        note_->setText(q(report.error().message));
        return;
    }
    using Outcome = history::PutBackItem::Outcome;
    std::string text;
    const std::size_t back = report->count(Outcome::PutBack) + report->count(Outcome::WithFolder);
    text = std::to_string(back) + (back == 1 ? " item was" : " items were") + " put back.";
    for (const history::PutBackItem& item : report->items) {
        if (item.outcome == Outcome::Refused) {
            text += "\nNot put back: " + item.path + ": " + item.reason + ".";
        }
    }
    if (!report->note.empty()) {
        text += "\n" + report->note;
    }
    reload();
    note_->setText(q(text));
}

} // namespace cv::ui
