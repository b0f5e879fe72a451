// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The traffic window: every exchange on the line as it happens (time,
// direction, the bytes in hex, pauses, read outcomes), from the link layer's
// traffic tap.  The tap is listened to only while the window is open, so a
// closed window costs the exchanges nothing.  Copy and save to a file.
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace korlin {

class TrafficTap;

class TrafficWindow : public QWidget {
    Q_OBJECT
public:
    // Lines kept; older ones scroll away.
    static constexpr int kMaxLines = 200000;

    explicit TrafficWindow(TrafficTap& tap, QWidget* parent = nullptr);
    ~TrafficWindow() override;

    void appendLine(const QString& line);
    QString text() const;
    bool saveTo(const QString& path, QString* error = nullptr);
    QPlainTextEdit* view() const { return view_; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void listen(bool on);

    TrafficTap& tap_;
    QPlainTextEdit* view_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace korlin
