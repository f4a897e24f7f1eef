// A label for texts that may be longer than its room, such as an application's name: it asks
// the layout for its whole text but can be shrunk to a few letters, and then paints as much as
// fits, ending with an ellipsis, the whole text in its tooltip. Given more than one line, it
// wraps at words first and cuts only the last line.
#pragma once

#include <QLabel>
#include <QStringList>

class ElidedLabel : public QLabel {
    Q_OBJECT
    // The text as painted now, one line of it a row.
    Q_PROPERTY(QString shownText READ shownText)
    Q_PROPERTY(int maxLines READ maxLines WRITE setMaxLines)
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // QLabel's, with the tooltip kept to the whole text.
    void setText(const QString& text);
    void clear();
    QString shownText() const;
    int maxLines() const { return max_lines_; }
    void setMaxLines(int lines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The lines the text takes at that width, at most `lines` of them.
    QStringList lines_at(int width, int lines) const;
    // The lines that fit the label's height now.
    int lines_now() const;
    QString one_line() const;
    QRect text_room() const;
    QSize frame_extra() const;

    int max_lines_ = 1;
};
