// The window's page of the leftovers of removed applications, over the fixture of a Mac's library
// (tests/data/orphans): what it lists and how, that the window answers while the finder runs,
// and that its removal takes exactly the checked groups, as clearvane-cli orphans --remove does.
#include "app/removal/history.h"
#include "app/ui/orphans_view.h"
#include "tests/app/ui/window_fixture.h"
#include "tests/support/orphan_fixture.h"
#include "tests/support/world_helpers.h"

#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <map>
#include <set>

namespace {

const std::string kHome = "/Users/jo";

// The groups the page lists, by what they belong to, with their item counts.
std::map<QString, int> listed_groups(const cv::ui::OrphansView& view) {
    std::map<QString, int> out;
    for (int r = 0; r < view.model()->rowCount(); ++r) {
        const QStandardItem* group = view.model()->item(r, 0);
        out[group->data(Qt::UserRole + 1).toString()] = group->rowCount();
    }
    return out;
}

// Answers the next confirmation of the page with that button.
void answer_confirmation(Form_Pelm_Controller& w, QMessageBox::StandardButton answer) {
    when(
        &w, [&w] { return cv::test::window::shown_message(w, "orphansConfirm") != nullptr; },
        [&w, answer] {
            if (QMessageBox* box = cv::test::window::shown_message(w, "orphansConfirm")) {
                box->button(answer)->click();
            }
        });
}

} // namespace

class WindowOrphansTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        cv::test::require_world();
        QVERIFY(QDir().mkpath(support_folder()));
        cv::ui::open_url = [](const QString&) {};
    }
    void init() {
        window_ = std::make_unique<Form_Pelm_Controller>();
        QVERIFY(window_->awakeFromNib());
        window_->show();
        window_->start();
        QVERIFY(cv::test::window::listed(*window_));
        QVERIFY(cv::test::window::close_removal_engine_sheet(*window_));
    }
    void cleanup() { window_.reset(); }

    // The button beside All, Built-in and Large size opens the page at once; the finder runs off
    // the main thread, so the window answers meanwhile, and then every group shows, unchecked,
    // with its evidence, size and places.
    void pageListsEveryGroupUncheckedWhileTheWindowAnswers() {
        auto& w = *window_;
        auto* view = w.orphansView();
        {
            GlobalQueueHold hold;
            QVERIFY(hold.holding());
            QTest::mouseClick(w.ui->mpu_BnOrphans, Qt::LeftButton);
            QCOMPARE(cv::test::window::page(w), QStringLiteral("Step_OR"));
            QVERIFY(view->busy());
            QCOMPARE(view->model()->rowCount(), 0);
            // Held, and yet the window goes back to the list and comes again.
            QTest::mouseClick(view->backButton(), Qt::LeftButton);
            QCOMPARE(cv::test::window::page(w), QStringLiteral("Step_1"));
            QTest::mouseClick(w.ui->mpu_BnOrphans, Qt::LeftButton);
            QCOMPARE(cv::test::window::page(w), QStringLiteral("Step_OR"));
            QVERIFY(view->busy());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!view->busy(), 20000);
        std::map<QString, int> expected;
        for (const auto& [path, group] : fixture_.expected) {
            ++expected[QString::fromStdString(group)];
        }
        QCOMPARE(listed_groups(*view), expected);
        QVERIFY(view->checked().isEmpty());
        QVERIFY(!view->removeButton()->isEnabled());
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            const QString evidence = view->model()->item(r, 1)->text();
            const QString size = view->model()->item(r, 2)->text();
            const QString places = view->model()->item(r, 3)->text();
            QVERIFY2(!evidence.isEmpty() && !size.isEmpty() && !places.isEmpty(),
                     qPrintable(view->model()->item(r, 0)->text()));
        }
        // G HUB's launch job is the strongest evidence; its system items say who may move them.
        const QList<QStandardItem*> ghub =
            view->model()->findItems(QStringLiteral("com.logi.ghub"), Qt::MatchStartsWith);
        QCOMPARE(ghub.size(), 1);
        QCOMPARE(view->model()->item(ghub.front()->row(), 1)->text(),
                 cv::ui::evidence_words(cv::orphans::Evidence::LaunchJob));
        int administrators = 0;
        for (int c = 0; c < ghub.front()->rowCount(); ++c) {
            administrators += ghub.front()->child(c, 3)->text().contains(
                QStringLiteral("needs an administrator"));
        }
        QCOMPARE(administrators, 3);
        QVERIFY2(view->status()->text().contains(QStringLiteral("nothing is checked")),
                 qPrintable(view->status()->text()));
    }

    // No on the confirmation moves nothing; yes moves the checked group's items, and only them,
    // to the user's Trash, and the page lists what is left. The system's items stay for a user,
    // named as still there with why.
    void removalMovesExactlyTheCheckedGroupsToTheTrash() {
        auto& w = *window_;
        auto* view = w.orphansView();
        QTest::mouseClick(w.ui->mpu_BnOrphans, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view->busy() && view->model()->rowCount() > 0, 20000);
        const QString sketch = QStringLiteral("com.bohemiancoding.sketch3");
        QVERIFY(view->check(sketch));
        QVERIFY(view->removeButton()->isEnabled());

        answer_confirmation(w, QMessageBox::No);
        QTest::mouseClick(view->removeButton(), Qt::LeftButton);
        QVERIFY(!view->busy());
        for (const auto& [path, group] : fixture_.expected) {
            QVERIFY2(cv::test::present(path), path.c_str());
        }

        answer_confirmation(w, QMessageBox::Yes);
        QTest::mouseClick(view->removeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view->busy(), 20000);
        std::size_t sketch_items = 0;
        for (const auto& [path, group] : fixture_.expected) {
            const bool ours = group == sketch.toStdString();
            sketch_items += ours;
            QVERIFY2(cv::test::present(path) != ours, path.c_str());
        }
        QCOMPARE(view->lastOutcomes().size(), sketch_items);
        for (const cv::OrphanOutcome& o : view->lastOutcomes()) {
            QVERIFY2(o.to && o.to->starts_with(kHome + "/.Trash/") && cv::test::present(*o.to),
                     o.path.c_str());
        }
        // Recorded as the window's removal, one for the group, each item in the user's Trash.
        const auto history = cv::history::load(kHome);
        QVERIFY(history.ok() && !history->removals.empty());
        const cv::history::Removal& recorded = history->removals.back();
        QCOMPARE(QString::fromStdString(recorded.command), QStringLiteral("window"));
        QCOMPARE(QString::fromStdString(recorded.app_identifier), sketch);
        QCOMPARE(recorded.count(cv::history::Destination::UserTrash), sketch_items);
        QCOMPARE(recorded.items.size(), sketch_items);
        QVERIFY(!listed_groups(*view).count(sketch));
        QVERIFY(view->checked().isEmpty());
        QVERIFY2(view->status()->text().startsWith(
                     QStringLiteral("Moved %1 items to the Trash").arg(sketch_items)),
                 qPrintable(view->status()->text()));

        QVERIFY(view->check(QStringLiteral("com.logi.ghub")));
        answer_confirmation(w, QMessageBox::Yes);
        QTest::mouseClick(view->removeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view->busy(), 20000);
        std::size_t stayed = 0;
        for (const cv::OrphanOutcome& o : view->lastOutcomes()) {
            QVERIFY2(cv::test::present(o.path) == !o.to.has_value(), o.path.c_str());
            if (!o.to) {
                ++stayed;
                QVERIFY2(!o.path.starts_with(kHome + "/"), o.path.c_str());
                QVERIFY(!o.reason.empty());
            }
        }
        QCOMPARE(stayed, std::size_t{3});
        QVERIFY2(view->status()->text().contains(QStringLiteral("Still there: /Library/")),
                 qPrintable(view->status()->text()));
    }

private:
    const cv::test::OrphanFixture fixture_ = cv::test::load_orphan_fixture(kHome);
    std::unique_ptr<Form_Pelm_Controller> window_;
};

int main(int argc, char** argv) {
    return run_window_tests<WindowOrphansTest>(argc, argv);
}

#include "window_orphans_test.moc"
