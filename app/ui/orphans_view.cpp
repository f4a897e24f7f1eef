/*
 * Builds a page that lists leftovers grouped by the application they belonged to, lets the user
 * check groups, and moves the checked ones to the Trash. Looking and removing share one background
 * task: its first half gathers results into a shared Found, and the closure it returns updates the
 * widgets. A look asked for while that task runs is parked in next_ and begins once the running
 * one has shown its result. The last look is remembered, so a removal works within the same scope
 * as the listing on screen. Each removal ends with a fresh listing, so the rows shown come from
 * the disk and not from the earlier list.
 */
#include "app/ui/orphans_view.h"

#include "app/lib_funs_util.h"
#include "app/removal/history.h"
#include "platform/dispatch/dispatch.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "shared/installed_apps.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>
#include <set>

namespace cv::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QString size_text(std::uint64_t bytes) {
    return q(lib_funs_util::fun_File_SizeToStr(bytes));
}

// A path as the user reads it: the home folder as "~".
QString shown_path(const std::string& path, const std::string& home) {
    // The slash is part of the test so that a sibling folder does not match: with home
    // "/Users/ann", "/Users/anna/x" stays as it is. The home folder itself, without a trailing
    // slash, is also shown in full.
    if (!home.empty() && path.starts_with(home + "/")) {
        // The cut is at home.size(), not one further, so the slash stays: "/Users/ann/Library/x"
        // with home "/Users/ann" becomes "~/Library/x".
        return QStringLiteral("~") + q(path.substr(home.size()));
    }
    return q(path);
}

// Holds a group's bare identifier on its column 0 item. The visible title may have names appended
// in brackets, so it can't serve as the key for checking or removing.
constexpr int kBelongsToRole = Qt::UserRole + 1;

// What the background run hands to the window.
struct Found {
    OrphanListing listing;
    std::string trashed_name; // the application in the Trash, by its name, when looked for
    bool removed = false;     // the listing follows a removal
    std::vector<OrphanOutcome> outcomes;
    std::vector<std::string> gone_groups;   // checked, but no longer offered at the removal
    std::vector<std::string> history_notes; // what the history of removals could not take
};

// Without a trashed bundle the options stay unrestricted; with one, options.only narrows the
// finder to that application. The name parameter may be null, as the removal passes it, and is
// left untouched when there is no bundle.
orphans::Options options_for(const std::optional<std::string>& trashed, std::string* name) {
    orphans::Options options = orphan_options_for_me();
    if (trashed) {
        // The bundle is the user's words: it only says whose leftovers to offer.
        leftovers::Application app = leftovers::read_bundle(*trashed);
        app.install_path = *trashed;
        // Must come before app is moved into options.only below. A bundle that gives no names
        // falls back to its file name without the extension, so "/x/Foo.app" yields "Foo".
        if (name) {
            *name = app.names.empty()
                        ? text::deleting_path_extension(text::last_path_component(*trashed))
                        : app.names.front();
        }
        options.only = std::move(app);
    }
    return options;
}

} // namespace

QString evidence_words(orphans::Evidence evidence) {
    switch (evidence) {
    case orphans::Evidence::LaunchJob:
        return QStringLiteral("Its launch job runs a program of an application that is gone");
    case orphans::Evidence::Identifier:
        return QStringLiteral("Named by an identifier no installed application claims");
    case orphans::Evidence::Name:
        return QStringLiteral("Named after an application that is gone");
    }
    // Reached for a value outside the enumerators; the switch has no default, so a compiler can
    // warn when a new enumerator is left out.
    return {};
}

OrphansView::OrphansView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    heading_ = new QLabel(QStringLiteral("Leftovers of removed applications"), this);
    heading_->setObjectName(QStringLiteral("lbl_OrphansHeading"));
    QFont big = heading_->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    heading_->setFont(big);
    heading_->setWordWrap(true);
    layout->addWidget(heading_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lbl_OrphansStatus"));
    status_->setWordWrap(true);
    layout->addWidget(status_);

    model_ = new QStandardItemModel(0, 4, this);
    model_->setHorizontalHeaderLabels(
        {tr("Leftovers of"), tr("Evidence"), tr("Size"), tr("Places")});
    tree_ = new QTreeView(this);
    tree_->setObjectName(QStringLiteral("tv_Orphans"));
    tree_->setModel(model_);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setAlternatingRowColors(true);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    tree_->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    layout->addWidget(tree_, 1);
    // The model emits this for check changes made by the user and by check() alike, so the button
    // follows both. It is not emitted when rows are removed, which is why the code that clears or
    // fills the list updates the button itself.
    connect(model_, &QStandardItemModel::itemChanged, this, [this] { update_remove_button(); });

    notes_ = new QLabel(this);
    notes_->setObjectName(QStringLiteral("lbl_OrphansNotes"));
    notes_->setWordWrap(true);
    notes_->hide();
    layout->addWidget(notes_);

    auto* row = new QHBoxLayout();
    back_ = new QPushButton(QStringLiteral("Back to List"), this);
    back_->setObjectName(QStringLiteral("bn_OrphansBack"));
    remove_ = new QPushButton(QStringLiteral("Move Checked to Trash"), this);
    remove_->setObjectName(QStringLiteral("bn_OrphansRemove"));
    remove_->setEnabled(false);
    row->addWidget(back_);
    row->addStretch(1);
    row->addWidget(remove_);
    layout->addLayout(row);
    // on_back is tested at click time, so the owner may set it after construction; unset, the
    // click does nothing.
    connect(back_, &QPushButton::clicked, this, [this] {
        if (on_back) {
            on_back();
        }
    });
    connect(remove_, &QPushButton::clicked, this, [this] { remove_checked(); });
}

OrphansView::~OrphansView() {
    // Waiting in the destructor body keeps the members alive while a closure that is already on
    // its way runs against them. Processing events lets that closure be delivered during the wait.
    task_.wait([] { QCoreApplication::processEvents(); });
}

void OrphansView::look_for_all() {
    start(Look{});
}

void OrphansView::look_for_trashed(const std::string& trashed) {
    start(Look{trashed});
}

QStringList OrphansView::checked() const {
    QStringList out;
    // Walks the top-level rows, which are the groups; the item rows below them carry no check box,
    // so a group is taken or left as a whole.
    for (int r = 0; r < model_->rowCount(); ++r) {
        const QStandardItem* item = model_->item(r, 0);
        if (item->checkState() == Qt::Checked) {
            out << item->data(kBelongsToRole).toString();
        }
    }
    return out;
}

bool OrphansView::check(const QString& belongs_to, bool on) {
    for (int r = 0; r < model_->rowCount(); ++r) {
        QStandardItem* item = model_->item(r, 0);
        if (item->data(kBelongsToRole).toString() == belongs_to) {
            // Changing the state makes the model emit itemChanged, which refreshes the remove
            // button. The result says that the group was found, not that its state changed.
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            return true;
        }
    }
    return false;
}

void OrphansView::start_next() {
    if (next_) {
        // Copied and cleared before start(), because start() stores into next_ again if it finds
        // the task busy; clearing afterwards would lose that request.
        const Look look = *next_;
        next_.reset();
        start(look);
    }
}

void OrphansView::update_remove_button() {
    // A check made while the task runs leaves the button disabled; show_listing() evaluates it
    // again when the result arrives.
    remove_->setEnabled(!busy() && !checked().isEmpty());
}

// Entry point for both kinds of look. One pending request is kept: if two arrive while the task
// runs, the later replaces the earlier, which is never run.
void OrphansView::start(Look look) {
    if (busy()) {
        next_ = std::move(look);
        return;
    }
    // Set once the look really begins, not when it is parked, so look_ keeps matching the rows on
    // screen and remove_checked() can rely on it.
    look_ = look;
    // Old rows go at once, so nothing from the previous look can be checked while the new one is
    // being read.
    model_->removeRows(0, model_->rowCount());
    notes_->hide();
    if (look.trashed) {
        heading_->setText(QStringLiteral("An application was moved to the Trash"));
    } else {
        heading_->setText(QStringLiteral("Leftovers of removed applications"));
    }
    status_->setText(QStringLiteral("Looking for what removed applications left behind\u2026"));
    // The closure may come due after the widget is gone; the QPointer then reads null and the
    // result is dropped.
    QPointer<OrphansView> self(this);
    task_.start([self, look](BackgroundTask::Run&) -> dispatch::Task {
        auto found = std::make_shared<Found>();
        // Runs off the main thread and touches no widget or member: look is a captured copy, and
        // everything found goes into the shared Found.
        found->listing = list_orphans(options_for(look.trashed, &found->trashed_name));
        return [self, found] {
            if (OrphansView* v = self.data()) {
                v->show_listing(found->listing);
                // Empty for a look at every application, so the general heading stays. With a
                // trashed bundle the name replaces the provisional heading, even when nothing was
                // found.
                if (!found->trashed_name.empty()) {
                    v->heading_->setText(
                        QStringLiteral("\u201C%1\u201D was moved to the Trash: what it left behind")
                            .arg(q(found->trashed_name)));
                    if (!found->listing.report.groups.empty() && v->on_trashed_found) {
                        v->on_trashed_found();
                    }
                }
                // Last on purpose: a parked look clears the rows and resets the heading and status
                // that were just set.
                v->start_next();
            }
        };
    });
    update_remove_button();
}

void OrphansView::show_listing(const OrphanListing& listing) {
    const std::string home = fs::home_directory();
    // Needed although start() clears the list too, because a removal comes here with its old rows
    // still in place.
    model_->removeRows(0, model_->rowCount());
    std::size_t items = 0;
    // listing.sizes runs parallel to the groups and their items: sizes[g][i] belongs to
    // groups[g].items[i], so both must be walked by the same indexes.
    for (std::size_t g = 0; g < listing.report.groups.size(); ++g) {
        const orphans::Group& group = listing.report.groups[g];
        QString title = q(group.belongs_to);
        if (!group.names.empty()) {
            QStringList names;
            for (const std::string& n : group.names) {
                names << q(n);
            }
            title += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        auto* head = new QStandardItem(title);
        head->setData(q(group.belongs_to), kBelongsToRole);
        head->setCheckable(true);
        // Checked groups do not survive a refresh: each listing starts unchecked, and the user has
        // to choose again. The item is not in the model yet, so setting its state emits no
        // itemChanged.
        head->setCheckState(Qt::Unchecked);
        // A set, so a folder holding several items is named once, and the places come out sorted.
        std::set<std::string> places;
        for (std::size_t i = 0; i < group.items.size(); ++i) {
            const orphans::Item& item = group.items[i];
            places.insert(item.place);
            QString kind = q(item.kind);
            // Marks system items that may_remove_orphan() refuses. They are still listed and
            // counted with their group.
            if (item.system && !may_remove_orphan(item)) {
                kind += QStringLiteral(", needs an administrator");
            }
            head->appendRow(
                {new QStandardItem(shown_path(item.path, home)), new QStandardItem(q(item.reason)),
                 new QStandardItem(size_text(listing.sizes[g][i])), new QStandardItem(kind)});
            ++items;
        }
        QStringList where;
        for (const std::string& p : places) {
            where << shown_path(p, home);
        }
        auto* evidence = new QStandardItem(evidence_words(group.evidence));
        // front() on an empty group would be undefined, hence the test. The tooltip gives the
        // first item's reason as a sample for the group.
        evidence->setToolTip(group.items.empty() ? QString() : q(group.items.front().reason));
        auto* places_item = new QStandardItem(where.join(QStringLiteral(", ")));
        places_item->setToolTip(where.join(QLatin1Char('\n')));
        model_->appendRow({head, evidence,
                           new QStandardItem(size_text(orphan_group_size(listing.sizes[g]))),
                           places_item});
    }
    if (listing.report.groups.empty()) {
        status_->setText(QStringLiteral("Nothing found: no removed application left anything "
                                        "that Clearvane can tell apart from what is still in "
                                        "use."));
    } else {
        status_->setText(QStringLiteral("%1 %2, %3 %4, %5. Check those to move to the Trash; "
                                        "nothing is checked until you check it.")
                             .arg(listing.report.groups.size())
                             .arg(listing.report.groups.size() == 1
                                      ? QStringLiteral("application")
                                      : QStringLiteral("applications"))
                             .arg(items)
                             .arg(items == 1 ? QStringLiteral("item") : QStringLiteral("items"))
                             .arg(size_text(listing.total)));
    }
    QStringList notes;
    for (const leftovers::Unread& u : listing.report.unread) {
        // Both values go into one arg() call, which substitutes them in a single pass; with
        // chained calls, a path containing "%2" would itself be filled in.
        notes << QStringLiteral("Not read: %1 (%2); what an application there may own is not "
                                "offered.")
                     .arg(q(text::printable(u.path)), q(text::printable(u.why)));
    }
    if (listing.report.withheld > 0) {
        notes << QStringLiteral("Withheld: %1 that an application in a place not read may own.")
                     .arg(listing.report.withheld == 1
                              ? QStringLiteral("1 item")
                              : QStringLiteral("%1 items").arg(listing.report.withheld));
    }
    notes_->setText(notes.join(QLatin1Char('\n')));
    notes_->setVisible(!notes.isEmpty());
    // Filling the model emitted no itemChanged, so the button is brought up to date here.
    update_remove_button();
}

void OrphansView::remove_checked() {
    const QStringList groups = checked();
    // Checked again here because the state may differ from when the button was last updated, and a
    // second removal must not start over a running task.
    if (groups.isEmpty() || busy()) {
        return;
    }
    std::size_t items = 0;
    for (int r = 0; r < model_->rowCount(); ++r) {
        if (model_->item(r, 0)->checkState() == Qt::Checked) {
            // Each item is one child row of its group, so two checked groups with 3 and 2 items
            // give 5 for the confirmation.
            items += static_cast<std::size_t>(model_->item(r, 0)->rowCount());
        }
    }
    // With no confirm callback set, the removal goes ahead without asking; a refusal leaves the
    // rows and their checks as they were.
    if (confirm && !confirm(groups, items)) {
        return;
    }
    std::vector<std::string> ids;
    for (const QString& g : groups) {
        ids.push_back(g.toStdString());
    }
    status_->setText(QStringLiteral("Moving the checked leftovers to the Trash\u2026"));
    QPointer<OrphansView> self(this);
    // The background half gets its own copy, so it never reads a member of a widget that belongs
    // to the main thread.
    const Look look = look_;
    task_.start([self, look, ids](BackgroundTask::Run&) -> dispatch::Task {
        auto found = std::make_shared<Found>();
        found->removed = true;
        // What is removed is what the finder offers now, as `orphans --remove ID...` takes it.
        const orphans::Options options = options_for(look.trashed, nullptr);
        const orphans::Report now = offered_orphans(options);
        // Matches the checked identifiers against the new report. If A and B were checked and the
        // finder now offers just B, A ends up in unknown and is reported as not moved.
        const OrphanChoice choice = choose_orphans(now, ids);
        found->gone_groups = choice.unknown;
        found->outcomes = trash_orphans(choice, nullptr);
        // Comes after the move, since the record is made from the outcomes. Its notes are shown to
        // the user at the end of the status text.
        found->history_notes = history::record_orphans(choice, found->outcomes, history::kByWindow,
                                                       fs::home_directory());
        found->listing = list_orphans(options);
        return [self, found] {
            OrphansView* v = self.data();
            if (v == nullptr) {
                return;
            }
            v->outcomes_ = found->outcomes;
            // Must precede the status text below: show_listing() writes its own summary into
            // status_, which the removal's result then replaces.
            v->show_listing(found->listing);
            std::size_t moved = 0;
            std::uint64_t freed = 0;
            QStringList remaining;
            const std::string home = fs::home_directory();
            for (const OrphanOutcome& o : found->outcomes) {
                // A destination means the item was moved; without one it stays in place, and its
                // reason is listed under "Still there". Freed bytes count moved items alone, so a
                // removal that moved nothing reads "Moved 0 items".
                if (o.to) {
                    ++moved;
                    freed += o.size;
                } else {
                    remaining << QStringLiteral("%1: %2").arg(shown_path(o.path, home),
                                                              q(text::printable(o.reason)));
                }
            }
            QString said = QStringLiteral("Moved %1 to the Trash (%2).")
                               .arg(moved == 1 ? QStringLiteral("1 item")
                                               : QStringLiteral("%1 items").arg(moved))
                               .arg(size_text(freed));
            if (!remaining.isEmpty()) {
                said += QStringLiteral(" Still there: ") + remaining.join(QStringLiteral("; ")) +
                        QLatin1Char('.');
            }
            for (const std::string& g : found->gone_groups) {
                said += QStringLiteral(" %1 is no longer offered; nothing of it was moved.")
                            .arg(q(text::printable(g)));
            }
            for (const std::string& note : found->history_notes) {
                said += QLatin1Char(' ') + q(note);
            }
            v->status_->setText(said);
            // Runs after the result is written; if a look was parked meanwhile, its "Looking for"
            // text takes over the status at once.
            v->start_next();
        };
    });
    update_remove_button();
}

} // namespace cv::ui
