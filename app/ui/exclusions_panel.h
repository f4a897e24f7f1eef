// Settings' list of what Clearvane never removes or offers: the user's lasting exclusions, the
// very list clearvane-cli exclusions edits, read and written on each change so that neither
// side overwrites the other's last word.
#pragma once

#include <QFrame>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace cv::ui {

class ExclusionsPanel : public QFrame {
    Q_OBJECT
public:
    explicit ExclusionsPanel(std::string home, QWidget* parent = nullptr);

    // Reads the list from the preferences again.
    void reload();
    // Adds what the field holds (a path, an application or an identifier), or says why not.
    void BnClick_Add();
    // Takes the selected entry off the list.
    void BnClick_Remove();

    QListWidget* list() const { return list_; }
    QLineEdit* field() const { return field_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    // Why the last read or change did not happen, or empty.
    QLabel* problem() const { return problem_; }

private:
    std::string home_;
    QListWidget* list_;
    QLineEdit* field_;
    QPushButton* add_;
    QPushButton* remove_;
    QLabel* problem_;
};

} // namespace cv::ui
