#include "app/ui/main_window.h"

#include "app/background_task.h"
#include "app/lib_funs_util.h"
#include "app/lib_gValue.h"
#include "app/online/RUC_funs.h"
#include "app/removal/app_bundle.h"
#include "app/removal/exclusions.h"
#include "app/removal/helper_client.h"
#include "app/removal/history.h"
#include "app/removal/leftover_sizes.h"
#include "app/ui/analysis_table.h"
#include "app/ui/app_delegate.h"
#include "app/ui/app_drop.h"
#include "app/ui/app_list.h"
#include "app/ui/history_window.h"
#include "app/ui/hover_controls.h"
#include "app/ui/images.h"
#include "app/ui/leftovers_table.h"
#include "app/ui/orphans_view.h"
#include "app/ui/removal_engine_dialog.h"
#include "app/ui/windows.h"
#include "app/work_stop.h"
#include "app/work_threads.h"
#include "platform/bundle/bundle.h"
#include "platform/dispatch/dispatch.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "shared/lib_funs_AppExtendDelete.h"
#include "ui_Form_Pelm_Controller.h"
#include "ui_Form_Pelm_ShowAnalysis_Controller.h"
#include "ui_Form_Pelm_ShowDelete_Controller.h"
#include "ui_Form_Pelm_ShowScan_Controller.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

namespace cv::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

const QColor kUpdateInk(0xFF, 0xD4, 0x79);
const QColor kUpdateHoverBlue(0x5B, 0x8C, 0xFF);

void set_ink(QWidget& w, const QColor& color) {
    QPalette p = w.palette();
    p.setColor(QPalette::WindowText, color);
    w.setPalette(p);
}

// The support folder whose absence means first use.
QString support_folder() {
    return QDir::homePath() + QStringLiteral("/Library/Application Support/Clearvane");
}

// A text of the running application's bundle information (Contents/MacOS/<exe> -> the .app).
std::optional<std::string> bundle_value(const char* key) {
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    dir.cdUp();
    const auto info = bundle::info_dictionary(dir.absolutePath().toStdString());
    if (const std::string* value = info ? info->find_string(key) : nullptr) {
        return *value;
    }
    return std::nullopt;
}

// A main-queue task for the window that runs only while the window still exists. The pointer is
// read once: QPointer answers afresh on every access.
template <class F>
dispatch::Task on_window(QPointer<Form_Pelm_Controller> self, F f) {
    return [self, f = std::move(f)] {
        if (Form_Pelm_Controller* w = self.data()) {
            f(*w);
        }
    };
}

// The analysis's main queue is the dispatch layer's, so its hand-offs and the window's own posts
// run in one order. A sync hand-off from the main thread itself runs at once.
class DispatchMainQueue final : public cv::MainQueue {
public:
    void async(std::function<void()> work) override { dispatch::async_main(std::move(work)); }
    void sync(std::function<void()> work) override {
        if (QThread::currentThread() == qApp->thread()) {
            work();
            return;
        }
        std::promise<void> done;
        dispatch::async_main([&work, &done] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }
};

// What the size task and the analysis ask before each file: whether Cancel was pressed.
std::function<bool()> stopped_by(const std::shared_ptr<WorkStop>& stop) {
    return [stop] {
        if (work_checkpoint) {
            work_checkpoint();
        }
        return stop->requested();
    };
}

// The Removal Engine's operations as the dialog asks for them: the application delegate's.
RemovalEngineActions removal_engine_actions() {
    cv::PelmAppDelegate* delegate = &::PelmAppDelegate::shared();
    RemovalEngineActions actions;
    actions.is_need_install = [delegate] { return delegate->mpu_IsNeedInstallDaemonServer(); };
    actions.install = [delegate] { (void)delegate->fun_InstallDaemonServer(); };
    actions.uninstall = [delegate] { (void)delegate->fun_UninstallDaemonServer(); };
    return actions;
}

} // namespace

QColor difficulty_color(const UDColor& color) {
    if (color.system_red) {
        return QColor::fromRgbF(1.0f, 0.0f, 0.0f, 1.0f);
    }
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

QColor difficulty_badge_color() {
    return {0x0B, 0x12, 0x20};
}

Form_Pelm_Controller::Form_Pelm_Controller(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::Form_Pelm_Controller>()) {
    ui->setupUi(this);
    ::PelmAppDelegate::shared().window = this;
    ui->mpu_TVI_UninstallStep->tabBar()->hide();
    // The hint shares its row with two buttons: beside them there is room for a second line.
    ui->lbl_Hint->setMaxLines(2);
    setAcceptDrops(true);
    build_menu();
    // Before any palette: a style sheet set later would replace the word's colour.
    ui->mpu_TS_SeledAnalyse_UninstallDifficulty->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 6px; padding: 4px 10px;")
            .arg(difficulty_badge_color().name()));
    ui->lbl_AppMark->setPixmap(
        named_image(QStringLiteral("AppMark"), {32, 32}, devicePixelRatioF()));
    untrusted_retry_ = new QTimer(this);
    untrusted_retry_->setInterval(200);
    connect(untrusted_retry_, &QTimer::timeout, this, [this] { tip_untrusted_apps(); });
    model_ = new InstalledAppsModel(mpu_array_TargetInstalledAppInfo, this);
    ui->mpu_ScrollVI->setModel(model_);
    // A list change may come from the core in bursts of thousands: one model reset for all.
    // Records are added one by one: one queued sync stands for every change made before it runs.
    mpu_arraycontroller_InstalledApps.setObserver([this] {
        if (sync_pending_) {
            return;
        }
        sync_pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                sync_pending_ = false;
                model_->sync();
            },
            Qt::QueuedConnection);
    });
    connect(ui->mpu_ScrollVI->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) {
                    mpu_arraycontroller_InstalledApps.setSelectionIndex(
                        static_cast<std::size_t>(current.row()));
                }
            });
    connect(ui->mpu_ScrollVI, &CollectionView_InstalledApps::Notification_InstalledAppSeled, this,
            [this] { fun_Notification_InstalledAppSeled(); });
    connect(ui->mpu_TF_Search, &QLineEdit::returnPressed, this, [this] { search(); });
    connect(ui->mpu_ScrollVI, &CollectionView_InstalledApps::analysisRequested, this,
            [this] { BnClick_RunAnalysis(); });
    setWindowIcon(QIcon(named_image(QStringLiteral("AppMark"), {256, 256}, 1.0)));
    connect(ui->mpu_Bn_Seled_AppMac, &QCheckBox::clicked, this, [this](bool on) {
        BnClick_IsShowMacAppleApp(on);
        after_list_change();
    });
    for (QPlainTextEdit* box :
         {ui->txt_SeledAnalyse_RunAsRoot, ui->txt_RemoveSuccess_Went, ui->txt_RemoveFailed_Went}) {
        box->hide();
    }
    ui->lbl_RemoveSuccess_Taken->hide();
    ui->lbl_RemoveFailed_Taken->hide();
    ui->lbl_RemoveFailedMark->setPixmap(
        named_image(QStringLiteral("Warn"), {56, 56}, devicePixelRatioF()));
    connect(ui->mpu_BnRemoveFailed_OpenRE, &QPushButton::clicked, this,
            [this] { BnClick_Settings(); });
    analysis_queue_ = std::make_unique<DispatchMainQueue>();
    mpr_analysis = std::make_unique<AnalysisPipeline>(
        *this, *analysis_queue_, main_bundle_contents_path(), fs::home_directory(), work_threads());
    analysis_model_ = new AnalysisFilesModel(*mpr_analysis, this);
    auto* table = ui->mpu_TableV_SeledAnalyse_AppFiles;
    table->setModel(analysis_model_);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(26);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the next control, as everywhere in the window; the arrows move in the rows.
    table->setTabKeyNavigation(false);

    make_orphans_view();

    leftovers_model_ = new LeftoversModel(this);
    auto* leftovers = ui->mpu_TableV_SeledAnalyse_Leftovers;
    auto* sorting = new SortingHeader(leftovers);
    leftovers->setHorizontalHeader(sorting);
    leftovers->setModel(leftovers_model_);
    // A click on a column's title sorts by it, up, down, then as the command line lists them;
    // the keyboard reaches the titles just before the rows.
    leftovers->setSortingEnabled(true);
    leftovers->sortByColumn(-1, Qt::AscendingOrder);
    QWidget::setTabOrder(ui->mpu_TableV_SeledAnalyse_AppFiles, sorting);
    QWidget::setTabOrder(sorting, leftovers);
    // The path and why it matched share the width: a reason cut to two words says nothing.
    leftovers->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    leftovers->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    leftovers->verticalHeader()->hide();
    leftovers->setShowGrid(false);
    leftovers->setSelectionBehavior(QAbstractItemView::SelectRows);
    leftovers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    leftovers->setTabKeyNavigation(false);
    // An unticked leftover is kept: the total says what goes.
    connect(leftovers_model_, &LeftoversModel::ticksChanged, this,
            [this] { show_leftovers_total(); });
}

Form_Pelm_Controller::~Form_Pelm_Controller() {
    // The agent is the window's: nothing of it outlives it.
    trash_watch_->stop();
    // An analysis still running holds this window as its view and its list, the removal and the
    // engine check its windows: let them end, serving their hand-offs meanwhile.
    for (BackgroundTask* task : {&analysis_task_, &engine_check_task_, &removal_task_}) {
        task->wait([] { QCoreApplication::processEvents(); });
    }
    mpu_arraycontroller_InstalledApps.setObserver(nullptr);
    if (::PelmAppDelegate::shared().window == this) {
        ::PelmAppDelegate::shared().window = nullptr;
    }
}

bool Form_Pelm_Controller::awakeFromNib() {
    // Empty containers, no selection; the list's notification is wired in the constructor.
    mpr_bool_IsTipUntrustedApps = false;
    mpr_class_InstalledAppInfo_Seled.reset();

    // The secondary windows, once.
    if (!mpr_WC_About) {
        mpr_WC_About = std::make_unique<Form_Pelm_About_Controller>(
            bundle_value("CFBundleShortVersionString"), bundle_value("NSHumanReadableCopyright"));
    }
    if (!mpr_WC_ShowAnalysis) {
        mpr_WC_ShowAnalysis = std::make_unique<Form_Pelm_ShowAnalysis_Controller>();
    }
    if (!mpr_WC_ShowScan) {
        mpr_WC_ShowScan = std::make_unique<Form_Pelm_ShowScan_Controller>();
    }
    if (!mpr_WC_ShowDelete) {
        mpr_WC_ShowDelete = std::make_unique<Form_Pelm_ShowDelete_Controller>();
    }
    if (!mpr_WC_ShowUDTip) {
        mpr_WC_ShowUDTip = std::make_unique<Form_Pelm_ShowUDTip_Controller>();
        mpr_WC_ShowUDTip->mpu_ParentWindow = this;
    }
    if (!mpr_WC_UntrustedAppsTip) {
        mpr_WC_UntrustedAppsTip = std::make_unique<Form_Pelm_UntrustedAppsTip_Controller>();
        mpr_WC_UntrustedAppsTip->mpu_ParentWindow = this;
        mpr_WC_UntrustedAppsTip->mpu_marray_UntrustedApps = &mpu_marray_UntrustedApps;
    }
    if (!mpr_WC_ShowRSATip) {
        mpr_WC_ShowRSATip = std::make_unique<Form_Pelm_ShowRSATip_Controller>(
            removal_engine_actions(), fs::home_directory());
        mpr_WC_ShowRSATip->mpu_ParentWindow = this;
        add_trash_watch_setting();
    }
    if (!mpr_WC_LoadEULA) {
        mpr_WC_LoadEULA = std::make_unique<Form_Pelm_LoadEULA_Controller>();
    }

    // Hover buttons and links.
    wire_buttons();
    ui->mpu_TF_UDTip->mpu_pro_init_Text(QStringLiteral("What is Uninstall Difficulty"),
                                        TextField_BnInOut_Sel::hoverInk());
    ui->mpu_TF_UDTip->mpu_pro_init_Sel([this] { BnClick_ShowUDTip(); });
    // The top bar is dark: the update link rests in a light ink and turns a blue under the
    // pointer that is still readable there, where the pages' deep blue would not be.
    set_ink(*ui->mpu_TF_CanUpdateInfo, kUpdateInk);
    ui->mpu_TF_CanUpdateInfo->mpu_pro_init_Text(q(lib_gValue::MAIN_APP_CANUPDATE_TIP()),
                                                kUpdateHoverBlue);
    ui->mpu_TF_CanUpdateInfo->mpu_pro_init_Sel([this] { BnClick_MySiteUpdateURL(); });
    ui->mpu_TF_CanUpdateInfo->hide();

    // Background, panels, the list's page, the Apple switch off.
    set_background("Main_bg");
    list_hide_detail();
    show_step("Step_1");
    list_set_apple_switch(false);

    // The agreement while the support folder is missing.
    if (!QDir(support_folder()).exists()) {
        mpr_WC_LoadEULA->raise();
        mpr_WC_LoadEULA->activateWindow();
        if (mpr_WC_LoadEULA->exec() != QDialog::Accepted) {
            return false;
        }
        // Accepted once is enough: the next start goes straight to the list.
        QDir().mkpath(support_folder());
    }
    // Typing a name is the first thing most users do: the field has the keyboard once the
    // window shows.
    ui->mpu_TF_Search->setFocus(Qt::OtherFocusReason);
    return true;
}

void Form_Pelm_Controller::start() {
    // The update check, off the main thread; only the link is touched on it.
    QPointer<Form_Pelm_Controller> self(this);
    dispatch::async_global([self] {
        RUC_funs::fun_pro_GetNewInfo();
        if (RUC_funs::fun_Pro_IsNeedUpdate()) {
            dispatch::async_main(on_window(
                self, [](Form_Pelm_Controller& w) { w.ui->mpu_TF_CanUpdateInfo->show(); }));
        }
    });
    apply_trash_watch(trash_watch_wanted());
    // The first scan, then the helper prompt once the list has been filled.
    ListScan first;
    first.scrollToTop = true;
    request_scan(std::move(first));
}

void Form_Pelm_Controller::list_full_scan(bool isAppleOnly, const std::string& Str_SearchAppName,
                                          bool scrollToTop) {
    ListScan scan;
    scan.isAppleOnly = isAppleOnly;
    scan.search = Str_SearchAppName;
    scan.scrollToTop = scrollToTop;
    scan.prepare = std::exchange(next_scan_prepare_, nullptr);
    request_scan(std::move(scan));
}

void Form_Pelm_Controller::request_scan(ListScan scan) {
    // Thousands of bundles take a scan well beyond what the window may stand still for: the
    // list empties now, as the scan's first step does, and fills when the result is taken over.
    release_list();
    scans_.request(std::move(scan));
}

void Form_Pelm_Controller::read_scan(ListScan scan) {
    QPointer<Form_Pelm_Controller> self(this);
    dispatch::async_global([self, scan = std::move(scan), malware = malware_for_scans_] {
        if (scan.prepare) {
            scan.prepare();
        }
        auto result = std::make_shared<ScanResult>(cv::Form_Pelm_Controller::fun_ReadFullScan(
            scan.isAppleOnly, scan.search, malware.get()));
        dispatch::async_main(on_window(
            self, [scan, result](Form_Pelm_Controller& w) { w.take_over_scan(scan, result); }));
    });
}

void Form_Pelm_Controller::release_list() {
    // The list may hold the only references to thousands of records (those of a scan whose
    // names the map already knew): they are freed on the global queue, after the model too has
    // let them go.
    auto released = std::make_shared<std::vector<AppRecord>>();
    mpu_arraycontroller_InstalledApps.clearSelection();
    mpu_arraycontroller_InstalledApps.replaceContent(*released);
    model_->sync();
    dispatch::async_global([released = std::move(released)]() mutable { released.reset(); });
}

bool Form_Pelm_Controller::list_in_use() const {
    // The size task reads the name map, the analysis the list, each on the global queue.
    return size_task_.running() || analysis_task_.running();
}

void Form_Pelm_Controller::take_over_scan(ListScan scan, std::shared_ptr<ScanResult> result) {
    QPointer<Form_Pelm_Controller> self(this);
    if (list_in_use()) {
        dispatch::after_main(std::chrono::milliseconds(50),
                             on_window(self, [scan, result](Form_Pelm_Controller& w) {
                                 w.take_over_scan(scan, result);
                             }));
        return;
    }
    scans_.ended();
    if (scans_.current(scan)) {
        const bool judge = fun_TakeOverScan(*result);
        ++scans_taken_;
        if (judge) {
            judge_untrusted_later();
        }
        after_list_change();
        if (scan.scrollToTop) {
            list_scroll_to_top();
        }
        if (std::exchange(first_list_pending_, false)) {
            // The Removal Engine dialog decides here whether it opens (its own window).
            dispatch::after_main(std::chrono::milliseconds(500),
                                 on_window(self, [](Form_Pelm_Controller& w) {
                                     w.tip_untrusted_apps();
                                     w.tip_removal_engine();
                                 }));
        }
    } else {
        // Replaced by a later request or listing: the map still learns what was found.
        fun_LearnScannedNames(*result);
    }
    // What the takeover replaced (the previous list, names already mapped) is freed off the
    // main thread.
    dispatch::async_global([result = std::move(result)]() mutable { result.reset(); });
    scans_.read_waiting();
}

void Form_Pelm_Controller::judge_untrusted_later() {
    if (!malware_for_scans_) {
        return;
    }
    QPointer<Form_Pelm_Controller> self(this);
    dispatch::async_global([self, list = malware_for_scans_, names = mpu_array_ScannedAppNames(),
                            taken = scans_taken_] {
        auto untrusted = cv::Form_Pelm_Controller::fun_UntrustedAmong(*list, names);
        dispatch::async_main(
            on_window(self, [taken, untrusted = std::move(untrusted)](Form_Pelm_Controller& w) {
                // A later scan judges its own names.
                if (w.scans_taken_ == taken) {
                    w.fun_SetUntrustedApps(untrusted);
                    w.tip_untrusted_apps_on_the_list();
                }
            }));
    });
}

void Form_Pelm_Controller::wire_buttons() {
    struct Wiring {
        ImageView_BnInOut_Sel* button;
        std::function<void()> action;
        const char* image;
    };
    const auto list = [this](void (cv::Form_Pelm_Controller::*action)()) {
        return [this, action] {
            (this->*action)();
            after_list_change();
        };
    };
    const Wiring wiring[] = {
        {ui->mpu_BnReviews, [this] { BnClick_Reviews(); }, "Bn_Reviews"},
        {ui->mpu_BnAbout, [this] { BnClick_About(); }, "Bn_About"},
        {ui->mpu_BnRunAnalysis, [this] { BnClick_RunAnalysis(); }, "Bn_RunAnalysis"},
        {ui->mpu_BnRefresh, list(&cv::Form_Pelm_Controller::BnClick_RefreshShowInstalledApp),
         "Bn_Refresh"},
        {ui->mpu_BnBacktoStep1, [this] { BnClick_Step2BackToRunAnalysis(); }, "Bn_BacktoStep1"},
        {ui->mpu_BnCompleteUninstall, [this] { BnClick_RemovalApp(); }, "Bn_CompleteUninstall"},
        {ui->mpu_BnStepUSBackToAnalysis, [this] { BnClick_StepUSBackToAnalysis(); },
         "Bn_BacktoInterface"},
        {ui->mpu_BnStepUFBackToList, [this] { BnClick_StepUSBackToAnalysis(); },
         "Bn_BacktoInterface"},
        {ui->mpu_BnSearch, [this] { search(); }, "Bn_Search"},
        {ui->mpu_BnSettings, [this] { BnClick_Settings(); }, "Bn_Settings"},
        {ui->mpu_BnAll, list(&cv::Form_Pelm_Controller::BnClick_All), "Bn_All"},
        {ui->mpu_BnBuiltIn, list(&cv::Form_Pelm_Controller::BnClick_BuiltIn), "Bn_BuiltIn"},
        {ui->mpu_BnLargeSize, [this] { BnClick_LargeSzie(); }, "Bn_LargeSize"},
        {ui->mpu_BnOrphans, [this] { BnClick_Orphans(); }, "Bn_Orphans"},
    };
    for (const Wiring& w : wiring) {
        w.button->init_sel(w.action);
        const QString name = QString::fromLatin1(w.image);
        w.button->init_SelImage_Entered(name + QStringLiteral("_H"), name);
    }
    // The words each image draws (or the top bar's symbols stand for), for the tooltip, for
    // assistive tools and for the pressed look.
    const std::pair<ImageView_BnInOut_Sel*, const char*> captions[] = {
        {ui->mpu_BnReviews, "Reviews"},
        {ui->mpu_BnAbout, "About"},
        {ui->mpu_BnSettings, "Settings"},
        {ui->mpu_BnRunAnalysis, "Run Analysis"},
        {ui->mpu_BnRefresh, "Refresh"},
        {ui->mpu_BnBacktoStep1, "Back"},
        {ui->mpu_BnCompleteUninstall, "Complete Uninstall"},
        {ui->mpu_BnStepUSBackToAnalysis, "Back to List"},
        {ui->mpu_BnStepUFBackToList, "Back to List"},
        {ui->mpu_BnSearch, "Search"},
        {ui->mpu_BnAll, "All"},
        {ui->mpu_BnBuiltIn, "Built-in"},
        {ui->mpu_BnLargeSize, "Large size"},
        {ui->mpu_BnOrphans, "Leftovers of removed applications"},
    };
    for (const auto& [button, words] : captions) {
        button->setCaption(QString::fromUtf8(words));
    }
}

void Form_Pelm_Controller::search() {
    const QString text = q(text::trim_white_space(list_search_text()));
    BnClick_Search();
    // An empty text only alerts and leaves the list as it was.
    if (!text.isEmpty()) {
        shown_search_ = text;
    }
    after_list_change();
}

void Form_Pelm_Controller::after_list_change() {
    model_->sync();
    model_->refreshSizes();
    show_state();
    tip_untrusted_apps();
}

void Form_Pelm_Controller::show_state() {
    const auto& listed = mpu_array_TargetInstalledAppInfo;
    // Until the scan's result is taken over the list is empty for the time being: the card
    // keeps its selection, found again by its place on disk in the new list.
    if (listScanRunning()) {
        ui->mpu_BnAll->setActive(!mpr_bool_AppleSwitchOn);
        ui->mpu_BnBuiltIn->setActive(mpr_bool_AppleSwitchOn);
        ui->mpu_BnLargeSize->setActive(false);
        ui->mpu_ScrollVI->setEmptyText({});
        return;
    }
    // The card follows the selection: one the list still holds keeps its highlight and its
    // index, which may have moved; one it does not hold keeps its card without a highlight.
    const bool rowsShown = model_->rowCount() == static_cast<int>(listed.size());
    const SelectionInList place = fun_SelectionFollowsList(rowsShown);
    if (place.selected && !place.listed) {
        ::PelmAppDelegate::shared().mpu_view_Selected = QPersistentModelIndex();
    } else if (place.listed && rowsShown) {
        const QModelIndex index = model_->index(static_cast<int>(place.row));
        ::PelmAppDelegate::shared().mpu_view_Selected = index;
        ui->mpu_ScrollVI->selectionModel()->setCurrentIndex(index,
                                                            QItemSelectionModel::ClearAndSelect);
        show_card_figures(mpr_class_InstalledAppInfo_Seled);
    }

    // The mode in force, as the next search will read it.
    const bool bySize = !listed.empty() && listed.front()->mpu_ull_Size() != 0;
    ui->mpu_BnAll->setActive(!bySize && !mpr_bool_AppleSwitchOn);
    ui->mpu_BnBuiltIn->setActive(!bySize && mpr_bool_AppleSwitchOn);
    ui->mpu_BnLargeSize->setActive(bySize);

    // What to do next.
    QString hint;
    QString empty;
    if (listed.empty()) {
        if (shown_search_.isEmpty()) {
            empty = QStringLiteral("No application to show here.");
            hint = QStringLiteral("Click Refresh to look again, or All to list every application.");
        } else {
            empty = QStringLiteral("No application matches \u201C%1\u201D.").arg(shown_search_);
            hint = QStringLiteral("Change the search, or click Refresh to list every application.");
        }
    } else if (!mpr_class_InstalledAppInfo_Seled) {
        hint = QStringLiteral("Select an application (click it or use the arrow keys), then click "
                              "Run Analysis.");
    } else {
        hint = QStringLiteral("\u201C%1\u201D is selected: click Run Analysis or press Return to "
                              "see everything it would leave behind.")
                   .arg(q(mpr_class_InstalledAppInfo_Seled->mpu_str_Name()));
    }
    ui->lbl_Hint->setText(hint);
    ui->mpu_ScrollVI->setEmptyText(empty);
    if (std::exchange(analysis_after_scan_, false) && mpr_class_InstalledAppInfo_Seled) {
        QTimer::singleShot(0, this, [this] { BnClick_RunAnalysis(); });
    }
    if (std::optional<std::string> dropped = std::exchange(dropped_pending_, std::nullopt)) {
        QTimer::singleShot(0, this, [this, bundle = *dropped] {
            if (!analyse_listed(bundle)) {
                show_alert("\u201C" + text::last_path_component(bundle) +
                               "\u201D is not among the applications this list shows.",
                           "Click All to list every application, then drop it again.");
            }
        });
    }
}

void Form_Pelm_Controller::show_card_figures(const AppRecord& r) {
    const QString path = q(r->mpu_str_InstallPath());
    auto* where = ui->lbl_Seled_AppPath;
    where->setToolTip(path);
    where->setText(QStringLiteral("Location: ") +
                   where->fontMetrics().elidedText(path, Qt::ElideMiddle, 420));
    // The size is known once the size task or an analysis has measured the bundle.
    const std::string size = r->mpu_str_ExactSize();
    ui->lbl_Seled_AppSize->setVisible(!size.empty() && r->mpu_ull_Size() != 0);
    ui->lbl_Seled_AppSize->setText(QStringLiteral("Size: ") + q(size));
    // Said before Run Analysis, not only once Complete Uninstall refuses it.
    const PathVerdict verdict =
        UninstallDriver::mpr_fun_IsCanSafeDeletePath_InstalledAppSeledRemove(
            r->mpu_str_InstallPath());
    auto* refused = ui->lbl_Seled_CannotRemove;
    refused->setVisible(!verdict.allowed);
    refused->setToolTip(q(verdict.reason));
    refused->setText(QStringLiteral("Cannot be removed: ") + q(verdict.reason));
}

void Form_Pelm_Controller::malware_list_wanted() {
    // The download may take its whole time-out; the window must not wait for it. Its marks are
    // added when it arrives, and the tip shown then if the list is in front. One at a time.
    malware_task_.start([this](BackgroundTask::Run&) -> dispatch::Task {
        auto list = cv::Form_Pelm_Controller::fetch_malware_list();
        if (!list) {
            return {}; // the next full scan tries again
        }
        auto shared = std::make_shared<const std::vector<std::string>>(std::move(*list));
        return [this, shared] { judge_malware_list(shared); };
    });
}

void Form_Pelm_Controller::judge_malware_list(
    const std::shared_ptr<const std::vector<std::string>>& list) {
    // Testing thousands of names is work for the global queue too; the fetch's task goes on
    // with it, so the list counts as arriving until its marks are set.
    malware_task_.start([this, list, names = mpu_array_ScannedAppNames(),
                         taken = scans_taken_](BackgroundTask::Run&) -> dispatch::Task {
        auto untrusted = cv::Form_Pelm_Controller::fun_UntrustedAmong(*list, names);
        return [this, list, taken, untrusted = std::move(untrusted)] {
            malware_for_scans_ = list;
            // A scan taken over in between tested other names: judged anew.
            const bool fits = taken == scans_taken_;
            fun_SetMLApps(*list, fits ? untrusted : std::vector<std::string>{});
            if (fits) {
                tip_untrusted_apps_on_the_list();
            } else {
                judge_untrusted_later();
            }
        };
    });
}

void Form_Pelm_Controller::tip_untrusted_apps_on_the_list() {
    tip_untrusted_apps();
}

bool Form_Pelm_Controller::untrusted_news() const {
    return std::any_of(
        mpu_marray_UntrustedApps.begin(), mpu_marray_UntrustedApps.end(),
        [this](const UntrustedApp& a) { return !untrusted_told_.contains(a.app_name); });
}

void Form_Pelm_Controller::tip_untrusted_apps() {
    // Told once for each name a list newly marks, and only over the list with nothing else up:
    // over a result, an alert or another sheet it would take the keyboard from what the user
    // reads. During a scan the marks are those of the list before it. Until it can be told the
    // tip waits, as long as the marks still hold news.
    if (!untrusted_news()) {
        untrusted_retry_->stop();
        return;
    }
    const QWidget* page = ui->mpu_TVI_UninstallStep->currentWidget();
    const bool list_in_front = page != nullptr && page->objectName() == QLatin1String("Step_1");
    if (!isVisible() || !list_in_front || listScanRunning() ||
        QApplication::activeModalWidget() != nullptr) {
        untrusted_retry_->start();
        return;
    }
    untrusted_retry_->stop();
    for (const UntrustedApp& a : mpu_marray_UntrustedApps) {
        untrusted_told_.insert(a.app_name);
    }
    mpr_bool_IsTipUntrustedApps = true;
    begin_sheet(*mpr_WC_UntrustedAppsTip, *this);
}

void Form_Pelm_Controller::set_background(const char* name) {
    ui->mpu_iv_MainBg->setPixmap(named_image_cover(QString::fromLatin1(name),
                                                   ui->mpu_iv_MainBg->size(), devicePixelRatioF()));
    ui->mpu_iv_MainBg->setProperty("cv_image", QString::fromLatin1(name));
}

void Form_Pelm_Controller::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const QString bg = ui->mpu_iv_MainBg->property("cv_image").toString();
    if (!bg.isEmpty()) {
        set_background(bg.toLatin1().constData());
    }
}

bool Form_Pelm_Controller::focusNextPrevChild(bool next) {
    // The controls in the window's own focus order that the keyboard may reach now; the order
    // is walked from the window round to it, so it holds each control once.
    QList<QWidget*> chain;
    QSet<QWidget*> walked;
    for (QWidget* w = nextInFocusChain(); w != nullptr && w != this && !walked.contains(w);
         w = w->nextInFocusChain()) {
        walked.insert(w);
        if (w->window() == this && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) != 0 && w->focusProxy() == nullptr) {
            chain << w;
        }
    }
    if (chain.isEmpty()) {
        return QMainWindow::focusNextPrevChild(next);
    }
    qsizetype at = -1;
    for (QWidget* f = focusWidget(); f != nullptr && at < 0 && f != this; f = f->parentWidget()) {
        at = chain.indexOf(f);
    }
    const qsizetype n = chain.size();
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Form_Pelm_Controller::show_step(const char* page) {
    auto* tabs = ui->mpu_TVI_UninstallStep;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->objectName() == QLatin1String(page)) {
            tabs->setCurrentIndex(i);
        }
    }
    // A result's one way on is Back to List: it has the keyboard, not the list of where each
    // item went, which the page's hiding of the last control would hand it.
    if (qstrcmp(page, "Step_US") == 0) {
        ui->mpu_BnStepUSBackToAnalysis->setFocus(Qt::OtherFocusReason);
    } else if (qstrcmp(page, "Step_UF") == 0) {
        ui->mpu_BnStepUFBackToList->setFocus(Qt::OtherFocusReason);
    }
}

void Form_Pelm_Controller::show_alert(const std::string& text, const std::string& info) {
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("alert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIconPixmap(named_image(QStringLiteral("Warn"), {56, 56}, devicePixelRatioF()));
    alert->setText(q(text));
    alert->setInformativeText(q(info));
    alert->setStandardButtons(QMessageBox::Ok);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

std::string Form_Pelm_Controller::list_search_text() const {
    return ui->mpu_TF_Search->text().toStdString();
}

void Form_Pelm_Controller::list_show_search_alert() {
    show_alert(lib_gValue::SEARCH_APP_TIP_TEXT(), lib_gValue::SEARCH_APP_TIP_INFOTEXT());
}

void Form_Pelm_Controller::list_set_apple_switch(bool isOn) {
    ui->mpu_Bn_Seled_AppMac->setChecked(isOn);
    mpr_bool_AppleSwitchOn = isOn;
}

void Form_Pelm_Controller::list_show_detail(const AppRecord& r) {
    const qreal dpr = devicePixelRatioF();
    const QSize size(64, 64);
    QPixmap icon = record_image(r->mpu_image_LargeIcons(), size, dpr);
    const bool large = !icon.isNull();
    if (!large) {
        icon = record_image(r->mpu_image_Icons(), size, dpr);
    }
    ui->mpu_ImageV_Seled_AppIcons->setPixmap(icon);
    ui->mpu_ImageV_Seled_AppIcons->setProperty("cv_large", large);
    ui->mpu_TF_Seled_AppName->setText(q(r->mpu_str_Name()));
    ui->mpu_TF_Seled_AppPublicer->setText(
        q(lib_gValue::fill(lib_gValue::SELED_APP_PUBLISHER(), {r->mpu_str_Publisher()})));
    ui->mpu_TF_Seled_AppVer->setText(
        q(lib_gValue::fill(lib_gValue::SELED_APP_VERSION(), {r->mpu_str_Version()})));
    ui->mpu_TF_Seled_AppInstalledTime->setText(
        q(lib_gValue::fill(lib_gValue::SELED_APP_INSTALLEDTIME(), {r->mpu_str_InstalledTime()})));
    show_card_figures(r);
    ui->mpu_VI_ShowTragetInstalledApp_BG->show();
    show_state();
}

void Form_Pelm_Controller::list_hide_detail() {
    // Every list refresh comes through here: the list no longer shows a search, nor the field.
    shown_search_.clear();
    ui->mpu_TF_Search->clear();
    ui->mpu_VI_ShowTragetInstalledApp_BG->hide();
}

bool Form_Pelm_Controller::detailShown() const {
    return !ui->mpu_VI_ShowTragetInstalledApp_BG->isHidden();
}

void Form_Pelm_Controller::list_scroll_to_top() {
    if (QScrollBar* bar = ui->mpu_ScrollVI->verticalScrollBar()) {
        bar->setValue(0);
    }
    ui->mpu_ScrollVI->scrollToTop();
}

void Form_Pelm_Controller::BnClick_About() {
    centre_over(*mpr_WC_About, *this);
    mpr_WC_About->exec();
}

void Form_Pelm_Controller::BnClick_MenuItem_About() {
    BnClick_About();
}

void Form_Pelm_Controller::build_menu() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Clearvane"));
    menu->setObjectName(QStringLiteral("mainMenu"));
    QAction* about = menu->addAction(QStringLiteral("About"));
    about->setObjectName(QStringLiteral("menuAbout"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] { BnClick_MenuItem_About(); });
    QAction* history = menu->addAction(QStringLiteral("History of Removals..."));
    history->setObjectName(QStringLiteral("menuHistory"));
    history->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    connect(history, &QAction::triggered, this, [this] { BnClick_MenuItem_History(); });
    menu->addSeparator();
    QAction* quit = menu->addAction(QStringLiteral("Quit"));
    quit->setObjectName(QStringLiteral("menuQuit"));
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Queued: the menu's own event handling ends before the loop does.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void Form_Pelm_Controller::BnClick_MenuItem_History() {
    if (!history_window_) {
        history_window_ = std::make_unique<HistoryWindow>(this);
    }
    history_window_->reload();
    centre_over(*history_window_, *this);
    history_window_->show();
    history_window_->raise();
}

void Form_Pelm_Controller::BnClick_Settings() {
    if (!mpr_WC_ShowRSATip->isVisible()) {
        begin_sheet(*mpr_WC_ShowRSATip, *this);
    }
}

void Form_Pelm_Controller::tip_removal_engine() {
    Form_Pelm_ShowRSATip_Controller* dialog = mpr_WC_ShowRSATip.get();
    // The dialog lives as long as the window, and the window waits for this task.
    engine_check_started_ = true;
    engine_check_task_.start([this, dialog](BackgroundTask::Run&) -> dispatch::Task {
        if (!dialog->mpu_pro_IsShow()) {
            return {};
        }
        return [this] {
            // One window at a time after the list: the untrusted tip, when there is one to
            // tell, comes instead; the failure page and Settings still offer this dialog.
            if (!mpr_WC_ShowRSATip->isVisible() && isVisible() && untrusted_told_.empty() &&
                !untrusted_news() && QApplication::activeModalWidget() == nullptr) {
                begin_sheet(*mpr_WC_ShowRSATip, *this);
            }
        };
    });
}

void Form_Pelm_Controller::BnClick_ShowUDTip() {
    begin_sheet(*mpr_WC_ShowUDTip, *this);
}

void Form_Pelm_Controller::BnClick_MySiteUpdateURL() {
    open_url(q(lib_gValue::MAIN_APP_DOWNLOAD_URL()));
}

void Form_Pelm_Controller::BnClick_LargeSzie() {
    auto& scan = *mpr_WC_ShowScan;
    // Coalesced progress: the task counts and keeps the latest name; at most one update waits
    // in the main queue at a time, and each shows the count reached so far.
    struct Progress {
        std::atomic<int> done{0};
        std::atomic<bool> pending{false};
        std::mutex mutex;
        std::string name;
    };
    auto progress = std::make_shared<Progress>();
    // Cancel stops the walk at the next file; no size is set and the list stays as it was.
    scan.mpu_pro_SetCancel([this] { size_task_.stop(); });
    // The modal run below keeps the window, and the user out of the list, until the task's end.
    const bool started = size_task_.start([this, progress](BackgroundTask::Run& run) {
        const auto& stop = run.stop();
        const bool measured =
            !stop->pause(std::chrono::seconds(1)) &&
            fun_ComputeMissingSizes(
                [this, &run, progress](const AppRecord& r) {
                    {
                        std::lock_guard lock(progress->mutex);
                        progress->name = r->mpu_str_Name();
                    }
                    ++progress->done;
                    if (progress->pending.exchange(true)) {
                        return;
                    }
                    run.deliver([this, progress] {
                        progress->pending = false;
                        std::string name;
                        {
                            std::lock_guard lock(progress->mutex);
                            name = progress->name;
                        }
                        mpr_WC_ShowScan->ui->mpu_TF_Scan_AppName->setText(q(name));
                        mpr_WC_ShowScan->ui->mpu_PBar_Scan->setValue(progress->done.load());
                    });
                },
                work_threads(), stopped_by(stop));
        return dispatch::Task([this, progress, measured] {
            if (!measured) {
                mpr_WC_ShowScan->mpu_pro_CloseWindow();
                show_state();
                return;
            }
            mpr_WC_ShowScan->ui->mpu_PBar_Scan->setValue(progress->done.load());
            // A scan asked for before the click no longer decides what the list shows.
            scans_.supersede();
            release_list();
            fun_ShowInstalledApps_ByLargeSzie("");
            model_->sync();
            model_->refreshSizes();
            mpr_WC_ShowScan->mpu_pro_CloseWindow();
            list_scroll_to_top();
            shown_search_.clear();
            ui->mpu_TF_Search->clear();
            show_state();
        });
    });
    if (!started) {
        return;
    }
    centre_over(scan, *this);
    scan.ui->mpu_PBar_Scan->setRange(0, static_cast<int>(mpu_dic_AllTargetInstalledAppInfo.size()));
    scan.ui->mpu_PBar_Scan->setValue(0);
    scan.ui->mpu_TF_Scan_AppName->clear();
    scan.exec();
}

void Form_Pelm_Controller::make_orphans_view() {
    trash_watch_ = std::make_unique<TrashWatch>(
        (QCoreApplication::applicationDirPath() + QStringLiteral("/clearvane-trash-agent"))
            .toStdString(),
        [self = QPointer<Form_Pelm_Controller>(this)](const std::string& bundle) {
            if (Form_Pelm_Controller* w = self.data()) {
                w->offer_trashed(bundle);
            }
        });
    orphans_view_ = new OrphansView(this);
    orphans_view_->setObjectName(QStringLiteral("Step_OR"));
    ui->mpu_TVI_UninstallStep->addTab(orphans_view_, QStringLiteral("Leftovers"));
    orphans_view_->on_trashed_found = [this] { show_trashed_offer(); };
    orphans_view_->on_back = [this] {
        set_background("Main_bg");
        show_step("Step_1");
    };
    orphans_view_->confirm = [this](const QStringList& groups, std::size_t items) {
        QMessageBox box(this);
        box.setObjectName(QStringLiteral("orphansConfirm"));
        box.setIconPixmap(named_image(QStringLiteral("Warn"), {56, 56}, devicePixelRatioF()));
        box.setText(
            QStringLiteral("Move %1 of %2 to the Trash?")
                .arg(items == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(items))
                .arg(groups.size() == 1 ? QStringLiteral("\u201C%1\u201D").arg(groups.front())
                                        : QStringLiteral("%1 applications").arg(groups.size())));
        box.setInformativeText(groups.join(QLatin1Char('\n')));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setWindowModality(Qt::WindowModal);
        return box.exec() == QMessageBox::Yes;
    };
}

void Form_Pelm_Controller::add_trash_watch_setting() {
    auto* box = new QCheckBox(QStringLiteral("Offer the leftovers of an application when it is "
                                             "moved to the Trash"),
                              mpr_WC_ShowRSATip.get());
    box->setObjectName(QStringLiteral("chk_TrashWatch"));
    box->setToolTip(QStringLiteral("A small agent of yours watches your Trash while Clearvane "
                                   "runs; off, nothing of it runs."));
    box->setChecked(trash_watch_wanted());
    if (auto* layout = qobject_cast<QBoxLayout*>(mpr_WC_ShowRSATip->layout())) {
        layout->insertWidget(std::max(0, layout->count() - 1), box);
    }
    connect(box, &QCheckBox::toggled, this, [this](bool on) {
        (void)set_trash_watch_wanted(on);
        apply_trash_watch(on);
    });
}

void Form_Pelm_Controller::apply_trash_watch(bool wanted) {
    if (!wanted) {
        trash_watch_->stop();
        return;
    }
    if (const Status started = trash_watch_->start(); !started) {
        (void)std::fprintf(stderr, "Clearvane: the Trash watch did not start: %s\n",
                           started.error().message.c_str());
    }
}

void Form_Pelm_Controller::offer_trashed(const std::string& bundle) {
    // Looked for in the background; the page shows only when there is something to offer.
    orphans_view_->look_for_trashed(bundle);
}

void Form_Pelm_Controller::show_trashed_offer() {
    // Not over a modal step: the offer waits for its end.
    if (QApplication::activeModalWidget() != nullptr) {
        QTimer::singleShot(300, this, [this] { show_trashed_offer(); });
        return;
    }
    set_background("Main_bg");
    show_step("Step_OR");
}

void Form_Pelm_Controller::BnClick_Orphans() {
    orphans_view_->look_for_all();
    set_background("Main_bg");
    show_step("Step_OR");
}

void Form_Pelm_Controller::BnClick_RunAnalysis() {
    if (!mpr_class_InstalledAppInfo_Seled) {
        show_alert(lib_gValue::SELED_APP_ANALYSIS_TIP_TEXT(),
                   lib_gValue::SELED_APP_ANALYSIS_TIP_INFOTEXT());
        return;
    }
    if (analysis_task_.running()) {
        return; // one analysis at a time; the modal window keeps the user out meanwhile
    }
    // The card stays while a search is read, but its record is not in the list yet: an analysis
    // now would measure a record that the list's new one replaces, and its figures would be lost.
    if (listScanRunning()) {
        analysis_after_scan_ = true;
        ui->lbl_Hint->setText(QStringLiteral("The analysis starts once the list is read."));
        return;
    }
    // A bundle moved or deleted since the list was made would be analysed as nothing at all.
    if (!fs::exists_no_follow(mpr_class_InstalledAppInfo_Seled->mpu_str_InstallPath())) {
        const std::string name = mpr_class_InstalledAppInfo_Seled->mpu_str_Name();
        show_alert("\u201C" + name + "\u201D is no longer there.",
                   "It was moved or removed since the list was made. The list has been refreshed.");
        BnClick_RefreshShowInstalledApp();
        after_list_change();
        return;
    }
    const AppRecord selected = mpr_class_InstalledAppInfo_Seled;
    const std::size_t index = mpr_uint_InstalledAppInfo_Index;
    analysed_record_ = selected;
    analysed_figures_.reset();
    analysed_plan_.reset();
    removal_after_plan_ = false;
    ui->lbl_SeledAnalyse_RunAsRoot->clear();
    ui->txt_SeledAnalyse_RunAsRoot->clear();
    ui->txt_SeledAnalyse_RunAsRoot->hide();
    leftovers_model_->clear();
    ui->mpu_TF_SeledAnalyse_Leftovers->clear();
    ui->lbl_SeledAnalyse_UDReason->clear();
    // Cancel stops the analysis at the next file or between its stages: nothing of it is kept.
    mpr_WC_ShowAnalysis->mpu_pro_SetCancel([this] { analysis_task_.stop(); });
    // The window outlives the task: its destructor waits for it.
    analysis_task_.start([this, selected, index](BackgroundTask::Run& run) -> dispatch::Task {
        const auto& stop = run.stop();
        const bool analysed =
            !stop->pause(std::chrono::milliseconds(2000)) &&
            mpr_analysis->mpr_pro_GCD_RunAnalysis(selected, mpu_array_TargetInstalledAppInfo, index,
                                                  stopped_by(stop));
        if (!analysed) {
            // The task has ended by then: a Run Analysis right after starts a new one.
            return [this, selected] {
                if (analysed_record_ == selected) {
                    analysed_record_.reset();
                }
                mpr_WC_ShowAnalysis->mpu_pro_CloseWindow();
                show_state();
            };
        }
        // What the removal would take beyond the bundle, with the removal's own listing,
        // sized here: a leftover folder may hold more files than the main thread may wait on.
        // What Settings excludes is listed as kept, as the removal keeps it.
        const keep::Scope excluded(user_rules(fs::home_directory(), {}));
        SizedLeftovers found =
            size_leftovers(lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(
                selected->mpu_str_InstallPath(), selected->mpu_str_Name(),
                selected->mpu_str_Publisher()));
        run.deliver(
            [this, selected, found = std::move(found)] { show_leftovers(selected, found); });
        // What its removal would run as root, judged as the removal and its dry run judge it.
        RemovalPlan plan = UninstallDriver(main_bundle_contents_path(), fs::home_directory())
                               .instructions_plan(selected);
        return [this, selected, plan = std::move(plan)] { show_instructions(selected, plan); };
    });
    auto& analysis = *mpr_WC_ShowAnalysis;
    centre_over(analysis, *this);
    analysis.ui->mpu_TF_Analysis_StageTip->setText(q(AnalysisPipeline::first_stage_tip()));
    analysis.ui->mpu_TF_Analysis_AppName->setText(q(selected->mpu_str_Name()));
    analysis.exec();
}

void Form_Pelm_Controller::show_leftovers(const AppRecord& record, SizedLeftovers found) {
    if (record != analysed_record_) {
        return;
    }
    leftovers_model_->show(std::move(found));
    show_leftovers_total();
}

void Form_Pelm_Controller::show_leftovers_total() {
    const LeftoversModel::Totals t = leftovers_model_->totals();
    std::string text = leftovers_total_text(t.going, t.total, t.kept);
    if (t.unticked > 0) {
        text += "; " + std::to_string(t.unticked) + " kept by you";
    }
    ui->mpu_TF_SeledAnalyse_Leftovers->setText(q(text));
}

std::vector<std::string> Form_Pelm_Controller::untickedLeftovers() const {
    return leftovers_model_->unticked();
}

void Form_Pelm_Controller::show_instructions(const AppRecord& record, RemovalPlan plan) {
    if (record != analysed_record_) {
        return;
    }
    std::string heading;
    std::string listed;
    if (plan.refused) {
        heading = "A removal now would stop before it starts: " + plan.reason;
    } else if (plan.run.empty()) {
        heading = "No removal instructions of the vendor's removal database run as root for " +
                  plan.name + ".";
    } else {
        heading = "Beyond the leftovers above, the Removal Engine runs these removal instructions "
                  "of the vendor's removal database as root, each only once an administrator "
                  "allows it; they delete what they name:";
        for (const RemovalPlan::Run& r : plan.run) {
            listed += (listed.empty() ? "" : "\n\n") + r.file + " (" + r.how + "):\n" + r.program;
        }
    }
    ui->lbl_SeledAnalyse_RunAsRoot->setText(q(heading));
    ui->txt_SeledAnalyse_RunAsRoot->setPlainText(q(listed));
    ui->txt_SeledAnalyse_RunAsRoot->setVisible(!listed.empty());
    analysed_plan_ = std::move(plan);
    const QWidget* shown = ui->mpu_TVI_UninstallStep->currentWidget();
    if (std::exchange(removal_after_plan_, false) && shown != nullptr &&
        shown->objectName() == QLatin1String("Step_2")) {
        QTimer::singleShot(0, this, [this] { BnClick_RemovalApp(); });
    }
}

void Form_Pelm_Controller::setStageTip(const std::string& text) {
    mpr_WC_ShowAnalysis->ui->mpu_TF_Analysis_StageTip->setText(q(text));
}

void Form_Pelm_Controller::setAppDirsFiles(const std::string& text) {
    mpr_WC_ShowAnalysis->ui->mpu_TF_Analysis_AppDirsFiles->setText(q(text));
}

void Form_Pelm_Controller::reloadTable() {
    analysis_model_->reload();
}

void Form_Pelm_Controller::showResults(const AnalysisResults& results) {
    if (analysed_record_) {
        analysed_figures_ =
            AnalysedFigures{analysed_record_, analysed_record_->mpu_str_InstallPath(),
                            results.folders, results.files, results.bytes};
    }
    const qreal dpr = devicePixelRatioF();
    // A large icon file that is no image falls back to the ordinary icon, as the list does.
    QPixmap icon = record_image(results.icon, {72, 72}, dpr);
    if (icon.isNull() && analysed_record_) {
        icon = record_image(analysed_record_->mpu_image_Icons(), {72, 72}, dpr);
    }
    ui->mpu_ImageV_SeledAnalyse_AppIcons->setPixmap(icon);
    ui->mpu_TF_SeledAnalyse_AppName->setText(q(results.name));
    ui->mpu_TS_SeledAnalyse_AppDirsFiles->setText(q(results.summary));
    auto* difficulty = ui->mpu_TS_SeledAnalyse_UninstallDifficulty;
    difficulty->setText(q(results.difficulty));
    // The palette, not a style rule: a rule would round the colour to 8 bits per channel.
    QPalette palette = difficulty->palette();
    palette.setColor(QPalette::WindowText, difficulty_color(results.color));
    difficulty->setPalette(palette);
    // Why, in the words the command line gives.
    ui->lbl_SeledAnalyse_UDReason->setText(q("Why: " + results.reason + "."));
    show_removable(analysed_record_);
    mpr_WC_ShowAnalysis->mpu_pro_CloseWindow();
    show_step("Step_2");
    // Said now, not as a refusal at Complete Uninstall that no new analysis would change.
    if (!results.plan_error.empty()) {
        show_alert(results.name + " cannot be removed yet.", results.plan_error);
    }
}

void Form_Pelm_Controller::show_removable(const AppRecord& record) {
    const PathVerdict verdict =
        record ? UninstallDriver::mpr_fun_IsCanSafeDeletePath_InstalledAppSeledRemove(
                     record->mpu_str_InstallPath())
               : PathVerdict{};
    auto* button = ui->mpu_BnCompleteUninstall;
    auto* note = ui->lbl_SeledAnalyse_CannotRemove;
    button->setEnabled(verdict.allowed);
    note->setVisible(!verdict.allowed);
    // A removal the guard refuses has no difficulty to explain.
    ui->lbl_SeledAnalyse_UDReason->setVisible(verdict.allowed);
    if (verdict.allowed) {
        button->setCaption(QStringLiteral("Complete Uninstall"));
        note->clear();
        return;
    }
    // No difficulty to speak of: the guard stops the removal before anything starts.
    auto* difficulty = ui->mpu_TS_SeledAnalyse_UninstallDifficulty;
    difficulty->setText(QStringLiteral("Cannot be removed"));
    QPalette palette = difficulty->palette();
    palette.setColor(QPalette::WindowText, difficulty_color(UDColor{.system_red = true}));
    difficulty->setPalette(palette);
    note->setText(q(verdict.reason));
    button->setToolTip(q(verdict.reason));
    button->setAccessibleDescription(q(verdict.reason));
}

void Form_Pelm_Controller::BnClick_Step2BackToRunAnalysis() {
    mpr_bool_IsTipUntrustedApps = false;
    removal_after_plan_ = false;
    BnClick_IsShowMacAppleApp(mpr_bool_AppleSwitchOn);
    after_list_change();
    set_background("Main_bg");
    show_step("Step_1");
}

void Form_Pelm_Controller::BnClick_RemovalApp() {
    const AppRecord record = mpr_class_InstalledAppInfo_Seled;
    if (!record) {
        return;
    }
    // A path the guard refuses (Apple's own applications among them) is said before the user is
    // asked to confirm, not after: nothing starts for it.
    const PathVerdict verdict =
        UninstallDriver::mpr_fun_IsCanSafeDeletePath_InstalledAppSeledRemove(
            record->mpu_str_InstallPath());
    if (!verdict.allowed) {
        show_alert(record->mpu_str_Name() + " cannot be removed.", verdict.reason);
        return;
    }
    // The confirmation says what will run as root; that is known a moment after step 2 shows.
    if (!analysed_plan_ && record == analysed_record_ && analysis_task_.running()) {
        removal_after_plan_ = true;
        return;
    }
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("removeAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Information);
    const std::string name = record->mpu_str_Name();
    alert->setText(q(lib_gValue::fill(lib_gValue::SELED_APP_REMOVE_TIP_TEXT(), {name})));
    std::string question = UninstallDriver::confirmation_info(record);
    if (analysed_plan_ && record == analysed_record_) {
        const RemovalPlan& plan = *analysed_plan_;
        for (const RemovalPlan::Run& r : plan.run) {
            if (r.file == lib_gValue::SELED_APP_REMOVALCML_ALL_SAVETOFILE()) {
                const FamilyVerdict family{plan.family, plan.family_last ? 0u : 1u};
                question += "\n\n" + UninstallDriver::family_confirmation(name, family, r.program);
            }
        }
        // Said before, not after: what the removal takes that put back cannot bring back, as
        // the boxes stand now.
        const std::vector<std::string> kept = untickedLeftovers();
        std::vector<std::string> going;
        for (int row = 0; row < leftovers_model_->rowCount(); ++row) {
            const SweepFinding& f = leftovers_model_->at(row).finding;
            if (!f.kept && std::find(kept.begin(), kept.end(), f.path) == kept.end()) {
                going.push_back(f.path);
            }
        }
        const std::string lost = history::cannot_be_put_back_text(
            history::cannot_be_put_back({record->mpu_str_InstallPath()}, going,
                                        {fs::home_directory()}),
            !plan.run.empty());
        if (!lost.empty()) {
            question += "\n\n" + lost;
        }
    }
    if (record == analysed_record_) {
        const std::vector<std::string> kept = untickedLeftovers();
        if (!kept.empty()) {
            question += "\n\nThese leftovers stay, kept by you:";
            for (const std::string& path : kept) {
                question += "\n" + path;
            }
        }
    }
    alert->setInformativeText(q(question));
    QPixmap icon = record_image(record->mpu_image_LargeIcons(), {64, 64}, devicePixelRatioF());
    if (icon.isNull()) {
        icon = record_image(record->mpu_image_Icons(), {64, 64}, devicePixelRatioF());
    }
    if (!icon.isNull()) {
        alert->setIconPixmap(icon);
    }
    // "NO" first and the default, "YES" second: return codes 1000 and 1001.
    QPushButton* no = alert->addButton(QStringLiteral("NO"), QMessageBox::RejectRole);
    QPushButton* yes = alert->addButton(QStringLiteral("YES"), QMessageBox::AcceptRole);
    no->setObjectName(QStringLiteral("NO"));
    yes->setObjectName(QStringLiteral("YES"));
    alert->setDefaultButton(no);
    alert->setEscapeButton(no);
    alert->setWindowModality(Qt::WindowModal);
    QPointer<Form_Pelm_Controller> self(this);
    connect(alert, &QMessageBox::finished, this, [self, alert, yes] {
        const int code = alert->clickedButton() == yes ? 1001 : 1000;
        dispatch::async_main(on_window(self, [code](Form_Pelm_Controller& w) {
            w.alertDidEnd_RemoveSeledInstalledApp(code);
        }));
    });
    alert->open();
}

void Form_Pelm_Controller::alertDidEnd_RemoveSeledInstalledApp(int returnCode) {
    if (returnCode == 1001) {
        mpr_fun_Notification_InstalledAppSeledRemove();
    }
}

void Form_Pelm_Controller::mpr_fun_Notification_InstalledAppSeledRemove() {
    const AppRecord record = mpr_class_InstalledAppInfo_Seled;
    if (!record) {
        return;
    }
    if (removal_task_.running()) {
        return; // one removal at a time; the modal window keeps the user out meanwhile
    }
    // Asked again: this also runs without the confirmation's own check before it.
    const PathVerdict verdict =
        UninstallDriver::mpr_fun_IsCanSafeDeletePath_InstalledAppSeledRemove(
            record->mpu_str_InstallPath());
    if (!verdict.allowed) {
        show_alert(record->mpu_str_Name() + " was not removed.", verdict.reason);
        return;
    }
    const std::optional<AnalysedFigures> figures = analysed_figures_;
    // What the user unticked in step 2 belongs to the analysis of this very record.
    UninstallDriver::Options options;
    options.history_command = history::kByWindow;
    if (record == analysed_record_) {
        options.keep = untickedLeftovers();
    }
    auto& progress = *mpr_WC_ShowDelete;
    progress.ui->lbl_DeleteTitle->setText(
        q(lib_gValue::fill("Removing %@...", {record->mpu_str_Name()})));
    progress.ui->lbl_DeleteHint->setText(QStringLiteral("Its leftover files are swept as well."));
    // The window outlives the task: its destructor waits for it.
    removal_task_.start([this, record, figures,
                         options](BackgroundTask::Run& run) -> dispatch::Task {
        const UninstallDriver driver(main_bundle_contents_path(), fs::home_directory(), options);
        RemovalReport report = driver.run(record, figures, [this, &run](const RemovalEvent& e) {
            if (e.kind != RemovalEvent::Kind::Step) {
                return;
            }
            run.deliver([this, text = e.text] {
                mpr_WC_ShowDelete->ui->lbl_DeleteHint->setText(q(text + "..."));
            });
        });
        return [this, report = std::move(report)] { show_removal_result(report); };
    });
    centre_over(progress, *this);
    progress.exec();
}

void Form_Pelm_Controller::show_removal_result(const RemovalReport& report) {
    last_removal_ = report;
    UninstallDriver::Page page = UninstallDriver::page_for(report);
    // A history that could not take this removal is said where the removal's items are.
    for (const std::string& note : report.history_notes) {
        page.went += (page.went.empty() ? "" : "\n") + ("History of removals: " + note);
    }
    // Where each item went, as the driver found it on disk, on whichever page shows.
    for (QPlainTextEdit* went : {ui->txt_RemoveSuccess_Went, ui->txt_RemoveFailed_Went}) {
        went->setPlainText(q(page.went));
        went->setVisible(!page.went.empty());
    }
    // What it took, counted from the same look at the disk, and whether that was all.
    for (QLabel* taken : {ui->lbl_RemoveSuccess_Taken, ui->lbl_RemoveFailed_Taken}) {
        taken->setText(q(page.taken));
        taken->setVisible(!page.taken.empty());
    }
    if (page.success) {
        ui->mpu_TF_SeledRemoveSuccess_AppDirsFiles->setText(q(page.info));
        ui->mpu_TF_SeledRemoveSuccess_AppName->setText(q(page.title));
        ui->mpu_TF_SeledRemoveSuccess_Note->setText(q(page.note));
    } else {
        ui->mpu_TF_RemoveFailed_AppName->setText(q(page.title));
        ui->mpu_TF_RemoveFailed_Reason->setText(q(page.info));
        ui->mpu_TF_RemoveFailed_Items->setText(q(page.note));
        ui->mpu_TF_RemoveFailed_Items->setVisible(!page.note.empty());
        const bool engine = report.outcome == RemovalOutcome::HelperMissing ||
                            report.outcome == RemovalOutcome::HelperOutdated ||
                            (report.outcome == RemovalOutcome::HelperFailed &&
                             report.helper.kind != helper::DeleteReply::Kind::Failed);
        ui->mpu_BnRemoveFailed_OpenRE->setVisible(engine);
    }
    mpr_bool_IsTipUntrustedApps = false;
    // The analysis figures belong to a record that is now gone or changed.
    analysed_record_.reset();
    analysed_figures_.reset();
    analysed_plan_.reset();
    BnClick_IsShowMacAppleApp(mpr_bool_AppleSwitchOn);
    after_list_change();
    mpr_WC_ShowDelete->mpu_pro_CloseWindow();
    set_background(page.success ? "Main_bg_Step3" : "Main_bg");
    show_step(page.success ? "Step_US" : "Step_UF");
}

void Form_Pelm_Controller::BnClick_StepUSBackToAnalysis() {
    mpr_bool_IsTipUntrustedApps = false;
    // A removal may leave the vendor's folder behind once its bundle has gone. The sweep lists
    // every entry of /Applications: it runs on the global queue, just before the scan reads.
    next_scan_prepare_ = [] {
        lib_funs_util::fun_File_DeleteAllEmptyDirs_ByRootPath("/Applications");
    };
    BnClick_IsShowMacAppleApp(mpr_bool_AppleSwitchOn);
    after_list_change();
    set_background("Main_bg");
    show_step("Step_1");
}

void Form_Pelm_Controller::dragEnterEvent(QDragEnterEvent* event) {
    // Every drag of files is taken in, so that a drop of the wrong thing can say why.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void Form_Pelm_Controller::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void Form_Pelm_Controller::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        return;
    }
    event->acceptProposedAction();
    DroppedItem d = judge_drop(event->mimeData()->urls());
    // After the drop has ended: the file manager's drag must not wait for the alert or for the
    // analysis's modal run.
    QTimer::singleShot(0, this, [this, d = std::move(d)] { take_drop(d.bundle, d.text, d.info); });
}

void Form_Pelm_Controller::take_drop(const std::optional<std::string>& bundle,
                                     const std::string& text, const std::string& info) {
    if (!bundle) {
        show_alert(text, info);
        return;
    }
    const std::string name = "\u201C" + text::last_path_component(*bundle) + "\u201D";
    const QWidget* page = ui->mpu_TVI_UninstallStep->currentWidget();
    if (page == nullptr || page->objectName() != QLatin1String("Step_1")) {
        show_alert(name + " can be analysed from the list.",
                   "Go back to the list, then drop it again.");
        return;
    }
    if (!listScanRunning() && analyse_listed(*bundle)) {
        return;
    }
    // Not in the list shown: a search for its name lists it, as typing the name would, if the
    // last scan found it.
    const auto known = std::find_if(
        mpu_dic_AllTargetInstalledAppInfo.begin(), mpu_dic_AllTargetInstalledAppInfo.end(),
        [&](const auto& entry) { return entry.second->mpu_str_InstallPath() == *bundle; });
    if (known == mpu_dic_AllTargetInstalledAppInfo.end()) {
        show_alert(
            name + " is not in the list.",
            "Only the applications Clearvane lists can be analysed, and none of them is at " +
                *bundle + ". If it was installed just now, click Refresh and drop it again.");
        return;
    }
    ui->mpu_TF_Search->setText(q(known->second->mpu_str_Name()));
    dropped_pending_ = *bundle;
    search();
    if (!listScanRunning()) {
        dropped_pending_.reset();
    }
}

bool Form_Pelm_Controller::analyse_listed(const std::string& bundle) {
    model_->sync();
    const auto& listed = mpu_array_TargetInstalledAppInfo;
    const auto it = std::find_if(listed.begin(), listed.end(), [&](const AppRecord& r) {
        return r->mpu_str_InstallPath() == bundle;
    });
    if (it == listed.end() || model_->rowCount() != static_cast<int>(listed.size())) {
        return false;
    }
    ui->mpu_ScrollVI->selectItem(model_->index(static_cast<int>(it - listed.begin())));
    if (!mpr_class_InstalledAppInfo_Seled ||
        mpr_class_InstalledAppInfo_Seled->mpu_str_InstallPath() != bundle) {
        return false;
    }
    BnClick_RunAnalysis();
    return true;
}

} // namespace cv::ui
