// Driving the real main window as a person does, for the window tests and tools/screenshots:
// what it shows, clicks on its list and buttons, and its sheets. Every wait is on a condition and
// runs the event loop meanwhile; nothing here fails a test by itself, so that a tool can say what
// went wrong and a test can say it with QVERIFY.
#pragma once

#include "app/ui/main_window.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

namespace cv::test::window {

using cv::ui::Form_Pelm_Controller;

// The page the window shows: "Step_1" (the list), "Step_2" (the analysis), "Step_US" (removed)
// or "Step_UF" (not removed).
QString page(const Form_Pelm_Controller& w);

// The names the list shows, in order; the row of one of them, -1 when it is not listed.
QStringList names(const Form_Pelm_Controller& w);
int row_of(const Form_Pelm_Controller& w, const QString& name);

// A click on the list item of that row.
void click_row(Form_Pelm_Controller& w, int row);

// Whether, within timeout_ms, the list action's scan (read off the main thread) has been taken
// over.
bool listed(const Form_Pelm_Controller& w, int timeout_ms = 5000);

// Types text into the search field, replacing what was there, and clicks Search.
void search(Form_Pelm_Controller& w, const QString& text);

// Waits for the application of that name in the list, clicks it, and says whether it became the
// selected record.
bool select(Form_Pelm_Controller& w, const QString& name, int timeout_ms = 5000);

// The message box of that object name ("alert", "removeAlert", "uninstallAlert") among the
// children of parent, while it shows.
QMessageBox* shown_message(const QObject& parent, const char* name);

// Clicks Complete Uninstall, waits for the confirmation sheet and clicks its button of that name
// ("YES", "NO") unless answer is null; the sheet, or null when none showed. The sheet's question
// is kept in question, when given, before the answer.
QMessageBox* confirm_removal(Form_Pelm_Controller& w, const char* answer, int timeout_ms = 5000,
                             QString* question = nullptr);

// Waits for the Removal Engine sheet (it opens by itself when a prerequisite is missing) and
// closes it as its Close does; while it is up the window takes no pointer and no keys.
bool close_removal_engine_sheet(Form_Pelm_Controller& w, int timeout_ms = 5000);

// Runs act once, as soon as ready() holds; checked from the event loop, so also inside the modal
// run of a progress window. Ends with context.
void when(QObject* context, std::function<bool()> ready, std::function<void()> act);

// w is shown and runs the application's modal loop.
bool runs_modally(const QWidget* w);

// Whether there is anything at path, a link to nothing included.
bool exists(const QString& path);

} // namespace cv::test::window
