// The whole journey through the real window on the demo's sample machine, with the real helper
// and the vendor web service: list, search, large size, analyse, Complete Uninstall, result page,
// back to the list; the sample icons where the window shows them, and the leftovers of an
// application's extensions in step 2's list. A manifest of the machine before and after each
// removal shows that exactly the expected items went, each to the expected Trash, and nothing else
// changed.
#include "app/ui/app_list.h"
#include "app/ui/application.h"
#include "app/ui/leftovers_table.h"
#include "app/ui/main_window.h"
#include "app/ui/windows.h"
#include "tests/support/leftover_fixture.h"
#include "tests/support/ui/window_driver.h"
#include "ui_Form_Pelm_Controller.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <csignal>
#include <optional>
#include <set>
#include <spawn.h>
#include <sys/wait.h>

extern "C" char** environ;

using cv::test::window::exists;
using cv::test::window::page;
using cv::test::window::row_of;
using cv::ui::Form_Pelm_Controller;

namespace {

constexpr int kTimeout = 120000;

QString home() {
    return QDir::homePath();
}

bool under(const QString& path, const QString& root) {
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// Every file, folder and link the user can see in the places the product reads or writes,
// without the Trash and the product's own files, which a journey changes by design.
std::set<QString> manifest() {
    std::set<QString> all;
    const QStringList roots = {
        QStringLiteral("/Applications"), QStringLiteral("/System/Applications"),
        QStringLiteral("/opt"),          QStringLiteral("/Users"),
        QStringLiteral("/Library"),      QStringLiteral("/private/var/folders")};
    const QStringList own = {
        home() + QStringLiteral("/.Trash"), QStringLiteral("/Applications/Clearvane.app"),
        home() + QStringLiteral("/Library/Application Support/Clearvane"),
        // The user's own plan folder, where the history of removals is kept.
        home() + QStringLiteral("/Library/Application Support/com.clearvane.Clearvane"),
        home() + QStringLiteral("/Library/Preferences/com.clearvane.Clearvane.plist"),
        home() + QStringLiteral("/Library/Caches/com.clearvane.Clearvane"),
        QStringLiteral("/Library/PrivilegedHelperTools"),
        QStringLiteral("/Library/LaunchDaemons/com.clearvane.Vanedaemon.plist")};
    for (const auto& root : roots) {
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            if (std::none_of(own.begin(), own.end(),
                             [&](const QString& o) { return under(p, o); })) {
                all.insert(p);
            }
        }
    }
    return all;
}

struct Case {
    QString name;
    QString bundle;
    QStringList leftovers; // besides those step 2 lists, each must go
    QStringList stay;      // must still be there after
    QStringList deleted;   // gone by the vendor's instructions (rm -rf), so in no Trash
    bool running = false;
    // The colour at the top of its own icon (tests/data/icons), where the window shows it.
    std::optional<QColor> icon = std::nullopt;
    QStringList listed = {}; // step 2 must list each (its extensions' containers)
};

// The colour a fifth of the way down the middle of an image: the top of a sample icon, clear of
// its white sign.
QColor top_colour(const QImage& image, const QRect& icon) {
    return image.pixelColor(icon.x() + icon.width() / 2, icon.y() + icon.height() / 5);
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 40 && std::abs(a.green() - b.green()) <= 40 &&
           std::abs(a.blue() - b.blue()) <= 40;
}

QString describe(const QColor& c) {
    return QStringLiteral("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Its own icon: in the list's cell, on the card, and on step 2's page.
QColor label_colour(const QLabel& label) {
    const QImage image = label.pixmap().toImage();
    return top_colour(image, image.rect());
}

} // namespace

class JourneyTest : public QObject {
    Q_OBJECT

    void journey(Form_Pelm_Controller& w, const Case& c) {
        pid_t pid = -1;
        if (c.running) {
            const QByteArray program =
                (c.bundle + QStringLiteral("/Contents/MacOS/") + c.name).toLocal8Bit();
            char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("600"),
                            nullptr};
            QCOMPARE(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
        }
        // List and search.
        QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
        QTRY_VERIFY(row_of(w, c.name) >= 0);
        cv::test::window::search(w, c.name);
        QTRY_VERIFY(row_of(w, c.name) >= 0);
        for (int r = 0; r < w.model()->rowCount(); ++r) {
            QVERIFY(w.model()->index(r).data().toString().contains(c.name, Qt::CaseInsensitive));
        }
        // Large size orders what is shown by size, largest first.
        QTest::mouseClick(w.ui->mpu_BnLargeSize, Qt::LeftButton);
        int row = -1;
        QTRY_VERIFY((row = row_of(w, c.name)) >= 0);

        auto* list = w.ui->mpu_ScrollVI;
        cv::test::window::click_row(w, row);
        QTRY_COMPARE(QString::fromStdString(w.selectedRecord()->mpu_str_Name()), c.name);
        QCOMPARE(QString::fromStdString(w.selectedRecord()->mpu_str_InstallPath()), c.bundle);
        if (c.icon) {
            // The file holds the picture at six sizes, as real ones do.
            QImageReader file(c.bundle + QStringLiteral("/Contents/Resources/AppIcon.icns"));
            QSet<int> widths;
            do {
                widths.insert(file.read().width());
            } while (file.jumpToNextImage());
            QCOMPARE(widths, (QSet<int>{16, 32, 64, 128, 256, 512}));
            // The list draws a 40-point icon 6 points below the cell's inset top, centred.
            const QRect cell = list->visualRect(w.model()->index(row));
            const QRect drawn(cell.center().x() - 20, cell.top() + 9, 40, 40);
            const QColor in_list = top_colour(list->viewport()->grab().toImage(), drawn);
            QVERIFY2(near(in_list, *c.icon), qPrintable(describe(in_list)));
            const QColor on_card = label_colour(*w.ui->mpu_ImageV_Seled_AppIcons);
            QVERIFY2(near(on_card, *c.icon), qPrintable(describe(on_card)));
        }
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_2"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!w.ui->mpu_TF_SeledAnalyse_Leftovers->text().isEmpty(), kTimeout);
        if (c.icon) {
            const QColor analysed = label_colour(*w.ui->mpu_ImageV_SeledAnalyse_AppIcons);
            QVERIFY2(near(analysed, *c.icon), qPrintable(describe(analysed)));
        }

        // What goes: the bundle, what step 2 lists and what the case names besides.
        QStringList going = {c.bundle};
        for (int r = 0; r < w.leftoversModel()->rowCount(); ++r) {
            going << w.leftoversModel()->index(r, 0).data().toString();
        }
        const QStringList listed_going = going;
        for (const auto& l : c.listed) {
            QVERIFY2(going.contains(l) || going.contains(l + QLatin1Char('/')),
                     qPrintable(QStringLiteral("step 2 does not list ") + l));
        }
        for (const auto& l : c.leftovers + c.deleted) {
            QVERIFY2(exists(l), qPrintable(l));
            if (!going.contains(l)) {
                going << l;
            }
        }
        const auto before = manifest();
        QVERIFY(before.size() > 300); // the whole sample machine, not an unreadable corner

        QVERIFY(cv::test::window::confirm_removal(w, "YES"));
        QTRY_VERIFY_WITH_TIMEOUT(
            w.lastRemoval().has_value() && w.lastRemoval()->name == c.name.toStdString(), kTimeout);
        QTRY_COMPARE(page(w), QStringLiteral("Step_US"));
        QCOMPARE(w.ui->mpu_TF_SeledRemoveSuccess_AppName->text(),
                 c.name + QStringLiteral(" has been successfully removed."));
        const auto after = manifest();

        // Exactly what was to go went; nothing appeared.
        std::set<QString> gone;
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                            std::inserter(gone, gone.end()));
        std::set<QString> expected;
        for (const auto& p : before) {
            if (std::any_of(going.begin(), going.end(),
                            [&](const QString& g) { return under(p, g); })) {
                expected.insert(p);
            }
        }
        for (const auto& p : gone) {
            QVERIFY2(expected.count(p), qPrintable(QStringLiteral("went, not expected: ") + p));
        }
        for (const auto& p : expected) {
            QVERIFY2(gone.count(p), qPrintable(QStringLiteral("still there: ") + p));
        }
        for (const auto& p : after) {
            QVERIFY2(before.count(p), qPrintable(QStringLiteral("appeared: ") + p));
        }
        // The user's own went to the user's Trash; the rest to root's, which the user cannot read.
        for (const auto& g : going) {
            if (under(g, home()) && !c.deleted.contains(g)) {
                const QString trashed =
                    home() + QStringLiteral("/.Trash/") + QFileInfo(g).fileName();
                QVERIFY2(exists(trashed), qPrintable(QStringLiteral("not in ~/.Trash: ") + g));
            }
        }
        for (const auto& d : c.deleted) {
            QVERIFY(!exists(home() + QStringLiteral("/.Trash/") + QFileInfo(d).fileName()));
        }
        // What the removal says of each item's way agrees with the disk: the bundle and each
        // item step 2 listed, once, the user's Trash holding what it says; deleted only what
        // the bundle and the vendor's instructions took.
        QSet<QString> told;
        for (const cv::ItemWent& went : w.lastRemoval()->went) {
            const QString path = QString::fromStdString(went.path);
            const QString entry = QString::fromStdString(went.entry);
            QVERIFY2(!told.contains(path), qPrintable(path));
            told.insert(path);
            QVERIFY2(going.contains(path), qPrintable(QStringLiteral("said to go: ") + path));
            QVERIFY(!exists(path));
            switch (went.to) {
            case cv::ItemWent::To::UserTrash:
                QVERIFY2(under(entry, home() + QStringLiteral("/.Trash")) && exists(entry),
                         qPrintable(entry));
                break;
            case cv::ItemWent::To::RootTrash:
                QVERIFY2(under(entry, QStringLiteral("/private/var/root/.Trash")),
                         qPrintable(entry));
                QVERIFY(!under(path, home()));
                break;
            case cv::ItemWent::To::Deleted:
                QVERIFY2(path == c.bundle || c.deleted.contains(path), qPrintable(path));
                break;
            case cv::ItemWent::To::Unknown:
                QFAIL(qPrintable(QStringLiteral("not known where it went: ") + path));
            }
        }
        for (const auto& g : listed_going) {
            QVERIFY2(told.contains(g), qPrintable(QStringLiteral("not said where it went: ") + g));
        }
        for (const auto& s : c.stay) {
            QVERIFY2(exists(s), qPrintable(QStringLiteral("went: ") + s));
        }
        if (c.running) {
            int status = 0;
            QCOMPARE(waitpid(pid, &status, 0), pid);
            QVERIFY(WIFSIGNALED(status));
            QCOMPARE(w.lastRemoval()->stopped.size(), std::size_t{1});
        }

        // Back to the list, which no longer has it.
        QTest::mouseClick(w.ui->mpu_BnStepUSBackToAnalysis, Qt::LeftButton);
        QCOMPARE(page(w), QStringLiteral("Step_1"));
        QTRY_VERIFY(!w.listScanRunning());
        QVERIFY(w.model()->rowCount() > 0);
        QCOMPARE(row_of(w, c.name), -1);
    }

private slots:
    void initTestCase() {
        QVERIFY(QFileInfo::exists(QStringLiteral("/.clearvane-world")));
        cv::ui::open_url = [](const QString&) {};
        QDir().mkpath(home() + QStringLiteral("/Library/Application Support/Clearvane"));
    }

    void ordinaryFamilyMemberAndRunningApplication() {
        // The ordinary ones: the leftovers the fixture says each leaves.
        const auto fixture = cv::test::load_leftover_fixture(home().toStdString());
        const auto from_fixture = [&](const QString& name, const QString& bundle) {
            Case c{name, bundle, {}, {}, {}};
            for (const auto& app : fixture.apps) {
                if (QString::fromStdString(app.name) == name) {
                    for (const auto& l : app.leftovers) {
                        c.leftovers << QString::fromStdString(l.path);
                    }
                }
            }
            return c;
        };
        const Case slack_case =
            from_fixture(QStringLiteral("Slack"), QStringLiteral("/Applications/Slack.app"));
        QVERIFY(slack_case.leftovers.size() >= 5);
        // Two extensions inside: step 2 lists the containers and scripts folders they left.
        Case things =
            from_fixture(QStringLiteral("Things"), QStringLiteral("/Applications/Things3.app"));
        const QString library = home() + QStringLiteral("/Library/");
        for (const char* extension : {"ThingsMacShareExtension", "ThingsMacWidget"}) {
            const QString id = QStringLiteral("com.culturedcode.ThingsMac.") + extension;
            QVERIFY(exists(things.bundle + QStringLiteral("/Contents/PlugIns/") + extension +
                           QStringLiteral(".appex")));
            things.listed << library + QStringLiteral("Containers/") + id
                          << library + QStringLiteral("Application Scripts/") + id;
        }
        const Case photoshop{
            QStringLiteral("Adobe Photoshop 2024"),
            QStringLiteral("/Applications/Adobe Photoshop 2024/Adobe Photoshop 2024.app"),
            {},
            // Another member is still there: the family's files stay.
            {QStringLiteral("/Library/Application Support/Adobe/common"),
             QStringLiteral("/Applications/Adobe Illustrator 2024/Adobe Illustrator 2024.app")},
            // Its own entry on the vendor web service.
            {home() + QStringLiteral("/Library/Application Support/Adobe/Adobe Photoshop 2024"),
             home() + QStringLiteral("/Library/Preferences/Adobe Photoshop 2024 Settings")},
            false,
            QColor(36, 55, 101)};
        const Case lumen{
            QStringLiteral("Lumen"),
            QStringLiteral("/Applications/Lumen.app"),
            {home() + QStringLiteral("/Library/Application Support/Lumen"),
             QStringLiteral("/Library/LaunchDaemons/com.lumenlabs.Lumen.helper.plist")},
            {},
            {},
            true,
            QColor(253, 165, 30)};

        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        QTRY_VERIFY_WITH_TIMEOUT(w.model()->rowCount() >= 40 && !w.malwareListFetching(), kTimeout);
        // The malware list met MacKeeper: its sheet shows over the list first.
        QTRY_VERIFY(w.mpr_WC_UntrustedAppsTip && w.mpr_WC_UntrustedAppsTip->isVisible());
        QCOMPARE(w.mpu_marray_UntrustedApps.size(), std::size_t{1});
        QCOMPARE(w.mpu_marray_UntrustedApps[0].app_name, std::string("MacKeeper"));
        w.mpr_WC_UntrustedAppsTip->hide();
        const Case& slack = slack_case;
        for (const Case* c :
             std::initializer_list<const Case*>{&slack, &things, &photoshop, &lumen}) {
            journey(w, *c);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
    }
};

int main(int argc, char** argv) {
    cv::ui::CustomNSApplication app(argc, argv);
    JourneyTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "journey_test.moc"
