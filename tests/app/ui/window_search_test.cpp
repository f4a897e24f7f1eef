// Searching the list of the real main window: the alert on an empty text, what the list and the
// hint say, the card through a search, and the editing keys of the search field.
#include "tests/app/ui/window_fixture.h"

#include <QKeyEvent>
#include <QRegularExpression>

// Drives the main window's search with simulated clicks and key presses, then compares what the
// list, the hint and the detail card hold. Results of a search or a refresh arrive later through
// the event loop, so the tests wait for listed() or a QTRY macro before they read the rows. The
// list starts with Lumen in row 0 and Quill in row 1, which the row numbers passed to select()
// rely on. The second class checks the mapping from keys to editing actions with hand-built
// events, without the main window.
class WindowSearchTest : public MainWindowFixture {
    Q_OBJECT
private slots:
    void searchAlertsOnEmptyTextAndFiltersOtherwise() {
        auto& w = *window_;
        // Spaces rather than an empty string: blank text has to count as no keyword.
        w.ui->mpu_TF_Search->setText(QStringLiteral("   "));
        QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        QTRY_VERIFY(shown_alert() != nullptr);
        const QMessageBox* alert = shown_alert();
        QCOMPARE(alert->text(), QStringLiteral("App name not entered."));
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("You've not yet entered a keyword. Please enter the app name."));
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        QCOMPARE(w.model()->rowCount(), 2);
        // The alert must come instead of a search, so no scan may be under way behind it.
        QVERIFY(!w.listScanRunning());
        // The alert is window-modal and blocks input to the main window, so it has to go before
        // the next click.
        close_alert();

        // Finds Quill only if the spaces are trimmed and the case is ignored: " QUI " becomes
        // "qui", which is in "quill" but not in "lumen".
        w.ui->mpu_TF_Search->setText(QStringLiteral(" QUI "));
        QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        QTRY_COMPARE(w.model()->rowCount(), 1);
        QCOMPARE(w.model()->index(0).data().toString(), QStringLiteral("Quill"));
    }

    void hintSaysWhatToDoAndAnEmptySearchSaysSoInTheList() {
        auto& w = *window_;
        auto* hint = w.ui->lbl_Hint;
        auto* list = w.ui->mpu_ScrollVI;
        QVERIFY2(hint->text().startsWith(QStringLiteral("Select an application")),
                 qPrintable(hint->text()));
        QVERIFY(list->emptyText().isEmpty());
        select(1);
        QTRY_VERIFY(w.detailShown());
        QVERIFY2(hint->text().contains(QStringLiteral("\u201CQuill\u201D is selected")),
                 qPrintable(hint->text()));

        // No match: the list says so in its middle, and the card of Quill, no longer listed,
        // stays with the selection.
        w.ui->mpu_TF_Search->setText(QStringLiteral("zzz"));
        QTest::keyClick(w.ui->mpu_TF_Search, Qt::Key_Return);
        // While the scan runs the list says nothing yet.
        QCOMPARE(list->emptyText(), QString());
        // Has to follow the check of the empty text above: waiting runs the event loop, which lets
        // the scan's result in and the message appear.
        QVERIFY(listed());
        QCOMPARE(w.model()->rowCount(), 0);
        QCOMPARE(list->emptyText(), QStringLiteral("No application matches \u201Czzz\u201D."));
        QVERIFY(hint->text().startsWith(QStringLiteral("Change the search")));
        QVERIFY(w.detailShown());
        // QVERIFY leaves the test when it fails, so the next line does not dereference a missing
        // record.
        QVERIFY(w.selectedRecord());
        QCOMPARE(w.selectedRecord()->mpu_str_Name(), std::string("Quill"));
        QCOMPARE(w.ui->mpu_TF_Seled_AppName->text(), QStringLiteral("Quill"));
        const QImage shot =
            list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // No rows are left to draw, so dark pixels (grey below 160 of 255) stand for the message.
        // The test asks for more than 50 rather than an exact number, which would depend on the
        // font.
        int inked = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                inked += qGray(shot.pixel(x, y)) < 160 ? 1 : 0;
            }
        }
        QVERIFY2(inked > 50, "the empty list draws no message");

        // The test leaves "zzz" in the field, yet both applications must come back: a refresh is
        // not narrowed by the last search.
        QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
        QVERIFY(listed());
        QCOMPARE(w.model()->rowCount(), 2);
        QVERIFY(list->emptyText().isEmpty());
        QVERIFY(hint->text().startsWith(QStringLiteral("Select an application")));
        // The refresh clears the selection: Run Analysis then asks for one rather than
        // analysing Quill.
        QVERIFY(!w.selectedRecord());
        QVERIFY(!w.detailShown());
    }

    void cardFollowsTheSelectedRecordThroughASearch() {
        auto& w = *window_;
        select(1);
        QTRY_VERIFY(w.detailShown());
        QCOMPARE(w.ui->lbl_Seled_AppPath->text(),
                 QStringLiteral("Location: /Applications/Quill.app"));
        QVERIFY(w.ui->lbl_Seled_AppSize->isHidden()); // not measured yet

        // Quill moves to the first row: still selected, highlighted there, and its analysis
        // writes its figures on it, not on whatever took its old row.
        w.ui->mpu_TF_Search->setText(QStringLiteral("qui"));
        QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        QVERIFY(listed());
        QCOMPARE(w.model()->rowCount(), 1);
        QVERIFY(w.detailShown());
        QCOMPARE(w.selectedRecord()->mpu_str_Name(), std::string("Quill"));
        // The highlighted index is shared state in the application delegate, apart from the
        // selected record. It has to move from row 1 to row 0 with Quill.
        QCOMPARE(::PelmAppDelegate::shared().mpu_view_Selected.row(), 0);

        // A search that lists only Lumen keeps Quill selected, on its card, highlighted nowhere;
        // its analysis is Quill's and writes no figures on Lumen, which took its row.
        w.ui->mpu_TF_Search->setText(QStringLiteral("lum"));
        QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        QVERIFY(listed());
        QCOMPARE(names(), QStringList{"Lumen"});
        QVERIFY(w.detailShown());
        QVERIFY(w.selectedRecord());
        QCOMPARE(w.selectedRecord()->mpu_str_Name(), std::string("Quill"));
        QCOMPARE(w.ui->mpu_TF_Seled_AppName->text(), QStringLiteral("Quill"));
        QCOMPARE(w.ui->lbl_Seled_AppPath->text(),
                 QStringLiteral("Location: /Applications/Quill.app"));
        // The index turns invalid while selectedRecord() still gives Quill: losing the highlight
        // must not lose the selection.
        QVERIFY(!::PelmAppDelegate::shared().mpu_view_Selected.isValid());
        // Taken before the analysis, so that the last two checks look at this very record whatever
        // the list holds by then.
        const cv::AppRecord lumen = w.mpu_array_TargetInstalledAppInfo.front();
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QTRY_COMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                     QStringLiteral("Step_2"));
        QCOMPARE(w.ui->mpu_TF_SeledAnalyse_AppName->text(), QStringLiteral("Quill"));
        // Compares the first 21 characters, exactly the length of the expected text, and so leaves
        // out whatever follows the two counts.
        QCOMPARE(w.ui->mpu_TS_SeledAnalyse_AppDirsFiles->text().left(21),
                 QStringLiteral("Folders: 3   Files: 4"));
        // "N/A" is the text of a figure not yet measured. Had the analysis written to row 0
        // instead of to the selected record, Lumen would show Quill's counts here.
        QCOMPARE(lumen->mpu_str_DirCount(), std::string("N/A"));
        QCOMPARE(lumen->mpu_str_Size(), std::string("N/A"));
    }

    void ctrlASelectsTheSearchText() {
        auto& w = *window_;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.ui->mpu_TF_Search->setText(QStringLiteral("lumen"));
        // With nothing selected beforehand, the selection found at the end can only come from
        // Ctrl+A.
        w.ui->mpu_TF_Search->deselect();
        // A widget has the keyboard focus only while its window is active, and activation may take
        // a while, hence the wait for hasFocus() before the key.
        w.activateWindow();
        w.ui->mpu_TF_Search->setFocus();
        QTRY_VERIFY(w.ui->mpu_TF_Search->hasFocus());
        QTest::keyClick(w.ui->mpu_TF_Search, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(w.ui->mpu_TF_Search->selectedText(), QStringLiteral("lumen"));
    }
};

// Calls shortcut_action() directly, so these cases depend on neither focus nor an active window.
class SearchPartsTest : public WindowPartsFixture {
    Q_OBJECT
private slots:
    void shortcutTable_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("action");
        // Qt Test wants each streamed value to have its column's type, so keys and modifiers are
        // stored as int; shortcutTable() turns the modifiers back into flags.
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("cut") << int(Qt::Key_X) << ctrl << "cut";
        QTest::newRow("copy") << int(Qt::Key_C) << ctrl << "copy";
        QTest::newRow("paste") << int(Qt::Key_V) << ctrl << "paste";
        QTest::newRow("undo") << int(Qt::Key_Z) << ctrl << "undo";
        QTest::newRow("select all") << int(Qt::Key_A) << ctrl << "selectAll";
        // Same key as undo: Shift alone tells the two apart, so the modifiers have to be compared
        // exactly and not just tested for Ctrl.
        QTest::newRow("redo") << int(Qt::Key_Z) << (ctrl | int(Qt::ShiftModifier)) << "redo";
        // An empty action means that the key is no shortcut.
        QTest::newRow("shift-x is not cut")
            << int(Qt::Key_X) << (ctrl | int(Qt::ShiftModifier)) << "";
        QTest::newRow("option-c is not copy")
            << int(Qt::Key_C) << (ctrl | int(Qt::AltModifier)) << "";
        QTest::newRow("plain a") << int(Qt::Key_A) << 0 << "";
    }
    void shortcutTable() {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, action);
        QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(mods));
        const auto got = cv::ui::shortcut_action(e);
        // No action becomes a null QString, which compares equal to the empty text of the negative
        // rows.
        QCOMPARE(got ? QString::fromLatin1(*got) : QString(), action);
    }
};

int main(int argc, char** argv) {
    // A further test class in this file has to be named here too, or its tests are compiled but
    // not run.
    return run_window_tests<WindowSearchTest, SearchPartsTest>(argc, argv);
}

#include "window_search_test.moc"
