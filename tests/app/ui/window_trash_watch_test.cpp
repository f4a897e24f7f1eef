// The Trash watch as the user lives it: with the window running and the watch on, an
// application bundle moved into the user's Trash has its leftovers offered, unchecked, on the
// window's leftovers page; with the watch turned off in Settings, no agent process is left. The
// test program lies beside the agent, as the
// application does in its bundle.
#include "app/ui/orphans_view.h"
#include "app/ui/removal_engine_dialog.h"
#include "tests/app/ui/window_fixture.h"
#include "tests/support/world_helpers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

const std::string kHome = "/Users/jo";
const std::string kLib = kHome + "/Library";

std::string agent_path() {
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/clearvane-trash-agent"))
        .toStdString();
}

// Every process, of any user, running the agent's program.
std::set<pid_t> agent_processes() {
    std::set<pid_t> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code link_ec;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", link_ec);
        if (!link_ec && exe.string() == agent_path()) {
            out.insert(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return out;
}

// An application as the user installed it, with what it leaves in the home.
void make_app(const std::string& name, const std::string& id) {
    const std::string bundle = kHome + "/Applications/" + name + ".app";
    QVERIFY(cv::test::make_app(bundle, name, id).ok());
    QVERIFY(cv::test::write_file(kLib + "/Preferences/" + id + ".plist", "prefs").ok());
    QVERIFY(cv::test::write_file(kLib + "/Caches/" + id + "/cache.db", "cache").ok());
}

// As a file manager moves it there.
void move_to_trash(const std::string& name) {
    std::filesystem::rename(kHome + "/Applications/" + name + ".app",
                            kHome + "/.Trash/" + name + ".app");
}

QCheckBox* setting(Form_Pelm_Controller& w) {
    return w.mpr_WC_ShowRSATip->findChild<QCheckBox*>(QStringLiteral("chk_TrashWatch"));
}

} // namespace

class WindowTrashWatchTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        cv::test::require_world();
        QVERIFY(QDir().mkpath(support_folder()));
        cv::ui::open_url = [](const QString&) {};
        QVERIFY(cv::test::present(agent_path()));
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

    // On by default: the agent runs as the user, and what a bundle moved to the Trash left is
    // offered, and only that; it is removed as the page removes any group.
    void anApplicationMovedToTheTrashHasItsLeftoversOffered() {
        auto& w = *window_;
        QVERIFY(setting(w) && setting(w)->isChecked());
        QTRY_VERIFY(w.trashWatch().agent().has_value());
        const std::set<pid_t> agents = agent_processes();
        QCOMPARE(agents, std::set<pid_t>{*w.trashWatch().agent()});
        QFileInfo proc(QStringLiteral("/proc/%1").arg(*agents.begin()));
        QCOMPARE(proc.ownerId(), ::getuid());
        make_app("Driftwood", "com.driftwood.app");
        // Another application removed earlier: not this one's, so not offered with it.
        QVERIFY(cv::test::write_file(kLib + "/Preferences/com.earlier.app.plist", "x").ok());
        QCOMPARE(cv::test::window::page(w), QStringLiteral("Step_1"));

        // One that left nothing is offered nothing: the list stays.
        QVERIFY(cv::test::make_app(kHome + "/Applications/Tidy.app", "Tidy", "io.tidy.app").ok());
        move_to_trash("Tidy");
        auto* view = w.orphansView();
        QTRY_VERIFY_WITH_TIMEOUT(
            !view->busy() && view->heading()->text().contains(QStringLiteral("\u201CTidy\u201D")),
            20000);
        QCOMPARE(view->model()->rowCount(), 0);
        QCOMPARE(cv::test::window::page(w), QStringLiteral("Step_1"));

        move_to_trash("Driftwood");
        QTRY_VERIFY_WITH_TIMEOUT(cv::test::window::page(w) == QStringLiteral("Step_OR") &&
                                     !view->busy() && view->model()->rowCount() > 0,
                                 20000);
        QCOMPARE(view->model()->rowCount(), 1);
        QStandardItem* group = view->model()->item(0, 0);
        QCOMPARE(group->data(Qt::UserRole + 1).toString(), QStringLiteral("com.driftwood.app"));
        QCOMPARE(group->rowCount(), 2);
        QCOMPARE(group->checkState(), Qt::Unchecked);
        QVERIFY2(view->heading()->text().contains(QStringLiteral("Driftwood")),
                 qPrintable(view->heading()->text()));

        QVERIFY(view->check(QStringLiteral("com.driftwood.app")));
        when(
            &w, [&w] { return cv::test::window::shown_message(w, "orphansConfirm") != nullptr; },
            [&w] {
                cv::test::window::shown_message(w, "orphansConfirm")
                    ->button(QMessageBox::Yes)
                    ->click();
            });
        QTest::mouseClick(view->removeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view->busy(), 20000);
        QVERIFY(!cv::test::present(kLib + "/Preferences/com.driftwood.app.plist"));
        QVERIFY(!cv::test::present(kLib + "/Caches/com.driftwood.app"));
        QVERIFY(cv::test::present(kLib + "/Preferences/com.earlier.app.plist"));
        QCOMPARE(view->lastOutcomes().size(), std::size_t{2});
    }

    // Off in Settings: the agent ends and none is left, a window started with it off starts none,
    // and on again starts one, which ends with the window.
    void offInSettingsLeavesNoAgentRunning() {
        auto& w = *window_;
        QTRY_VERIFY(w.trashWatch().agent().has_value());
        w.BnClick_Settings();
        QTRY_VERIFY(w.mpr_WC_ShowRSATip->isVisible());
        QVERIFY(setting(w));
        setting(w)->click();
        QVERIFY(!setting(w)->isChecked());
        QVERIFY(!w.trashWatch().running());
        QCOMPARE(agent_processes(), std::set<pid_t>{});
        w.mpr_WC_ShowRSATip->BnClick_Close();

        window_.reset();
        QCOMPARE(agent_processes(), std::set<pid_t>{});
        init();
        auto& again = *window_;
        QVERIFY(!setting(again)->isChecked());
        QVERIFY(!again.trashWatch().running());
        QCOMPARE(agent_processes(), std::set<pid_t>{});

        setting(again)->click();
        QTRY_VERIFY(again.trashWatch().agent().has_value());
        QCOMPARE(agent_processes(), std::set<pid_t>{*again.trashWatch().agent()});
        window_.reset();
        QCOMPARE(agent_processes(), std::set<pid_t>{});
    }

private:
    std::unique_ptr<Form_Pelm_Controller> window_;
};

int main(int argc, char** argv) {
    return run_window_tests<WindowTrashWatchTest>(argc, argv);
}

#include "window_trash_watch_test.moc"
