// Complete Uninstall through the real window on the offscreen platform, run as the world's user
// from inside the installed bundle (signed as the application, so the root helper accepts it),
// with the helper under our service manager and the vendor web service answering.
//
// The program is started once per world; each world names the test functions that fit it
// (tests/app/ui/CMakeLists.txt): with the helper installed, without it, or with an older one.
#include "app/ui/app_list.h"
#include "app/ui/application.h"
#include "app/ui/history_window.h"
#include "app/ui/leftovers_table.h"
#include "app/ui/main_window.h"
#include "app/ui/removal_engine_dialog.h"
#include "app/ui/windows.h"
#include "cv/build_settings.h"
#include "tests/support/fixture.h"
#include "tests/support/ui/window_driver.h"
#include "tests/support/world_agent.h"
#include "ui_Form_Pelm_About_Controller.h"
#include "ui_Form_Pelm_Controller.h"
#include "ui_Form_Pelm_ShowDelete_Controller.h"
#include "ui_Form_Pelm_ShowRSATip_Controller.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that the started programs inherit this process's environment.
extern "C" char** environ;

using cv::test::window::exists;
using cv::test::window::page;
using cv::test::window::row_of;
using cv::ui::Form_Pelm_Controller;
using cv::ui::Form_Pelm_ShowRSATip_Controller;

namespace {

constexpr int kRemovalTimeout = 60000;

// What the confirmation says last of an application with no leftovers outside the home folder.
const QString kBundleCannotComeBack =
    QStringLiteral("\n\n1 item will be deleted and cannot be put back: the application itself.");

// Every wait here is on a condition; a machine busy with other worlds may take long to meet it.
constexpr int kTimeout = 30000;
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, kTimeout)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, kTimeout)

QString home(const char* rest) {
    // Joined as it stands, so the argument has to begin with a slash.
    return QDir::homePath() + QLatin1String(rest);
}

QString opened_urls() {
    // A log that is not there yet reads as empty, which lets a caller poll until the first address
    // has been written.
    QFile log(QStringLiteral("/private/var/log/opened-urls"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// Every item (path and size) in the folders a removal touches that the user can read, the
// user's Trash included; the application's own bundle is left out, since the analysis writes its
// plan there.
QStringList manifest() {
    QStringList out;
    for (const QString& root : {QStringLiteral("/Applications"), QStringLiteral("/System"),
                                QStringLiteral("/Library"), QDir::homePath()}) {
        // Hidden brings in names that begin with a dot, such as .Trash, and System brings in links
        // that lead nowhere. Without them a removal could change such items unnoticed.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info = it.nextFileInfo();
            // The slash at the end limits the skip to what lies inside the bundle; the entry of
            // the bundle folder itself stays in the list.
            if (info.filePath().startsWith(QStringLiteral("/Applications/Clearvane.app/"))) {
                continue;
            }
            // With the size beside the path, two lists differ when an item appeared, went or
            // changed its size.
            out << info.filePath() + QLatin1Char('\t') + QString::number(info.size());
        }
    }
    // The iterator promises no order, so two lists of an unchanged tree compare equal only once
    // sorted.
    out.sort();
    return out;
}

// What an item holds on disk: a file its length, a folder its regular files, links nothing.
qint64 held(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || !info.exists()) {
        return 0;
    }
    if (!info.isDir()) {
        return info.size();
    }
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file = it.nextFileInfo();
        total += file.isSymLink() ? 0 : file.size();
    }
    return total;
}

// The size text of a count below 1 MB.
QString size_text(qint64 bytes) {
    return bytes < 1024 ? QString::number(bytes) + QStringLiteral(" Bytes")
                        : QString::number(static_cast<double>(bytes) / 1024.0, 'f', 2) +
                              QStringLiteral(" KB");
}

// Where the application leaves its plan when its Contents folder is root's.
QString user_plans() {
    return home("/Library/Application Support/") + QLatin1String(cv::settings::AppIdentifier);
}

} // namespace

class WindowRemovalTest : public QObject {
    Q_OBJECT

    // Opens the window, selects the application by name and runs its analysis.
    void analyse(Form_Pelm_Controller& w, const QString& name) {
        QTRY_VERIFY_WITH_TIMEOUT(w.model()->rowCount() > 0, kRemovalTimeout);
        QVERIFY(cv::test::window::select(w, name, kRemovalTimeout));
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        // The analysis pauses 2 s before it starts; a loaded machine takes longer still.
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_2"), kRemovalTimeout);
    }

    // Picks the application from the list as narrowed: by a search, after Large size when
    // bySize, and runs its analysis.
    void analyse_found(Form_Pelm_Controller& w, const QString& name, bool bySize) {
        QTRY_VERIFY_WITH_TIMEOUT(w.model()->rowCount() > 0, kRemovalTimeout);
        if (bySize) {
            // Its modal progress ends by itself once every bundle is measured.
            QTest::mouseClick(w.ui->mpu_BnLargeSize, Qt::LeftButton);
            QTRY_VERIFY(w.ui->mpu_BnLargeSize->isActive());
        }
        w.ui->mpu_TF_Search->setText(name.toLower());
        QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        QTRY_VERIFY(!w.listScanRunning() && w.model()->rowCount() == 1 && row_of(w, name) == 0);
        cv::test::window::click_row(w, 0);
        QTRY_COMPARE(QString::fromStdString(w.selectedRecord()->mpu_str_Name()), name);
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_2"), kRemovalTimeout);
    }

    // Step 2's words on what runs as root, once they are there; null when the window has none.
    static QString run_as_root(const Form_Pelm_Controller& w) {
        const auto* heading = w.findChild<QLabel*>(QStringLiteral("lbl_SeledAnalyse_RunAsRoot"));
        const auto* listed =
            w.findChild<QPlainTextEdit*>(QStringLiteral("txt_SeledAnalyse_RunAsRoot"));
        if (heading == nullptr || listed == nullptr || heading->text().isEmpty()) {
            return {};
        }
        return heading->text() + QLatin1Char('\n') + listed->toPlainText();
    }

    // Clicks Complete Uninstall and answers the confirmation sheet with the named button; the
    // sheet's question is kept in question when given.
    static QMessageBox* confirm(Form_Pelm_Controller& w, const char* answer,
                                QString* question = nullptr) {
        return cv::test::window::confirm_removal(w, answer, kTimeout, question);
    }

    // Watches the removal window: shown and modal while the work runs.
    struct ProgressSeen {
        // Set once and never cleared, so it can be checked after the window has closed again.
        bool modal = false;
        QString hint;
    };
    // The timer's callback keeps a reference to seen and a plain pointer to the window, so both
    // must outlive the timer or its last tick. The caller declares the window first and the timer
    // last, and locals are destroyed in reverse order.
    void watch_progress(Form_Pelm_Controller& w, ProgressSeen& seen, QTimer& timer) {
        auto* progress = w.mpr_WC_ShowDelete.get();
        QObject::connect(&timer, &QTimer::timeout, [&seen, progress] {
            // Being visible is not enough: the window must also be the active modal one, which
            // keeps the user from clicking in the main window during the removal.
            if (progress->isVisible() && QApplication::activeModalWidget() == progress) {
                seen.modal = true;
                seen.hint = progress->ui->lbl_DeleteHint->text();
            }
        });
        // Ticks are delivered while the caller's QTRY wait runs the event loop, so the window has
        // to stay up for one 20 ms interval to be seen.
        timer.start(20);
    }

private slots:
    void initTestCase() {
        // The marker file shows that this is a test world. The functions below remove applications
        // for real, and when this function fails Qt Test runs none of them.
        QVERIFY(QFileInfo::exists(QStringLiteral("/.clearvane-world")));
        QVERIFY(QCoreApplication::applicationDirPath() ==
                QStringLiteral("/Applications/Clearvane.app/Contents/MacOS"));
    }

    // The installed bundle's information comes from the build's settings, and so does what the
    // About window shows of it.
    void aboutShowsTheReleaseAndVersionOfTheBuild() {
        Form_Pelm_Controller w;
        // The window is not started here: the texts of About must be in place once awakeFromNib
        // has returned, without any scan.
        QVERIFY(w.awakeFromNib());
        const auto& about = *w.mpr_WC_About->ui;
        QCOMPARE(about.mpu_TF_Version->text(),
                 QStringLiteral("Version: %1 %2")
                     .arg(QLatin1String(cv::settings::AppReleaseYear),
                          QLatin1String(cv::settings::AppShortVersion)));
        QCOMPARE(about.mpu_TF_Copyright->text(), QString::fromUtf8(cv::settings::AppCopyright));
    }

    void noOnTheSheetStartsNothing() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        analyse(w, QStringLiteral("Quill"));
        QMessageBox* alert = confirm(w, nullptr);
        QVERIFY(alert);
        // The sheet of the confirmation: the name, the question, NO first and the default.
        QCOMPARE(alert->text(), QStringLiteral("Quill"));
        // And before anything goes, what will not come back.
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("Are you sure you want to remove Quill?\n\n1 item will be "
                                "deleted and cannot be put back: the application itself."));
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        const auto buttons = alert->buttons();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(alert->defaultButton()->text(), QStringLiteral("NO"));
        QVERIFY(alert->findChild<QPushButton*>("YES") != nullptr);
        // Escape is NO too.
        QTest::keyClick(alert, Qt::Key_Escape);
        QTRY_VERIFY(w.findChild<QMessageBox*>("removeAlert") == nullptr);
        QCOMPARE(page(w), QStringLiteral("Step_2"));
        QVERIFY(!w.lastRemoval());
        QVERIFY(exists(QStringLiteral("/Applications/Quill.app")));

        QVERIFY(confirm(w, "NO"));
        QTRY_VERIFY(w.findChild<QMessageBox*>("removeAlert") == nullptr);
        QCOMPARE(page(w), QStringLiteral("Step_2"));
        QVERIFY(!w.lastRemoval());
        QVERIFY(!w.mpr_WC_ShowDelete->isVisible());
        QVERIFY(exists(QStringLiteral("/Applications/Quill.app")));
    }

    void ordinaryRemovalShowsSuccessWithTheFiguresOfItsAnalysis() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        analyse(w, QStringLiteral("Lumen"));
        const QString summary = w.ui->mpu_TS_SeledAnalyse_AppDirsFiles->text();
        // What each item holds before the removal takes it.
        const QString bundle = QStringLiteral("/Applications/Lumen.app");
        const QString support = home("/Library/Application Support/Lumen");
        const QString cache = home("/Library/Caches/com.lumenlabs.Lumen");
        const QString shared = QStringLiteral("/Library/Application Support/Lumen");
        const QString daemon =
            QStringLiteral("/Library/LaunchDaemons/com.lumenlabs.Lumen.helper.plist");
        QMap<QString, qint64> before;
        for (const QString& item : {bundle, support, cache, shared, daemon}) {
            before[item] = held(item);
            QVERIFY2(before[item] > 0, qPrintable(item));
        }

        ProgressSeen seen;
        QTimer timer;
        watch_progress(w, seen, timer);
        QVERIFY(confirm(w, "YES"));
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_US"), kRemovalTimeout);
        timer.stop();
        QVERIFY(seen.modal);
        QVERIFY(!w.mpr_WC_ShowDelete->isVisible());

        QCOMPARE(w.ui->mpu_TF_SeledRemoveSuccess_AppName->text(),
                 QStringLiteral("Lumen has been successfully removed."));
        // The figures of the analysis just run ("Folders: 2   Files: 2   Size: ...").
        const QStringList parts = summary.split(QStringLiteral("   "));
        QCOMPARE(parts.size(), 3);
        QCOMPARE(w.ui->mpu_TF_SeledRemoveSuccess_AppDirsFiles->text(),
                 parts[0].mid(9) + QStringLiteral(" folders and ") + parts[1].mid(7) +
                     QStringLiteral(" files in total have been deleted, and freed up ") +
                     parts[2].mid(6) + QStringLiteral(" drive space."));
        QCOMPARE(w.ui->mpu_TF_SeledRemoveSuccess_Note->text(),
                 QStringLiteral("Note: if you still find the related processes of Lumen running, "
                                "please restart your macOS device. And the related processes "
                                "will be completely removed after reboot."));
        QCOMPARE(w.ui->mpu_iv_MainBg->property("cv_image").toString(),
                 QStringLiteral("Main_bg_Step3"));

        // On disk: the bundle and its leftovers are gone, the user's went to the user's Trash,
        // another application's stay.
        QVERIFY(!exists(QStringLiteral("/Applications/Lumen.app")));
        QVERIFY(!exists(home("/Library/Application Support/Lumen")));
        QVERIFY(!exists(home("/Library/Caches/com.lumenlabs.Lumen")));
        QVERIFY(!exists(QStringLiteral("/Library/Application Support/Lumen")));
        QVERIFY(!exists(QStringLiteral("/Library/LaunchDaemons/com.lumenlabs.Lumen.helper.plist")));
        QVERIFY(exists(home("/.Trash/Lumen/settings.json")));
        QVERIFY(exists(home("/.Trash/com.lumenlabs.Lumen/cache")));
        QVERIFY(exists(QStringLiteral("/Applications/Quill.app")));
        QVERIFY(exists(home("/Library/Caches/org.quill.Quill/cache")));

        // The page says where each item went, as the disk shows it: the bundle deleted from
        // root's Trash, the user's items in the user's Trash, the system's in root's.
        const auto* went = w.findChild<QPlainTextEdit*>(QStringLiteral("txt_RemoveSuccess_Went"));
        QVERIFY(went != nullptr && went->isVisible());
        QStringList lines = went->toPlainText().split(QLatin1Char('\n'));
        lines.sort();
        // Each with what it held as the removal began; what is in the user's Trash holds as
        // much there now.
        const auto sized = [&](const QString& item) { return size_text(before[item]); };
        QCOMPARE(lines,
                 (QStringList{
                     QStringLiteral("Deleted: /Applications/Lumen.app (") + sized(bundle) + ')',
                     QStringLiteral("In root's Trash: /Library/Application Support/Lumen (") +
                         sized(shared) + QStringLiteral(", now /private/var/root/.Trash/Lumen)"),
                     QStringLiteral("In root's Trash: /Library/LaunchDaemons/"
                                    "com.lumenlabs.Lumen.helper.plist (") +
                         sized(daemon) +
                         QStringLiteral(", now /private/var/root/"
                                        ".Trash/com.lumenlabs.Lumen.helper.plist)"),
                     QStringLiteral("In your Trash: ") + support + QStringLiteral(" (") +
                         sized(support) + QStringLiteral(", now ") + home("/.Trash/Lumen") +
                         QLatin1Char(')'),
                     QStringLiteral("In your Trash: ") + cache + QStringLiteral(" (") +
                         sized(cache) + QStringLiteral(", now ") +
                         home("/.Trash/com.lumenlabs.Lumen") + QLatin1Char(')')}));
        QCOMPARE(held(home("/.Trash/Lumen")), before[support]);
        QCOMPARE(held(home("/.Trash/com.lumenlabs.Lumen")), before[cache]);
        // And counted: the bundle and four leftovers, with what they held together, as the
        // removal's own report has them.
        qint64 total = 0;
        for (const qint64 bytes : before) {
            total += bytes;
        }
        const auto* taken = w.findChild<QLabel*>(QStringLiteral("lbl_RemoveSuccess_Taken"));
        QVERIFY(taken != nullptr && taken->isVisible());
        QCOMPARE(taken->text(), QStringLiteral("Taken: the application and 4 leftovers, ") +
                                    size_text(total) + QStringLiteral(" (") +
                                    QString::number(total) + QStringLiteral(" bytes) in all."));
        QVERIFY(w.lastRemoval());
        QCOMPARE(static_cast<int>(w.lastRemoval()->went.size()), 5);

        // The list was rebuilt without it; back to the list from there.
        QTRY_VERIFY(!w.listScanRunning());
        QCOMPARE(row_of(w, QStringLiteral("Lumen")), -1);
        QVERIFY(row_of(w, QStringLiteral("Quill")) >= 0);
        QTest::mouseClick(w.ui->mpu_BnStepUSBackToAnalysis, Qt::LeftButton);
        QCOMPARE(page(w), QStringLiteral("Step_1"));
    }

    // Whether an Adobe application is its family's last is never read from a list that a search
    // or the size order narrowed: another member is installed, so the family's files stay.
    void familyIsCountedOverEveryInstalledApplication_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bySize");
        QTest::newRow("picked from a search") << "Adobe XD" << false;
        QTest::newRow("picked from a search in the size order") << "Adobe Animate" << true;
    }
    void familyIsCountedOverEveryInstalledApplication() {
        QFETCH(QString, name);
        QFETCH(bool, bySize);
        const QString contents = QStringLiteral("/Applications/Clearvane.app/Contents/");
        const QString bundle = QStringLiteral("/Applications/") + name + QStringLiteral(".app");
        QVERIFY(cv::test::make_app(bundle.toStdString(), name.toStdString(),
                                   "com.adobe." + name.mid(6).toLower().toStdString())
                    .ok());
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        analyse_found(w, name, bySize);
        QVERIFY(exists(contents + QStringLiteral("Delete_Cml_All.txt")));
        // Every path the user can see; the removal log is rewritten by every removal.
        const auto paths = [] {
            QSet<QString> out;
            for (const QString& line : manifest()) {
                const QString path = line.section(QLatin1Char('\t'), 0, 0);
                if (!path.startsWith(home("/Library/Application Support/Clearvane"))) {
                    out.insert(path);
                }
            }
            return out;
        };
        const QSet<QString> before = paths();
        QString question;
        QVERIFY(confirm(w, "YES", &question));
        QCOMPARE(question, QStringLiteral("Are you sure you want to remove ") + name +
                               QLatin1Char('?') + kBundleCannotComeBack);
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_US"), kRemovalTimeout);
        QVERIFY(w.lastRemoval() && !w.lastRemoval()->family_last);
        QVERIFY2(!run_as_root(w).contains(QStringLiteral("Delete_Cml_All.txt")),
                 qPrintable(run_as_root(w)));

        // Only the bundle went; the family's shared files and instructions stay.
        const QSet<QString> after = paths();
        QCOMPARE(after - before, QSet<QString>());
        for (const QString& gone : before - after) {
            QVERIFY2(gone == bundle || gone.startsWith(bundle + QLatin1Char('/')),
                     qPrintable(gone));
        }
        QVERIFY(!exists(bundle));
        QVERIFY(exists(QStringLiteral("/Library/Application Support/Adobe/common")));
        QVERIFY(exists(QStringLiteral("/Applications/Adobe Photoshop 2024.app")));
        QVERIFY(exists(QStringLiteral("/Applications/Adobe Illustrator 2024.app")));
        QVERIFY(exists(contents + QStringLiteral("Delete_Cml_All.txt")));
        QVERIFY(!exists(contents + QStringLiteral("Delete_Cml_AllYes.txt")));
    }

    void adobeFamilyInstructionsRunOnlyWithItsLastMember() {
        const QString contents = QStringLiteral("/Applications/Clearvane.app/Contents/");
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        analyse(w, QStringLiteral("Adobe Photoshop 2024"));
        QVERIFY(exists(contents + QStringLiteral("Delete_Cml_All.txt")));
        QString question;
        QVERIFY(confirm(w, "YES", &question));
        QCOMPARE(question, QStringLiteral("Are you sure you want to remove Adobe Photoshop 2024?") +
                               kBundleCannotComeBack +
                               QStringLiteral(" Nor can what the removal instructions delete as "
                                              "root."));
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_US"), kRemovalTimeout);
        QVERIFY(w.lastRemoval() && !w.lastRemoval()->family_last);
        QVERIFY(exists(contents + QStringLiteral("Delete_Cml_All.txt")));
        QVERIFY(exists(QStringLiteral("/Library/Application Support/Adobe/common")));
        QVERIFY(!exists(QStringLiteral("/Applications/Adobe Photoshop 2024.app")));

        QTest::mouseClick(w.ui->mpu_BnStepUSBackToAnalysis, Qt::LeftButton);
        analyse(w, QStringLiteral("Adobe Illustrator 2024"));
        // Step 2, the confirmation and the administrator's prompt each say that the last member
        // takes the family's shared instructions along, and what they remove.
        const QString family_cml = QStringLiteral("rm -rf /Library/Application\\ Support/Adobe");
        QTRY_VERIFY(run_as_root(w).contains(QStringLiteral(
            "Delete_Cml_All.txt (/bin/bash -c, as root (last Adobe application)):")));
        QVERIFY2(run_as_root(w).contains(family_cml), qPrintable(run_as_root(w)));
        const std::size_t prompted = cv::test::agent::prompts().size();
        QVERIFY(confirm(w, "YES", &question));
        QVERIFY2(question.startsWith(
                     QStringLiteral("Are you sure you want to remove Adobe Illustrator 2024?\n\n"
                                    "Adobe Illustrator 2024 is the last Adobe application "
                                    "installed, so the Adobe family's shared removal instructions "
                                    "run as well, as root, once an administrator allows them. They "
                                    "remove:\n")),
                 qPrintable(question));
        QVERIFY2(question.contains(family_cml), qPrintable(question));
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_US"), kRemovalTimeout);
        QVERIFY(w.lastRemoval() && w.lastRemoval()->family_last &&
                w.lastRemoval()->family_instructions);
        const auto prompts = cv::test::agent::prompts();
        QCOMPARE(prompts.size(), prompted + 1);
        const QString message = QJsonDocument::fromJson(QByteArray::fromStdString(prompts.back()))
                                    .object()
                                    .value(QStringLiteral("message"))
                                    .toString();
        QVERIFY2(message.contains(QStringLiteral(
                     "\nDelete_Cml_AllYes.txt, run by /bin/bash -c as root: the shared\nremoval "
                     "instructions of the application's family, sent because it is the last "
                     "application of\nits family installed; they remove what they name, every "
                     "byte as it will run:\n  | rm -rf ~/Library/Application\\ Support/"
                     "Adobe;rm -rf ~/Library/Caches/Adobe;")),
                 qPrintable(message));
        QCOMPARE(w.ui->mpu_TF_SeledRemoveSuccess_AppName->text(),
                 QStringLiteral("Adobe Illustrator 2024 has been successfully removed."));
        // The family's command line removed what the family shares; the helper consumed it.
        QVERIFY(!exists(QStringLiteral("/Library/Application Support/Adobe")));
        QVERIFY(!exists(contents + QStringLiteral("Delete_Cml_All.txt")));
        QVERIFY(!exists(contents + QStringLiteral("Delete_Cml_AllYes.txt")));
    }

    void runningApplicationIsStoppedAndRemoved() {
        const QByteArray program = "/Applications/Runner.app/Contents/MacOS/runner";
        char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("60"), nullptr};
        pid_t pid = -1;
        QCOMPARE(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        analyse(w, QStringLiteral("Runner"));
        // Before YES the sheet says that it runs and will be made to quit.
        QMessageBox* alert = confirm(w, nullptr);
        QVERIFY(alert);
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("Runner is running. Clearvane will force it to quit before "
                                "removing it, and any unsaved work in it will be lost.\n\nAre "
                                "you sure you want to remove Runner?") +
                     kBundleCannotComeBack);
        QTest::mouseClick(alert->findChild<QPushButton*>("YES"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_US"), kRemovalTimeout);
        int status = 0;
        QCOMPARE(waitpid(pid, &status, 0), pid);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        QCOMPARE(w.lastRemoval()->stopped.size(), std::size_t{1});
        QVERIFY(!exists(QStringLiteral("/Applications/Runner.app")));
    }

    // An administrator who refuses or cancels the helper's question (the world's agent answers
    // the first prompt with a refusal, the second by cancelling): the application goes, the
    // instructions do not run, and the result page says exactly that, never "successfully".
    void partOfTheRemovalThatDidNotRunIsNamedOnTheResultPage_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("why");
        QTest::newRow("refused") << "refuse"
                                 << "an administrator did not allow them";
        QTest::newRow("cancelled") << "cancel"
                                   << "the administrator prompt was cancelled";
    }
    void partOfTheRemovalThatDidNotRunIsNamedOnTheResultPage() {
        QFETCH(QString, answer);
        QFETCH(QString, why);
        const QString bundle = QStringLiteral("/Applications/Skylark Notes.app");
        QVERIFY(cv::test::make_app(bundle.toStdString(), "Skylark Notes", "com.skylarksoft.notes")
                    .ok());
        const std::size_t prompted = cv::test::agent::prompts().size();
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        analyse(w, QStringLiteral("Skylark Notes"));
        QVERIFY(confirm(w, "YES"));
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_UF"), kRemovalTimeout);
        const auto prompts = cv::test::agent::prompts();
        QCOMPARE(prompts.size(), prompted + 1);
        QVERIFY2(prompts.back().find("\"answer\":\"" + answer.toStdString() + "\"") !=
                     std::string::npos,
                 prompts.back().c_str());
        QVERIFY(!exists(bundle));
        QCOMPARE(w.ui->mpu_TF_RemoveFailed_AppName->text(),
                 QStringLiteral("Skylark Notes was removed, but not all of it."));
        QCOMPARE(w.ui->mpu_TF_RemoveFailed_Reason->text(),
                 QStringLiteral("Part of the removal did not run, so what that part would have "
                                "removed may still be on this Mac."));
        const QString items = w.ui->mpu_TF_RemoveFailed_Items->text();
        QVERIFY2(items.startsWith(QStringLiteral("Did not run:\nNot run as administrator: the "
                                                 "removal instructions of Delete_Cml_Shell.txt, "
                                                 "because ") +
                                  why +
                                  QStringLiteral(".\nNot run as administrator: the removal "
                                                 "instructions of Delete_Cml.txt, because ") +
                                  why + QStringLiteral(".\n")),
                 qPrintable(items));
        QVERIFY(!w.ui->mpu_TF_RemoveFailed_Items->isHidden());
        // Said plainly above the lists: partly removed, what was taken, and what did not run.
        const auto* taken = w.findChild<QLabel*>(QStringLiteral("lbl_RemoveFailed_Taken"));
        QVERIFY(taken != nullptr && taken->isVisible());
        QVERIFY2(taken->text().startsWith(QStringLiteral("Removed partly. Taken: the application")),
                 qPrintable(taken->text()));
        QVERIFY(w.lastRemoval());
        const QString did_not_run = QString::number(w.lastRemoval()->helper.notes.size()) +
                                    QStringLiteral(" parts of the removal did not run; each is "
                                                   "named below, with why.");
        QVERIFY2(taken->text().endsWith(QStringLiteral(" in all. ") + did_not_run),
                 qPrintable(taken->text()));
        QVERIFY(!w.ui->mpu_TF_SeledRemoveSuccess_AppName->text().contains(
            QStringLiteral("successfully")));
        // The Removal Engine itself is fine: nothing to install.
        QVERIFY(w.ui->mpu_BnRemoveFailed_OpenRE->isHidden());
    }

    // Step 2 says, before Complete Uninstall, which instruction files run, as whom and with what
    // command lines: those that the removal's own dry run prints.
    void stepTwoShowsWhatRunsAsRootAsTheDryRunPrintsIt() {
        const QString bundle = QStringLiteral("/Applications/Skylark Notes.app");
        QVERIFY(cv::test::make_app(bundle.toStdString(), "Skylark Notes", "com.skylarksoft.notes")
                    .ok());
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        analyse(w, QStringLiteral("Skylark Notes"));
        QTRY_VERIFY(!run_as_root(w).isEmpty());
        const QString shown = run_as_root(w);
        QVERIFY2(shown.startsWith(QStringLiteral(
                     "Beyond the leftovers above, the Removal Engine runs these removal "
                     "instructions of the vendor's removal database as root, each only once an "
                     "administrator allows it; they delete what they name:\n")),
                 qPrintable(shown));

        QProcess cli;
        cli.start(QStringLiteral("/Applications/Clearvane.app/Contents/MacOS/clearvane-cli"),
                  {QStringLiteral("remove"), bundle, QStringLiteral("--dry-run"),
                   QStringLiteral("--json")});
        QVERIFY(cli.waitForFinished(kRemovalTimeout));
        QCOMPARE(cli.exitCode(), 0);
        const QJsonArray run = QJsonDocument::fromJson(cli.readAllStandardOutput())
                                   .object()[QStringLiteral("run")]
                                   .toArray();
        QCOMPARE(run.size(), 2); // Delete_Cml.txt and Delete_Cml_Shell.txt
        QString expected;
        for (const QJsonValue& r : run) {
            const QJsonObject o = r.toObject();
            expected += (expected.isEmpty() ? QString() : QStringLiteral("\n\n")) +
                        o[QStringLiteral("file")].toString() + QStringLiteral(" (") +
                        o[QStringLiteral("how")].toString() + QStringLiteral("):\n") +
                        o[QStringLiteral("program")].toString();
        }
        QVERIFY(expected.contains(QStringLiteral("as root")));
        QCOMPARE(w.findChild<QPlainTextEdit*>(QStringLiteral("txt_SeledAnalyse_RunAsRoot"))
                     ->toPlainText(),
                 expected);

        // An application without instructions says so.
        QTest::mouseClick(w.ui->mpu_BnBacktoStep1, Qt::LeftButton);
        analyse(w, QStringLiteral("Quill"));
        QTRY_COMPARE(run_as_root(w),
                     QStringLiteral("No removal instructions of the vendor's removal database run "
                                    "as root for Quill.\n"));
        QVERIFY(
            w.findChild<QPlainTextEdit*>(QStringLiteral("txt_SeledAnalyse_RunAsRoot"))->isHidden());
    }

    // A path the guard refuses is said at the click on Complete Uninstall, before any
    // confirmation: no sheet, no progress, nothing stopped, nothing on disk changed.
    void refusedPathSaysWhyBeforeAnythingStarts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("moved_to"); // the record's path is changed to this one
        QTest::addColumn<QString>("running");  // a program of it that runs meanwhile
        QTest::addColumn<QString>("why");
        QTest::newRow("outside the application folders")
            << "Quill" << home("/Downloads/Stray.app") << ""
            << "is in \u201cDownloads\u201d";
        // Apple's own: the folder rules alone would let /System/Applications pass.
        QTest::newRow("Apple's own application")
            << "Chess"
            << ""
            << "/System/Applications/Chess.app/Contents/MacOS/chess"
            << "is part of macOS: it lies in \u201c/System\u201d";
    }
    void refusedPathSaysWhyBeforeAnythingStarts() {
        QFETCH(QString, name);
        QFETCH(QString, moved_to);
        QFETCH(QString, running);
        QFETCH(QString, why);
        pid_t pid = -1;
        if (!running.isEmpty()) {
            const QByteArray program = running.toUtf8();
            char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("60"),
                            nullptr};
            QCOMPARE(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
        }
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        analyse(w, name);
        if (!moved_to.isEmpty()) {
            w.selectedRecord()->setMpu_str_InstallPath(moved_to.toStdString());
        }
        const QString path = QString::fromStdString(w.selectedRecord()->mpu_str_InstallPath());
        const QStringList before = manifest();

        auto* button = w.ui->mpu_BnCompleteUninstall;
        if (moved_to.isEmpty()) {
            // Known when step 2 shows: the button is not offered, and says why.
            QVERIFY(!button->isEnabled());
            QVERIFY2(button->toolTip().contains(why), qPrintable(button->toolTip()));
            QVERIFY2(button->toolTip().contains(path), qPrintable(button->toolTip()));
            // The guard still answers whoever asks for the removal.
            w.BnClick_RemovalApp();
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QMessageBox* alert = nullptr;
        QTRY_VERIFY((alert = w.findChild<QMessageBox*>("alert")) != nullptr);
        QVERIFY(w.findChild<QMessageBox*>("removeAlert") == nullptr);
        QCOMPARE(alert->text(), name + QStringLiteral(" cannot be removed."));
        QVERIFY2(alert->informativeText().contains(why), qPrintable(alert->informativeText()));
        QVERIFY2(alert->informativeText().contains(path), qPrintable(alert->informativeText()));
        QVERIFY(!w.mpr_WC_ShowDelete->isVisible());
        QVERIFY(!w.lastRemoval());
        QCOMPARE(page(w), QStringLiteral("Step_2"));
        alert->close();
        QTRY_VERIFY(w.findChild<QMessageBox*>("alert") == nullptr);

        QCOMPARE(manifest(), before);
        QVERIFY(exists(path));
        if (pid > 0) {
            // Still the same process, not stopped and not restarted.
            QCOMPARE(waitpid(pid, nullptr, WNOHANG), 0);
            QCOMPARE(kill(pid, SIGKILL), 0);
            QCOMPARE(waitpid(pid, nullptr, 0), pid);
        }
    }

    void removalEngineDialogShowsBothRowsAndOpensThePrivacySettings() {
        // The access status follows this one file: denied while it is missing or unreadable,
        // allowed once it can be read. The test drives the status by creating the file and
        // changing its permissions.
        const QString probe = home("/Library/Safari/CloudTabs.db");
        // The result is ignored, since the file may not be there in the first place.
        QFile::remove(probe);
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        // Full Disk Access is missing: the dialog opens by itself after the first list.
        Form_Pelm_ShowRSATip_Controller& d = *w.mpr_WC_ShowRSATip;
        // The check comes first, because the dialog opens as a result of it.
        QTRY_VERIFY(w.removalEngineChecked());
        QTRY_VERIFY(d.isVisible());
        QCOMPARE(d.windowModality(), Qt::WindowModal);
        // The texts are read only after one polling cycle has been shown, so they are results and
        // not what the form started with.
        QTRY_VERIFY(d.shownCycles() >= 1);
        // The helper is installed and current.
        QCOMPARE(d.ui->mpu_TF_RE_Status->text(), QStringLiteral("Status: Allowed"));
        QCOMPARE(d.ui->mpu_TF_RE_Status->palette().color(QPalette::WindowText),
                 QColor(52, 199, 89));
        QCOMPARE(d.ui->mpu_Bn_RE_Status->text(), QStringLiteral("Uninstall"));
        // isHidden looks at the button's own flag. isVisible would also depend on whether the
        // dialog around it is shown.
        QVERIFY(d.ui->mpu_BnInstallCore->isHidden());
        QVERIFY(!d.ui->mpu_BnUninstallCore->isHidden());
        QCOMPARE(d.ui->mpu_TF_FDA_Status->text(), QStringLiteral("Status: Denied"));
        QCOMPARE(d.ui->mpu_TF_FDA_Status->palette().color(QPalette::WindowText),
                 QColor(255, 59, 48));

        // Granting it shows within a polling cycle; taking it back too.
        QDir().mkpath(home("/Library/Safari"));
        {
            // The inner block closes the file, so its contents are written out before the wait for
            // the next polling cycle.
            QFile db(probe);
            QVERIFY(db.open(QIODevice::WriteOnly));
            db.write("tabs");
        }
        QTRY_COMPARE_WITH_TIMEOUT(d.ui->mpu_TF_FDA_Status->text(),
                                  QStringLiteral("Status: Allowed"), 5000);
        // The file stays in place and only loses its permissions, so this shows that reading it is
        // what counts, not its presence. It relies on running as an ordinary user, as root could
        // still read it.
        QVERIFY(QFile::setPermissions(probe, QFileDevice::Permissions()));
        QTRY_COMPARE_WITH_TIMEOUT(d.ui->mpu_TF_FDA_Status->text(), QStringLiteral("Status: Denied"),
                                  5000);
        // Puts back what the next function starts from: it requires this file to be readable.
        QVERIFY(QFile::setPermissions(probe, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        // The settings address goes to the desktop's URL opener.
        QTest::mouseClick(d.ui->mpu_BnOPFDAP, Qt::LeftButton);
        // The whole log must equal this one line, so the click may open just one address and
        // nothing in this world may have opened one before.
        QTRY_COMPARE(opened_urls(),
                     QString::fromLatin1(Form_Pelm_ShowRSATip_Controller::kSettingsAddress) +
                         QLatin1Char('\n'));

        // NO in the uninstall confirmation changes nothing.
        QTest::mouseClick(d.ui->mpu_BnUninstallCore, Qt::LeftButton);
        QMessageBox* alert = nullptr;
        QTRY_VERIFY((alert = d.findChild<QMessageBox*>("uninstallAlert")) != nullptr);
        QCOMPARE(alert->text(), QStringLiteral("Removal Engine"));
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("Are you sure you want to uninstall Removal Engine?"));
        QCOMPARE(alert->defaultButton()->text(), QStringLiteral("NO"));
        QTest::mouseClick(alert->findChild<QPushButton*>("NO"), Qt::LeftButton);
        QTRY_VERIFY(d.findChild<QMessageBox*>("uninstallAlert") == nullptr);
        // The status already said Allowed before the click, so it proves something only after a
        // further cycle has looked at the helper again.
        const int cycles = d.shownCycles();
        QTRY_VERIFY_WITH_TIMEOUT(d.shownCycles() > cycles, 5000);
        QCOMPARE(d.ui->mpu_TF_RE_Status->text(), QStringLiteral("Status: Allowed"));
        QVERIFY(exists(QStringLiteral("/Library/LaunchDaemons/" HELPER_LABEL ".plist")));

        QTest::mouseClick(d.ui->Bn_Close, Qt::LeftButton);
        QTRY_VERIFY(!d.isVisible());
    }

    void removalEngineDialogStaysClosedWhenAllIsThereButSettingsOpensIt() {
        // Full Disk Access granted (the probe readable) and the helper current.
        QVERIFY(QFileInfo(home("/Library/Safari/CloudTabs.db")).isReadable());
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        // Until the check is done, a closed dialog could simply be one that has not opened yet.
        QTRY_VERIFY(w.removalEngineChecked());
        QTRY_VERIFY(w.model()->rowCount() > 0);
        QVERIFY(!w.mpr_WC_ShowRSATip->isVisible());
        QTest::mouseClick(w.ui->mpu_BnSettings, Qt::LeftButton);
        QTRY_VERIFY(w.mpr_WC_ShowRSATip->isVisible());
        QTRY_COMPARE(w.mpr_WC_ShowRSATip->ui->mpu_TF_FDA_Status->text(),
                     QStringLiteral("Status: Allowed"));
        QTest::mouseClick(w.mpr_WC_ShowRSATip->ui->Bn_Close, Qt::LeftButton);
        QTRY_VERIFY(!w.mpr_WC_ShowRSATip->isVisible());
    }

    void removalEngineDialogOffersTheInstallWithoutTheHelper() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        Form_Pelm_ShowRSATip_Controller& d = *w.mpr_WC_ShowRSATip;
        QTRY_VERIFY(d.isVisible());
        // As above, one shown cycle is awaited so that Denied is a finding. The button's label and
        // the choice between the two buttons then have to agree with it.
        QTRY_VERIFY(d.shownCycles() >= 1);
        QCOMPARE(d.ui->mpu_TF_RE_Status->text(), QStringLiteral("Status: Denied"));
        QCOMPARE(d.ui->mpu_Bn_RE_Status->text(), QStringLiteral("Install"));
        QVERIFY(!d.ui->mpu_BnInstallCore->isHidden());
        QVERIFY(d.ui->mpu_BnUninstallCore->isHidden());
    }

    void removalEngineInstallsOnlyWhenGrantedAndUninstallsAgain() {
        const QString job = QStringLiteral("/Library/LaunchDaemons/" HELPER_LABEL ".plist");
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        Form_Pelm_ShowRSATip_Controller& d = *w.mpr_WC_ShowRSATip;
        QTRY_VERIFY(d.isVisible());
        QTRY_COMPARE(d.ui->mpu_Bn_RE_Status->text(), QStringLiteral("Install"));
        // Cancelled (-60006) and refused: nothing is installed, nothing more is asked. The
        // administrator answers so in turn, then grants (the world's start command).
        for (const char* answer : {"cancel", "refuse"}) {
            const std::size_t asked = cv::test::agent::prompts().size();
            const int cycles = d.shownCycles();
            QTest::mouseClick(d.ui->mpu_BnInstallCore, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(cv::test::agent::prompts().size(), asked + 1, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(d.shownCycles() > cycles + 1, 10000);
            QCOMPARE(d.ui->mpu_TF_RE_Status->text(), QStringLiteral("Status: Denied"));
            QVERIFY(!exists(job));
            QCOMPARE(cv::test::agent::prompts().size(), asked + 1);
            const std::string given = cv::test::agent::prompts().back();
            QVERIFY2(given.find(std::string("\"answer\":\"") + answer + "\"") != std::string::npos,
                     given.c_str());
        }
        // Granted: installed, and the row says so.
        QTest::mouseClick(d.ui->mpu_BnInstallCore, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(d.ui->mpu_TF_RE_Status->text(), QStringLiteral("Status: Allowed"),
                                  15000);
        QVERIFY(exists(job));
        QVERIFY(!d.ui->mpu_BnUninstallCore->isHidden());

        // Uninstall after YES in the confirmation, as the administrator allows.
        QTest::mouseClick(d.ui->mpu_BnUninstallCore, Qt::LeftButton);
        QMessageBox* alert = nullptr;
        QTRY_VERIFY((alert = d.findChild<QMessageBox*>("uninstallAlert")) != nullptr);
        QTest::mouseClick(alert->findChild<QPushButton*>("YES"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(d.ui->mpu_TF_RE_Status->text(), QStringLiteral("Status: Denied"),
                                  15000);
        QVERIFY(!exists(job));
        QVERIFY(!exists(QStringLiteral("/Library/PrivilegedHelperTools/" HELPER_LABEL)));
        QCOMPARE(d.ui->mpu_Bn_RE_Status->text(), QStringLiteral("Install"));
    }

    void removalEngineRetiresTheHelperOfAnOlderVersion() {
        const QString job = QStringLiteral("/Library/LaunchDaemons/" HELPER_LABEL ".plist");
        QVERIFY(exists(job));
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        Form_Pelm_ShowRSATip_Controller& d = *w.mpr_WC_ShowRSATip;
        // Opened by itself: the helper is of another version. Its check told that helper to
        // remove itself, and it did.
        QTRY_VERIFY(d.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!exists(job), 10000);
        QVERIFY(!exists(QStringLiteral("/Library/PrivilegedHelperTools/" HELPER_LABEL)));
        QTRY_COMPARE(d.ui->mpu_TF_RE_Status->text(), QStringLiteral("Status: Denied"));
        QTRY_VERIFY(!d.ui->mpu_BnInstallCore->isHidden());
        // The install asks the administrator for the bless of the bundle's helper, who refuses
        // (the world's start command).
        QTest::mouseClick(d.ui->mpu_BnInstallCore, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(cv::test::agent::prompts().size(), std::size_t{1}, 10000);
        QVERIFY(!exists(job));
    }

    void removalEngineInstallsADisabledJobThroughTheAdministratorScript() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        Form_Pelm_ShowRSATip_Controller& d = *w.mpr_WC_ShowRSATip;
        QTRY_VERIFY(d.isVisible());
        QTRY_COMPARE(d.ui->mpu_Bn_RE_Status->text(), QStringLiteral("Install"));
        // The administrator grants (the world's start command).
        QTest::mouseClick(d.ui->mpu_BnInstallCore, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(d.ui->mpu_TF_RE_Status->text(), QStringLiteral("Status: Allowed"),
                                  15000);
        // The bless (refused with 9), then exactly one administrator script.
        const auto asked = cv::test::agent::prompts();
        QCOMPARE(asked.size(), std::size_t{2});
        QVERIFY2(asked[1].find("launchctl load -w") != std::string::npos, asked[1].c_str());
    }

    // Worlds without the helper, or with an older one: the failure page, and nothing removed.
    // Where no folder can take the removal plan, the window says so as soon as the analysis
    // ends, not later as a refusal that no new analysis would change.
    void planThatCannotBeWrittenIsSaidAfterTheAnalysis() {
        QVERIFY(!QFileInfo(QStringLiteral("/Applications/Clearvane.app/Contents")).isWritable());
        // A file of the user's where the user's plan folder would be.
        QFile taken(user_plans());
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        analyse(w, QStringLiteral("Lumen"));
        QMessageBox* alert = nullptr;
        QTRY_VERIFY((alert = w.findChild<QMessageBox*>("alert")) != nullptr);
        QCOMPARE(alert->text(), QStringLiteral("Lumen cannot be removed yet."));
        QVERIFY2(alert->informativeText().contains(user_plans()),
                 qPrintable(alert->informativeText()));
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        alert->close();
        QVERIFY(QFile::remove(user_plans()));
    }

    // A package installs Clearvane as root, so the user cannot write its Contents folder: the
    // plan goes to the user's own folder, and Complete Uninstall works as ever.
    void rootsInstallationRemovesWithThePlanInTheUsersFolder() {
        QVERIFY(!QFileInfo(QStringLiteral("/Applications/Clearvane.app/Contents")).isWritable());
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        analyse(w, QStringLiteral("Quill"));
        QVERIFY(exists(user_plans() + QStringLiteral("/Delete_FoldersFiles.txt")));
        QVERIFY(w.findChild<QMessageBox*>("alert") == nullptr);
        QVERIFY(confirm(w, "YES"));
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_US"), kRemovalTimeout);
        QCOMPARE(w.ui->mpu_TF_SeledRemoveSuccess_AppName->text(),
                 QStringLiteral("Quill has been successfully removed."));
        QVERIFY(!exists(QStringLiteral("/Applications/Quill.app")));
        QVERIFY(!exists(home("/Library/Caches/org.quill.Quill")));
    }

    // An exclusion added on the command line holds in the window's removal, and an item unticked
    // in step 2 stays too; the confirmation and the result page say which and why.
    void keptAndExcludedLeftoversStayThroughTheWindowsRemoval() {
        const QString support = home("/Library/Application Support/Quill");
        const QString prefs = home("/Library/Preferences/org.quill.Quill.plist");
        const QString cache = home("/Library/Caches/org.quill.Quill");
        QVERIFY(QDir().mkpath(support));
        for (const QString& file : {support + QStringLiteral("/notes"), prefs}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("mine");
        }
        const QString cli =
            QStringLiteral("/Applications/Clearvane.app/Contents/MacOS/clearvane-cli");
        QCOMPARE(
            QProcess::execute(cli, {QStringLiteral("exclusions"), QStringLiteral("add"), prefs}),
            0);

        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        analyse(w, QStringLiteral("Quill"));
        cv::ui::LeftoversModel* leftovers = w.leftoversModel();
        QTRY_VERIFY(leftovers->rowCount() == 3);
        QModelIndex kept;
        for (int row = 0; row < leftovers->rowCount(); ++row) {
            const QModelIndex box = leftovers->index(row, 0);
            const QString path = QString::fromStdString(leftovers->at(row).finding.path);
            const bool checkable = leftovers->flags(box) & Qt::ItemIsUserCheckable;
            if (path == prefs) {
                // What Settings excludes has no box: it stays whatever is ticked.
                QVERIFY(!checkable);
                QCOMPARE(leftovers->index(row, 2).data().toString(),
                         QStringLiteral("excluded in Settings"));
            } else {
                QVERIFY(checkable);
                QCOMPARE(box.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
            }
            if (path == support) {
                kept = box;
            }
        }
        QVERIFY(kept.isValid());
        QVERIFY(leftovers->setData(kept, Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(kept.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
        QVERIFY2(w.ui->mpu_TF_SeledAnalyse_Leftovers->text().contains(QStringLiteral("1 item, ")) &&
                     w.ui->mpu_TF_SeledAnalyse_Leftovers->text().contains(
                         QStringLiteral("1 kept by you")),
                 qPrintable(w.ui->mpu_TF_SeledAnalyse_Leftovers->text()));

        QString question;
        QVERIFY(confirm(w, "YES", &question));
        QVERIFY2(
            question.contains(QStringLiteral("These leftovers stay, kept by you:\n") + support),
            qPrintable(question));
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_US"), kRemovalTimeout);
        const QString note = w.ui->mpu_TF_SeledRemoveSuccess_Note->text();
        QVERIFY2(
            note.contains(QStringLiteral("Kept: ") + support + QStringLiteral(": kept by you")),
            qPrintable(note));
        QVERIFY2(note.contains(QStringLiteral("Kept: ") + prefs +
                               QStringLiteral(": excluded in Settings")),
                 qPrintable(note));
        QVERIFY(!exists(QStringLiteral("/Applications/Quill.app")));
        QVERIFY(!exists(cache));
        QVERIFY(exists(support + QStringLiteral("/notes")));
        QVERIFY(exists(prefs));
        // The list outlives the window for the next command.
        QProcess listed;
        listed.start(cli, {QStringLiteral("exclusions"), QStringLiteral("list")});
        QVERIFY(listed.waitForFinished(kTimeout));
        QCOMPARE(QString::fromUtf8(listed.readAllStandardOutput()),
                 QStringLiteral("path\t") + prefs + QLatin1Char('\n'));
    }

    // The removal is in the History window, from the menu, with where each item went; Put Back
    // brings the user's Trash items back as they were, and what root deleted stays gone.
    void historyWindowListsTheRemovalAndPutsBackWhatWentToYourTrash() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        analyse(w, QStringLiteral("Quill"));
        QString question;
        QVERIFY(confirm(w, "YES", &question));
        QVERIFY2(question.contains(QStringLiteral("1 item will be deleted and cannot be put back: "
                                                  "the application itself.")),
                 qPrintable(question));
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_US"), kRemovalTimeout);
        QVERIFY(exists(home("/.Trash/org.quill.Quill/cache")));

        auto* action = w.findChild<QAction*>(QStringLiteral("menuHistory"));
        QVERIFY(action != nullptr);
        action->trigger();
        cv::ui::HistoryWindow* history = w.historyWindow();
        QVERIFY(history != nullptr);
        QTRY_VERIFY(history->isVisible());
        QTableWidget* removals = history->removals();
        QVERIFY(removals->rowCount() >= 1);
        // The newest first, and selected.
        QCOMPARE(removals->currentRow(), 0);
        QVERIFY(removals->item(0, 1)->text().startsWith(QStringLiteral("Quill (/Applications/")));
        QCOMPARE(removals->item(0, 2)->text(), QStringLiteral("window"));
        QCOMPARE(removals->item(0, 3)->text(), QStringLiteral("1"));
        QCOMPARE(removals->item(0, 5)->text(), QStringLiteral("1"));
        QTableWidget* items = history->items();
        QMap<QString, QString> went;
        for (int row = 0; row < items->rowCount(); ++row) {
            went[items->item(row, 1)->text()] = items->item(row, 0)->text();
        }
        QCOMPARE(went.value(QStringLiteral("/Applications/Quill.app")), QStringLiteral("Deleted"));
        QCOMPARE(went.value(home("/Library/Caches/org.quill.Quill")), QStringLiteral("Your Trash"));
        QVERIFY(history->putBackButton()->isEnabled());

        QTest::mouseClick(history->putBackButton(), Qt::LeftButton);
        QTRY_VERIFY(!history->putBackRunning() && exists(home("/Library/Caches/org.quill.Quill")));
        QFile cache(home("/Library/Caches/org.quill.Quill/cache"));
        QVERIFY(cache.open(QIODevice::ReadOnly));
        QCOMPARE(cache.readAll(), QByteArray("q\n"));
        QVERIFY(!exists(home("/.Trash/org.quill.Quill")));
        QVERIFY(!exists(QStringLiteral("/Applications/Quill.app")));
        QTRY_VERIFY(history->note()->text().startsWith(QStringLiteral("1 item was put back.")));
        QVERIFY(!history->putBackButton()->isEnabled());
        for (int row = 0; row < items->rowCount(); ++row) {
            if (items->item(row, 1)->text() == home("/Library/Caches/org.quill.Quill")) {
                QVERIFY(items->item(row, 2)->text().startsWith(QStringLiteral("Put back ")));
            }
        }
    }

    // Worlds without the helper, or with an older one: the failure page, and nothing removed.
    void helperMissingShowsTheFailurePage() { failure_page("is not installed"); }
    void helperOutdatedShowsTheFailurePage() { failure_page("(version 1.198)"); }

private:
    void failure_page(const char* words) {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        analyse(w, QStringLiteral("Lumen"));
        QVERIFY(confirm(w, "YES"));
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_UF"), kRemovalTimeout);
        QCOMPARE(w.ui->mpu_TF_RemoveFailed_AppName->text(),
                 QStringLiteral("Lumen was not removed."));
        const QString reason = w.ui->mpu_TF_RemoveFailed_Reason->text();
        QVERIFY2(reason.contains(QLatin1String(words)), qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("Removal Engine dialog")), qPrintable(reason));
        // Nothing claimed, nothing touched; the way to the dialog is offered.
        QVERIFY(!w.ui->mpu_TF_SeledRemoveSuccess_AppName->text().contains(
            QStringLiteral("successfully")));
        QVERIFY(!w.ui->mpu_BnRemoveFailed_OpenRE->isHidden());
        QVERIFY(exists(QStringLiteral("/Applications/Lumen.app")));
        QVERIFY(exists(home("/Library/Application Support/Lumen/settings.json")));
        QTRY_VERIFY(!w.listScanRunning());
        QVERIFY(row_of(w, QStringLiteral("Lumen")) >= 0);
        QTest::mouseClick(w.ui->mpu_BnStepUFBackToList, Qt::LeftButton);
        QCOMPARE(page(w), QStringLiteral("Step_1"));
    }
};

int main(int argc, char** argv) {
    // The windows run under the program's own application class, so the program has its own main
    // instead of Qt Test's macro, which would create a plain QApplication.
    cv::ui::CustomNSApplication app(argc, argv);
    WindowRemovalTest t;
    // Function names given on the command line choose what is run, which is how each world starts
    // only those that fit it. The result is the number of failures, so 0 means success.
    return QTest::qExec(&t, argc, argv);
}

#include "window_removal_test.moc"
