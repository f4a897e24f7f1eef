#include "app/ui/exclusions_panel.h"

#include "app/removal/exclusions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace cv::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QString shown(const keep::Exclusion& e) {
    QString text = q(std::string(keep::kind_name(e.kind)) + ": " + e.value);
    if (!e.identifier.empty()) {
        text += q(" (" + e.identifier + ")");
    }
    return text;
}

} // namespace

ExclusionsPanel::ExclusionsPanel(std::string home, QWidget* parent)
    : QFrame(parent), home_(std::move(home)), list_(new QListWidget(this)),
      field_(new QLineEdit(this)), add_(new QPushButton(tr("Add"), this)),
      remove_(new QPushButton(tr("Remove"), this)), problem_(new QLabel(this)) {
    setObjectName(QStringLiteral("box_Exclusions"));
    auto* caption = new QLabel(tr("Never remove or offer"), this);
    caption->setObjectName(QStringLiteral("lbl_ExclusionsCaption"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    auto* explain = new QLabel(
        tr("Paths, bundle identifiers and applications listed here stay: no removal takes "
           "them, the leftovers of removed applications never offer them, and the Removal "
           "Engine keeps your own items by them. clearvane-cli exclusions shares this list."),
        this);
    explain->setObjectName(QStringLiteral("lbl_ExclusionsExplain"));
    explain->setWordWrap(true);
    list_->setObjectName(QStringLiteral("list_Exclusions"));
    list_->setMinimumHeight(72);
    list_->setMaximumHeight(140);
    field_->setObjectName(QStringLiteral("txt_Exclusion"));
    field_->setPlaceholderText(tr("~/Library/Caches/com.example.app, com.example.app or "
                                  "/Applications/Example.app"));
    add_->setObjectName(QStringLiteral("Bn_ExclusionAdd"));
    remove_->setObjectName(QStringLiteral("Bn_ExclusionRemove"));
    problem_->setObjectName(QStringLiteral("lbl_ExclusionsProblem"));
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #b00020;"));
    problem_->hide();
    auto* row = new QHBoxLayout;
    row->addWidget(field_, 1);
    row->addWidget(add_);
    row->addWidget(remove_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(explain);
    layout->addWidget(list_);
    layout->addLayout(row);
    layout->addWidget(problem_);
    connect(add_, &QPushButton::clicked, this, [this] { BnClick_Add(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { BnClick_Add(); });
    connect(remove_, &QPushButton::clicked, this, [this] { BnClick_Remove(); });
    reload();
}

void ExclusionsPanel::reload() {
    list_->clear();
    auto loaded = load_exclusions(home_);
    if (!loaded) {
        problem_->setText(q(loaded.error().message + ". Nothing is excluded until it is mended "
                                                     "or removed."));
        problem_->show();
        return;
    }
    problem_->hide();
    for (const keep::Exclusion& e : *loaded) {
        auto* item = new QListWidgetItem(shown(e), list_);
        item->setData(Qt::UserRole, q(e.value));
        item->setToolTip(item->text());
    }
}

void ExclusionsPanel::BnClick_Add() {
    auto entry = exclusion_from_text(field_->text().trimmed().toStdString(), home_);
    auto loaded = load_exclusions(home_);
    Status saved = Ok{};
    if (!entry) {
        saved = entry.error();
    } else if (!loaded) {
        saved = loaded.error();
    } else {
        const bool known = std::any_of(loaded->begin(), loaded->end(), [&](const auto& e) {
            return e.kind == entry->kind && e.value == entry->value;
        });
        if (!known) {
            loaded->push_back(*entry);
            saved = save_exclusions(home_, *loaded);
        }
    }
    reload();
    if (!saved) {
        problem_->setText(q(saved.error().message));
        problem_->show();
        return;
    }
    field_->clear();
}

void ExclusionsPanel::BnClick_Remove() {
    QListWidgetItem* selected = list_->currentItem();
    if (selected == nullptr) {
        return;
    }
    const std::string value = selected->data(Qt::UserRole).toString().toStdString();
    auto loaded = load_exclusions(home_);
    Status saved = Ok{};
    if (!loaded) {
        saved = loaded.error();
    } else {
        std::erase_if(*loaded, [&](const keep::Exclusion& e) { return e.value == value; });
        saved = save_exclusions(home_, *loaded);
    }
    reload();
    if (!saved) {
        problem_->setText(q(saved.error().message));
        problem_->show();
    }
}

} // namespace cv::ui
