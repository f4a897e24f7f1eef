// An application dragged onto the window from a file manager: found in the list, selected and
// analysed as a search and Run Analysis would; anything else dropped says why and changes
// nothing.
#include "tests/app/ui/window_fixture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// A file manager's drag of these addresses, entered and dropped on the window's list; whether
// the window took the drag in.
bool drop(Form_Pelm_Controller& w, const QList<QUrl>& urls, const QString& text = {}) {
    QMimeData data;
    if (!urls.isEmpty()) {
        data.setUrls(urls);
    }
    if (!text.isEmpty()) {
        data.setText(text);
    }
    const QPoint at = w.ui->mpu_ScrollVI->mapTo(&w, w.ui->mpu_ScrollVI->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent dropped(QPointF(at), enter.dropAction(), &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &dropped);
    return dropped.isAccepted();
}

QUrl file(const QString& path) {
    return QUrl::fromLocalFile(path);
}

QString home(const char* rest) {
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(rest);
}

} // namespace

class WindowDropTest : public MainWindowFixture {
    Q_OBJECT
private slots:
    void droppedApplicationIsSelectedAndAnalysed() {
        auto& w = *window_;
        dismiss_removal_engine_sheet();
        QVERIFY(drop(w, {file(QStringLiteral("/Applications/Quill.app"))}));
        QTRY_VERIFY(w.selectedRecord() && w.selectedRecord()->mpu_str_Name() == "Quill");
        QTRY_COMPARE_WITH_TIMEOUT(cv::test::window::page(w), QStringLiteral("Step_2"), 30000);
        QCOMPARE(w.ui->mpu_TF_SeledAnalyse_AppName->text(), QStringLiteral("Quill"));
        QVERIFY(shown_alert() == nullptr);
        // On step 2 another drop waits for the list: said, and the analysis shown stays.
        QVERIFY(drop(w, {file(QStringLiteral("/Applications/Lumen.app"))}));
        QTRY_VERIFY(shown_alert() != nullptr);
        QVERIFY2(shown_alert()->text().contains(QStringLiteral("from the list")),
                 qPrintable(shown_alert()->text()));
        close_alert();
        QCOMPARE(cv::test::window::page(w), QStringLiteral("Step_2"));
        QCOMPARE(w.ui->mpu_TF_SeledAnalyse_AppName->text(), QStringLiteral("Quill"));
    }

    // Dropped while a search lists only another one: it is searched for, as typing its name
    // would, then selected and analysed.
    void droppedApplicationOutsideTheSearchIsSearchedFor() {
        auto& w = *window_;
        dismiss_removal_engine_sheet();
        cv::test::window::search(w, QStringLiteral("Lumen"));
        QTRY_COMPARE(names(), QStringList{QStringLiteral("Lumen")});
        QVERIFY(drop(w, {file(QStringLiteral("/Applications/Quill.app/"))}));
        QTRY_COMPARE_WITH_TIMEOUT(cv::test::window::page(w), QStringLiteral("Step_2"), 30000);
        QCOMPARE(w.ui->mpu_TF_SeledAnalyse_AppName->text(), QStringLiteral("Quill"));
        QCOMPARE(w.selectedRecord()->mpu_str_InstallPath(), std::string("/Applications/Quill.app"));
    }

    // Whatever is not one listed application: the alert says why, and the list, the search, the
    // selection and the page stay as they were.
    void droppedOtherThingsSayWhyAndChangeNothing_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("says");
        QTest::newRow("plain file") << QList<QUrl>{file(home("notes.txt"))} << "is a file";
        QTest::newRow("folder") << QList<QUrl>{file(home("Documents"))} << "is a folder";
        QTest::newRow("other bundle") << QList<QUrl>{file(home("Tool.bundle"))} << "is a folder";
        QTest::newRow("application not listed")
            << QList<QUrl>{file(home("Downloads/Stray.app"))} << "not in the list";
        QTest::newRow("several items")
            << QList<QUrl>{file(QStringLiteral("/Applications/Lumen.app")),
                           file(QStringLiteral("/Applications/Quill.app"))}
            << "one application at a time";
        QTest::newRow("not there")
            << QList<QUrl>{file(QStringLiteral("/Applications/Gone.app"))} << "is not there";
        QTest::newRow("web address")
            << QList<QUrl>{QUrl(QStringLiteral("https://example.com/Quill.app"))}
            << "not a file on this computer";
    }
    void droppedOtherThingsSayWhyAndChangeNothing() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, says);
        QVERIFY(cv::test::write_file(home("notes.txt").toStdString(), "a note\n").ok());
        QVERIFY(QDir().mkpath(home("Documents")));
        QVERIFY(cv::test::write_file(home("Tool.bundle/Contents/Info.plist").toStdString(),
                                     "<plist version=\"1.0\"><dict/></plist>\n")
                    .ok());
        cv::test::BundleSpec spec;
        spec.strings = {{"CFBundleName", "Stray"}, {"CFBundleIdentifier", "com.stray"}};
        QVERIFY(cv::test::make_bundle(home("Downloads/Stray.app").toStdString(), spec).ok());
        auto& w = *window_;
        dismiss_removal_engine_sheet();
        QVERIFY(cv::test::window::select(w, QStringLiteral("Lumen")));
        const QStringList before = names();
        QVERIFY(drop(w, urls));
        QTRY_VERIFY(shown_alert() != nullptr);
        const QString said =
            shown_alert()->text() + QLatin1Char(' ') + shown_alert()->informativeText();
        QVERIFY2(said.contains(says), qPrintable(said));
        close_alert();
        QCOMPARE(cv::test::window::page(w), QStringLiteral("Step_1"));
        QVERIFY(!w.mpr_WC_ShowAnalysis->isVisible());
        QCOMPARE(w.selectedRecord()->mpu_str_Name(), std::string("Lumen"));
        QCOMPARE(names(), before);
        QVERIFY(!w.listScanRunning());
    }

    // A drag without files (a text from an editor) is not taken in.
    void dragOfTextIsNotTakenIn() {
        auto& w = *window_;
        QVERIFY(!drop(w, {}, QStringLiteral("Quill")));
        QVERIFY(shown_alert() == nullptr);
    }
};

int main(int argc, char** argv) {
    return run_window_tests<WindowDropTest>(argc, argv);
}

#include "window_drop_test.moc"
